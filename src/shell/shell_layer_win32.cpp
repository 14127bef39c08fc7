// The shell layer's Windows calls: the only place that talks to the Windows
// API. Elsewhere this file compiles to nothing.
#ifdef _WIN32

// windows.h must come first: shellapi.h builds on its definitions.
#include <windows.h>
// (separate block, so that include sorting keeps the order)
#include <shellapi.h>

#include <cstdlib>

#include "base/utf8.hpp"
#include "shell/shell_layer.hpp"

namespace orvante {

namespace {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return utf8_keeping_lone_surrogates(std::u16string(text.begin(), text.end()));
}

// ShellExecuteW's result: above 32 on success, else one of its own codes,
// some of which are not system error codes.
Status shell_execute(const fs::path& target, const std::wstring* parameters) {
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", target.c_str(), parameters ? parameters->c_str() : nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return Status::success();
  switch (result) {
    case 0:
      return Status::failure("the system is out of memory or resources");
    case SE_ERR_NOASSOC:
      return Status::failure("no program is associated with this file type: " + utf8_path(target));
    case SE_ERR_ASSOCINCOMPLETE:
      return Status::failure("the file association is incomplete: " + utf8_path(target));
    case SE_ERR_SHARE:
      return Status::failure("a sharing violation occurred: " + utf8_path(target));
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return Status::failure("the program did not answer the request: " + utf8_path(target));
    case SE_ERR_DLLNOTFOUND:
      return Status::failure("a library the program needs was not found: " + utf8_path(target));
    default:
      return Status::failure(system_message(static_cast<DWORD>(result)) + ": " + utf8_path(target));
  }
}

}  // namespace

Status start_detached(const NativeString& program, const std::vector<NativeString>& args) {
  std::wstring command_line = quote_argument(std::wstring_view(program));
  for (const NativeString& arg : args) command_line += L" " + quote_argument(std::wstring_view(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
    return Status::failure(system_message(::GetLastError()) + ": " + utf8_path(fs::path(program)));
  }
  // Never waited for: the handles go at once, so nothing of the process stays with us.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return Status::success();
}

Status open_with_default_program(const fs::path& file) { return shell_execute(file, nullptr); }

Status open_sendto_entry(const fs::path& shortcut, const fs::path& file) {
  const std::wstring parameter = quote_argument(std::wstring_view(file.native()));
  return shell_execute(shortcut, &parameter);
}

std::optional<fs::path> environment_path(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = ::_wgetenv(wide_name.c_str());
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_folder() {
  if (auto profile = environment_path("USERPROFILE")) return profile;
  if (auto home = environment_path("HOME")) return home;
  auto drive = environment_path("HOMEDRIVE");
  auto dir = environment_path("HOMEPATH");
  if (drive && dir) return fs::path(drive->native() + dir->native());
  return std::nullopt;
}

}  // namespace orvante

#endif  // _WIN32
