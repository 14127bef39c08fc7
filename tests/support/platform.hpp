#pragma once

// What tests need from the system in one form for POSIX systems and Windows:
// the user's privileges, environment variables, file times set and read with
// the system's own calls, the platform's line end and separator, and whether
// symbolic links can be made here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace orvante::test {

#ifdef _WIN32
inline constexpr std::string_view kEol = "\r\n";
inline constexpr char kSep = '\\';
inline constexpr char kPathListSep = ';';
#else
inline constexpr std::string_view kEol = "\n";
inline constexpr char kSep = '/';
inline constexpr char kPathListSep = ':';
#endif

// Why a test of POSIX permission bits means nothing here, or nothing when it
// does: Windows has no such bits, and they do not stop root.
inline std::optional<std::string> permission_bits_meaningless() {
#ifdef _WIN32
  return std::string("Windows has no POSIX permission bits (its ACLs are not set by std::filesystem::permissions)");
#else
  if (::geteuid() == 0) return std::string("permission bits do not stop root");
  return std::nullopt;
#endif
}

// A path as UTF-8 text, built the way the program's own helper does, so that
// expected texts hold the same bytes on every platform.
// The system's own words for a name that is not there, as the program
// passes them on to the user.
inline std::string missing_file_text() {
#ifdef _WIN32
  return std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()).message();
#else
  return std::error_code(ENOENT, std::generic_category()).message();
#endif
}

inline std::string u8(const std::filesystem::path& p) {
  std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// A path from UTF-8 text.
inline std::filesystem::path from_u8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Joins UTF-8 path texts with the platform's separator.
inline std::string join(std::string base, std::string_view tail) {
  base += kSep;
  for (char c : tail) base += (c == '/' ? kSep : c);
  return base;
}

// The text of each line, accepting only the platform's line end; a last line
// without one is taken too.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(kEol, at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + kEol.size();
  }
  return lines;
}

// Sets (or with nullptr unsets) an environment variable for one scope; the
// value is UTF-8.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::string(old);  // NOLINT(concurrency-mt-unsafe)
    set(value);
  }
  ScopedEnv(const char* name, const std::filesystem::path& value) : ScopedEnv(name, u8(value).c_str()) {}
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    // _wputenv_s keeps the C library's narrow and wide copies in step; an
    // empty value removes the variable.
    std::wstring wide_name = from_u8(name_).native();
    std::wstring wide_value = value ? from_u8(value).native() : std::wstring();
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
    ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
#else
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A modification time as the file system keeps it.
struct StoredTime {
  int64_t seconds = 0;      // since 1970, rounded down
  int64_t nanoseconds = 0;  // 0 to 999,999,999
  bool operator==(const StoredTime&) const = default;
};

#ifdef _WIN32
// 100-ns steps since 1601, the form Windows stores.
inline FILETIME to_filetime(StoredTime t) {
  constexpr int64_t kEpochTicks = 116444736000000000LL;
  const int64_t ticks = kEpochTicks + t.seconds * 10'000'000 + t.nanoseconds / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}
#endif

// Sets a file's access and modification times with the system's own call;
// false on failure. follow_link false sets a link's own times (POSIX only).
inline bool set_file_time(const std::filesystem::path& p, StoredTime t, bool follow_link = true) {
#ifdef _WIN32
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME ft = to_filetime(t);
  const bool ok = ::SetFileTime(h, nullptr, &ft, &ft) != 0;
  ::CloseHandle(h);
  return ok;
#else
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t.seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(t.nanoseconds);
  return ::utimensat(AT_FDCWD, p.c_str(), ts, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

// Seconds with a fraction, as most tests give them.
inline StoredTime stored_time(double seconds) {
  int64_t s = static_cast<int64_t>(seconds);
  if (static_cast<double>(s) > seconds) --s;  // down, also before 1970
  int64_t ns = static_cast<int64_t>((seconds - static_cast<double>(s)) * 1e9 + 0.5);
  if (ns >= 1'000'000'000) {
    ++s;
    ns -= 1'000'000'000;
  }
  return {s, ns};
}

// The modification time with the system's own call (following links).
inline std::optional<StoredTime> read_file_time(const std::filesystem::path& p) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                             data.ftLastWriteTime.dwLowDateTime) -
                        116444736000000000LL;
  int64_t s = ticks / 10'000'000, rest = ticks % 10'000'000;
  if (rest < 0) --s, rest += 10'000'000;
  return StoredTime{s, rest * 100};
#else
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return StoredTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
#endif
}

// Makes a symbolic link at link to target (a folder when to_folder); false
// when this system does not let this process make one. The C++ library
// cannot make links on Windows, so there the system call is used, which
// needs a privilege or developer mode.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                         bool to_folder = false) {
#ifdef _WIN32
  DWORD flags = (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Wine answers success and makes nothing: the link must be there after.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  std::error_code ec;
  if (to_folder)
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  return !ec;
#endif
}

inline constexpr const char* kNoSymlinks =
    "this system does not let the process make symbolic links (Windows: privilege or developer mode)";

// What names a file apart from its name (the inode; on Windows the file
// index), 0 when it cannot be read: a file replaced has another.
inline uint64_t file_identity(const std::filesystem::path& p) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
#endif
}

// Why a test that needs a FIFO in a folder means nothing on Windows.
inline constexpr const char* kNoFifos = "Windows has no FIFOs in folders (its named pipes live apart from files)";

// Makes a FIFO at p; never on Windows (see kNoFifos).
inline bool make_fifo(const std::filesystem::path& p) {
#ifdef _WIN32
  (void)p;
  return false;
#else
  return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

// Lets a reader held in a FIFO's open go on: a writer that opens and closes.
inline void release_fifo(const std::filesystem::path& p) {
#ifdef _WIN32
  (void)p;
#else
  const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
#endif
}

// The process id, for names that hold it.
inline unsigned long process_id() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

}  // namespace orvante::test
