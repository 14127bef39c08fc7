#include "base/file_ops.hpp"

#include <atomic>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/utf8.hpp"

namespace orvante {

namespace {

FileError error_for(std::error_code code, const std::string& step, const fs::path& path) {
  return FileError{code, step + " " + utf8_path(path) + ": " + code.message()};
}

// A name beside target that no other writer uses: the process id tells
// processes apart, the counter the calls in this one.
fs::path temp_name_beside(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  fs::path name = target.filename();
  name += ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt);
  return target.parent_path() / name;
}

// The process id in a name that temp_name_beside made for target, if it is one.
std::optional<unsigned long> temp_name_owner(const fs::path& target, const fs::path& name) {
  std::string prefix = utf8_path(target.filename()) + ".tmp-";
  std::string text = utf8_path(name.filename());
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = text.substr(prefix.size());
  // PID-COUNTER-ATTEMPT, all decimal.
  unsigned long pid = 0;
  size_t parts = 1;
  bool digit_seen = false;
  for (char c : rest) {
    if (c == '-') {
      if (!digit_seen) return std::nullopt;
      ++parts;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      if (parts == 1) pid = pid * 10 + static_cast<unsigned long>(c - '0');
      digit_seen = true;
    } else {
      return std::nullopt;
    }
  }
  if (parts != 3 || !digit_seen) return std::nullopt;
  return pid;
}

bool process_is_running(unsigned long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
#else
  if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// What a copy carries over besides the bytes.
struct FileStamp {
#ifdef _WIN32
  DWORD attributes = 0;
  FILETIME access{};
  FILETIME write{};
#else
  mode_t mode = 0;
  timespec access{};
  timespec modification{};
#endif
};

#ifdef _WIN32

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

FileError read_stamp(const fs::path& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return error_for(last_error(), "cannot read the times of", path);
  stamp.attributes = data.dwFileAttributes;
  stamp.access = data.ftLastAccessTime;
  stamp.write = data.ftLastWriteTime;
  return {};
}

// Writes the temporary file and puts it on disk; on failure it is removed.
FileError write_temp(const fs::path& target, std::string_view content, const FileStamp* stamp, fs::path& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = temp_name_beside(target, attempt);
    Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return error_for(last_error(), "cannot create", temp);
    }
    FileError err;
    size_t done = 0;
    while (!err.failed() && done < content.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h.get(), content.data() + done, chunk, &written, nullptr))
        err = error_for(last_error(), "cannot write", temp);
      done += written;
    }
    if (!err.failed() && stamp && !SetFileTime(h.get(), nullptr, &stamp->access, &stamp->write))
      err = error_for(last_error(), "cannot set the times of", temp);
    if (!err.failed() && !FlushFileBuffers(h.get())) err = error_for(last_error(), "cannot flush", temp);
    if (!h.close() && !err.failed()) err = error_for(last_error(), "cannot close", temp);
    if (!err.failed() && stamp && (stamp->attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_READONLY))
      err = error_for(last_error(), "cannot set the attributes of", temp);
    if (err.failed()) DeleteFileW(temp.c_str());
    return err;
  }
  return error_for(std::make_error_code(std::errc::file_exists), "no free temporary name for", target);
}

FileError move_into_place(const fs::path& temp, const fs::path& target, bool replace) {
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(temp.c_str(), target.c_str(), flags)) return {};
  DWORD code = GetLastError();
  SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(temp.c_str());
  if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS))
    return error_for(std::make_error_code(std::errc::file_exists), "cannot create", target);
  return error_for(std::error_code(static_cast<int>(code), std::system_category()), "cannot replace", target);
}

#else

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

FileError read_stamp(const fs::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return error_for(last_error(), "cannot read the status of", path);
  stamp.mode = st.st_mode & 07777;
#ifdef __APPLE__
  stamp.access = st.st_atimespec;
  stamp.modification = st.st_mtimespec;
#else
  stamp.access = st.st_atim;
  stamp.modification = st.st_mtim;
#endif
  return {};
}

// Writes the temporary file and puts it on disk; on failure it is removed.
// `mode` is the permission the new file takes, or nothing for the usual one
// (0666 less the umask).
FileError write_temp(const fs::path& target, std::string_view content, const FileStamp* stamp,
                     std::optional<mode_t> mode, fs::path& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = temp_name_beside(target, attempt);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return error_for(last_error(), "cannot create", temp);
    }
    FileError err;
    size_t done = 0;
    while (!err.failed() && done < content.size()) {
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = error_for(last_error(), "cannot write", temp);
      if (n == 0) err = error_for(std::make_error_code(std::errc::io_error), "cannot write", temp);
      if (n > 0) done += static_cast<size_t>(n);
    }
    if (!err.failed() && mode && ::fchmod(fd, *mode) != 0)
      err = error_for(last_error(), "cannot set the permissions of", temp);
    if (!err.failed() && stamp) {
      timespec times[2] = {stamp->access, stamp->modification};
      if (::futimens(fd, times) != 0) err = error_for(last_error(), "cannot set the times of", temp);
    }
    if (!err.failed() && ::fsync(fd) != 0) err = error_for(last_error(), "cannot flush", temp);
    if (::close(fd) != 0 && !err.failed()) err = error_for(last_error(), "cannot close", temp);
    if (err.failed()) ::unlink(temp.c_str());
    return err;
  }
  return error_for(std::make_error_code(std::errc::file_exists), "no free temporary name for", target);
}

// The rename itself must reach the disk too, or a power loss can bring back
// the old name. A failure here leaves a correct file and is passed over.
void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

FileError move_into_place(const fs::path& temp, const fs::path& target, bool replace) {
  FileError err;
  bool temp_left = true;
  if (replace) {
    if (::rename(temp.c_str(), target.c_str()) == 0)
      temp_left = false;
    else
      err = error_for(last_error(), "cannot replace", target);
  } else if (::link(temp.c_str(), target.c_str()) != 0) {
    // A hard link creates the name only when it is free, which rename cannot.
    // On file systems without hard links fall back to a rename after a check.
    std::error_code ec;
    if (errno == EEXIST || fs::exists(fs::symlink_status(target, ec)))
      err = error_for(std::make_error_code(std::errc::file_exists), "cannot create", target);
    else if (::rename(temp.c_str(), target.c_str()) == 0)
      temp_left = false;
    else
      err = error_for(last_error(), "cannot create", target);
  }
  if (temp_left) ::unlink(temp.c_str());
  if (!err.failed()) sync_directory(target.parent_path());
  return err;
}

#endif

FileError write_new_content(const fs::path& target, std::string_view content, const FileStamp* stamp, bool replace) {
  fs::path temp;
#ifdef _WIN32
  FileError err = write_temp(target, content, stamp, temp);
#else
  std::optional<mode_t> mode;
  if (stamp) {
    mode = stamp->mode;
  } else if (replace) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }
  FileError err = write_temp(target, content, stamp, mode, temp);
#endif
  if (err.failed()) return err;
  return move_into_place(temp, target, replace);
}

}  // namespace

fs::path write_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

FileError read_whole_file(const fs::path& path, std::string& content, std::uintmax_t max_size) {
  content.clear();
  auto too_large = [&] {
    content.clear();
    return FileError{std::make_error_code(std::errc::file_too_large),
                     "cannot read " + utf8_path(path) + ": larger than " + std::to_string(max_size) + " bytes"};
  };
  auto not_regular = [&] {
    return FileError{std::make_error_code(std::errc::invalid_argument),
                     "cannot read " + utf8_path(path) + ": not a regular file"};
  };
#ifdef _WIN32
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return error_for(last_error(), "cannot open", path);
  // A pipe or a device opened by name is not read: it may never end.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return not_regular();
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h.get(), &size) && static_cast<std::uintmax_t>(size.QuadPart) > max_size) return too_large();
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      content.clear();
      return error_for(last_error(), "cannot read", path);
    }
    if (got == 0) return {};
    content.append(buf, got);
    if (content.size() > max_size) return too_large();
  }
#else
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_for(last_error(), "cannot open", path);
  FileError err;
  // The opened descriptor is judged, not the name, which may change meanwhile.
  // Only a regular file has an end: a FIFO, a device (/dev/zero) may not.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    err = error_for(last_error(), "cannot read the status of", path);
  else if (S_ISDIR(st.st_mode))
    err = error_for(std::make_error_code(std::errc::is_a_directory), "cannot read", path);
  else if (!S_ISREG(st.st_mode))
    err = not_regular();
  else if (static_cast<std::uintmax_t>(st.st_size) > max_size)
    err = too_large();
  char buf[65536];
  while (!err.failed()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = error_for(last_error(), "cannot read", path);
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (content.size() > max_size) err = too_large();
  }
  ::close(fd);
  if (err.failed()) content.clear();
  return err;
#endif
}

FileError write_refusal(const fs::path& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return error_for(std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "read-only file", path);
#else
  // A rename replaces a file whatever its own permissions say, so a file that
  // the user made read-only has to be refused here.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return error_for(last_error(), "cannot write", path);
#endif
  return {};
}

FileError replace_file(const fs::path& target, std::string_view content) {
  return write_new_content(target, content, nullptr, true);
}

FileError create_file(const fs::path& target, std::string_view content) {
  return write_new_content(target, content, nullptr, false);
}

FileError create_file_copy(const fs::path& source, const fs::path& target) {
  // The times are taken before the read, which may move the access time.
  FileStamp stamp;
  if (FileError err = read_stamp(source, stamp); err.failed()) return err;
  std::string content;
  if (FileError err = read_whole_file(source, content); err.failed()) return err;
  return write_new_content(target, content, &stamp, false);
}

void remove_stale_temp_files(const fs::path& target) {
  std::error_code ec;
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::optional<unsigned long> owner = temp_name_owner(target, it->path());
    if (!owner || process_is_running(*owner)) continue;
    std::error_code gone;
    if (it->is_regular_file(gone)) fs::remove(it->path(), gone);
  }
}

}  // namespace orvante
