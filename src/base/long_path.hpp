#pragma once

#ifdef _WIN32

#include <string>

namespace orvante {

// The form of a path that Windows' wide calls take beyond 260 characters:
// "\\?\C:\..." or "\\?\UNC\server\share\...", made absolute first; a path
// that already is a device or literal path (\\?\, \\.\) is given back as it
// is. The program's own texts (source paths, keys, messages) never take this
// form: it is for the system calls alone.
std::wstring extended_length_path(const std::wstring& path);

}  // namespace orvante

#endif
