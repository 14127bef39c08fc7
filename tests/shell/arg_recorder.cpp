// Records how it was started, for the tests that start programs: its process
// id on the first line, then each argument after its own name as UTF-8, each
// ended by a NUL byte. Where to write is in "{this program's path}.out", so
// that a copy of it can stand in for any program. The record is written
// beside and renamed into place, so a reader never sees half of it.
// windows.h first: shellapi.h builds on its definitions.
#include <windows.h>
// (a block of its own, so that include sorting keeps the order)
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string read_all(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

}  // namespace

int main() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  if (n == 0 || n >= 32768) return 2;
  const std::wstring out_dir = wide(read_all(std::wstring(self, n) + L".out"));
  if (out_dir.empty()) return 3;

  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 4;
  std::string record = std::to_string(GetCurrentProcessId()) + "\n";
  for (int i = 1; i < argc; ++i) {
    record += utf8(argv[i]);
    record += '\0';
  }
  LocalFree(argv);

  const std::wstring part = out_dir + L"\\args.part";
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  const bool ok =
      WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) && written == record.size();
  CloseHandle(h);
  if (!ok) return 6;
  return MoveFileExW(part.c_str(), (out_dir + L"\\args").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 7;
}
