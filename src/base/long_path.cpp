#ifdef _WIN32

#include "base/long_path.hpp"

#include <windows.h>

#include <string_view>

namespace orvante {

namespace {

// Whether a step of the path is "." or "..", which a literal path would take
// as a name.
bool has_dot_step(const std::wstring& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view step(path.data() + start, end - start);
    if (step == L"." || step == L"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::wstring extended_length_path(const std::wstring& path) {
  if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
      path[3] == L'\\')
    return path;
  if (path.empty()) return path;
  // An absolute drive or share path without "." or ".." steps and with one
  // kind of separator only needs the prefix; Wine's GetFullPathNameW also
  // gives up beyond 260 characters.
  const bool drive_absolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
  if ((drive_absolute || share) && path.find(L'/') == std::wstring::npos && !has_dot_step(path))
    return share ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
  // GetFullPathNameW resolves "C:rel", "\rel" and "rel" against the current
  // directories and unifies the separators, which the literal form needs.
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return path;
}

}  // namespace orvante

#endif
