/*
 * Wraps errno and GetLastError values as std::error_code and turns codes into message text. The
 * category set in last_system_error is the one is_sharing_violation tests on Windows.
 */
#include "base/system_error_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace orvante {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool is_sharing_violation(const std::error_code& code) {
#ifdef _WIN32
  // 32 is a sharing violation here but EPIPE as an errno value, so the category must match too.
  return code.category() == std::system_category() &&
         (code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION);
#else
  (void)code;
  return false;
#endif
}

std::string system_error_text(const std::error_code& code) {
  if (is_sharing_violation(code)) return "the file is in use by another program";
  return code.message();
}

std::error_code last_system_error() {
#ifdef _WIN32
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  return std::error_code(errno, std::generic_category());
#endif
}

}  // namespace orvante
