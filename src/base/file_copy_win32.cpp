#ifdef _WIN32

#include "base/windows_api.hpp"

#include <vector>

#include "base/file_ops.hpp"
#include "base/long_path.hpp"
#include "base/win32_handle.hpp"

namespace orvante {

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

std::error_code copy_file_bytes(const fs::path& source, const fs::path& dest) {
  // Shared for writing too: an instrument that still holds its picture open
  // with read sharing lets us copy it. The C runtime's open, which the
  // standard copy takes, turns a refusal into EACCES and loses why.
  Win32Handle in(CreateFileW(extended_length_path(source.native()).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(in.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::make_error_code(std::errc::not_supported);
  const std::wstring out_path = extended_length_path(dest.native());
  // A read-only file left by an earlier copy is replaced like any other.
  SetFileAttributesW(out_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  Win32Handle out(
      CreateFileW(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return last_error();
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return last_error();
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.data() + done, got - done, &written, nullptr)) return last_error();
      done += written;
    }
  }
  if (!out.close()) return last_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(out_path.c_str(), FILE_ATTRIBUTE_READONLY))
    return last_error();
  return {};
}

}  // namespace orvante

#endif  // _WIN32
