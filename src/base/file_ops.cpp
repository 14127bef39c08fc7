/*
 * Reads whole files within a size bound, and turns the replace, create and copy calls into one
 * atomic write with different options. Failures mostly leave as a Status or Result whose text
 * names the step, the path and the system's reason; copy_file_bytes returns a bare error code and
 * remove_stale_temp_files reports nothing. A caller that wants links and read-only files respected
 * asks write_target and write_refusal before replace_file, which itself calls neither. Cleaning up
 * relies on the process id inside the temporary names.
 */
#include "base/file_ops.hpp"

#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "base/long_path.hpp"
#include "base/win32_handle.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/atomic_write.hpp"
#include "base/system_error_text.hpp"
#include "base/utf8.hpp"

namespace orvante {

namespace {

// The code travels beside the text, so a caller can still test for a condition such as
// errc::is_a_directory.
Status error_for(std::error_code code, const std::string& step, const fs::path& path) {
  return Status::failure(step + " " + utf8_path(path) + ": " + system_error_text(code), code);
}

// Judges by the id alone: if the system has given it to another process since, the answer is still
// yes, and the left-over file stays.
bool process_is_running(unsigned long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied means that the process exists but may not be queried.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // Opening is not proof enough: an exited process can still be opened while someone holds a
  // handle to it.
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
#else
  // To kill(), 0 means the caller's own process group, and a negative id means a group or
  // everyone: 4294967295 would become -1 in the cast.
  if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
  // Signal 0 delivers nothing and only checks the id; EPERM means that the process exists but
  // belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

fs::path write_target(const fs::path& path) {
  std::error_code ec;
  // A path that does not exist or cannot be examined does not count as a link and comes back
  // unchanged.
  if (!fs::is_symlink(path, ec)) return path;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

// The bound is checked on the reported size, to refuse early, and again as bytes arrive. With
// max_size 10, a file of 10 bytes is returned and one of 11 refused.
Result<std::string> read_whole_file(const fs::path& path, std::uintmax_t max_size) {
  std::string content;
  auto too_large = [&]() -> Result<std::string> {
    return Failure{std::make_error_code(std::errc::file_too_large),
                   "cannot read " + utf8_path(path) + ": larger than " + std::to_string(max_size) + " bytes"};
  };
  auto not_regular = [&]() -> Result<std::string> {
    return Failure{std::make_error_code(std::errc::invalid_argument),
                   "cannot read " + utf8_path(path) + ": not a regular file"};
  };
#ifdef _WIN32
  Win32Handle h(CreateFileW(extended_length_path(path.native()).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!h.valid()) return error_for(last_system_error(), "cannot open", path);
  // A pipe or a device opened by name is not read: it may never end.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return not_regular();
  LARGE_INTEGER size{};
  // A failed size query is no error here, since the loop checks the bound again.
  if (GetFileSizeEx(h.get(), &size) && static_cast<std::uintmax_t>(size.QuadPart) > max_size) return too_large();
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) return error_for(last_system_error(), "cannot read", path);
    if (got == 0) return content;
    content.append(buf, got);
    if (content.size() > max_size) return too_large();
  }
#else
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_for(last_system_error(), "cannot open", path);
  // Failures are collected here rather than returned at once, so that they still pass the close
  // below.
  Status err;
  // The opened descriptor is judged, not the name, which may change meanwhile.
  // Only a regular file has an end: a FIFO, a device (/dev/zero) may not.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    err = error_for(last_system_error(), "cannot read the status of", path);
  else if (S_ISDIR(st.st_mode))
    err = error_for(std::make_error_code(std::errc::is_a_directory), "cannot read", path);
  else if (!S_ISREG(st.st_mode))
    err = not_regular().status();
  else if (static_cast<std::uintmax_t>(st.st_size) > max_size)
    err = too_large().status();
  char buf[65536];
  // A failed check above skips the loop altogether.
  while (err.ok()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any byte came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = error_for(last_system_error(), "cannot read", path);
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (content.size() > max_size) err = too_large().status();
  }
  ::close(fd);
  if (err.failed()) return err;
  return content;
#endif
}

// Must come before the write, as it only looks. The POSIX check uses the effective user id, which
// is also the one that file access goes by.
Status write_refusal(const fs::path& path) {
#ifdef _WIN32
  // A missing file gives INVALID_FILE_ATTRIBUTES and is not refused. Directories are passed over
  // because their read-only attribute does not forbid writing into them.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return error_for(std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "read-only file", path);
#else
  // A rename replaces a file whatever its own permissions say, so a file that
  // the user made read-only has to be refused here.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return error_for(last_system_error(), "cannot write", path);
#endif
  return {};
}

// The defaults of AtomicWrite are what is wanted: replace, sync and keep the permissions.
Status replace_file(const fs::path& target, std::string_view content) { return write_file_atomically(target, content); }

Status create_file(const fs::path& target, std::string_view content) {
  AtomicWrite how;
  how.replace = false;
  return write_file_atomically(target, content, how);
}

Status create_file_copy(const fs::path& source, const fs::path& target) {
  // The times are taken before the read, which may move the access time.
  Result<FileStamp> stamp = read_file_stamp(source);
  if (stamp.failed()) return stamp.status();
  // No bound is given, so the whole source is held in memory before the target is touched.
  Result<std::string> content = read_whole_file(source);
  if (content.failed()) return content.status();
  AtomicWrite how;
  how.replace = false;
  // Only a pointer is handed over; the local stamp outlives the call.
  how.stamp = &*stamp;
  return write_file_atomically(target, *content, how);
}

#ifndef _WIN32
// Unlike create_file_copy, this writes to dest itself, without a temporary file. With
// overwrite_existing, copy_file returns false only on an error, so ec tells everything.
std::error_code copy_file_bytes(const fs::path& source, const fs::path& dest) {
  std::error_code ec;
  fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
  return ec;
}
#endif

void remove_stale_temp_files(const fs::path& target) {
  std::error_code ec;
  // A bare name such as "config.json" has an empty parent, which cannot be listed.
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // A folder that cannot be listed, or an error midway, ends the clean-up quietly.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::optional<unsigned long> owner = numbered_temp_owner(target, it->path());
    // For "config.json.tmp-12-0-0" the owner is 12. This process counts as running too, so its own
    // writes in progress are spared.
    if (!owner || process_is_running(*owner)) continue;
    // Kept apart from ec, so that one file that cannot be removed does not end the loop.
    std::error_code gone;
    if (it->is_regular_file(gone)) fs::remove(it->path(), gone);
  }
}

}  // namespace orvante
