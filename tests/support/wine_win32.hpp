#pragma once

// Whether the Windows tests run under Wine: only for a skip where Wine
// itself behaves unlike Windows, so that a run on Windows still tests it.
#ifdef _WIN32

#include <windows.h>

namespace orvante::test {

inline bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace orvante::test

#endif  // _WIN32
