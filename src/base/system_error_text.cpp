#include "base/system_error_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace orvante {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::error_code last_system_error() {
#ifdef _WIN32
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  return std::error_code(errno, std::generic_category());
#endif
}

}  // namespace orvante
