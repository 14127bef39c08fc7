#include "shell/shell_layer.hpp"

#include <algorithm>
#include <cctype>

#include "base/atomic_write.hpp"
#include "base/file_ops.hpp"
#include "base/file_time.hpp"
#include "base/system_error_text.hpp"
#include "base/utf8.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;
#endif

namespace orvante {

NativeString native_text(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

std::string describe_failure(const std::error_code& ec, const fs::path& path) {
  return system_error_text(ec) + ": " + utf8_path(path);
}

namespace {

template <class Ch>
bool needs_quotes(std::basic_string_view<Ch> arg) {
  if (arg.empty()) return true;
  return std::any_of(arg.begin(), arg.end(), [](Ch c) {
    return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\v') || c == Ch('"');
  });
}

template <class Ch>
std::basic_string<Ch> quote_any(std::basic_string_view<Ch> arg) {
  if (!needs_quotes(arg)) return std::basic_string<Ch>(arg);
  std::basic_string<Ch> out(1, Ch('"'));
  std::size_t backslashes = 0;
  for (Ch c : arg) {
    if (c == Ch('\\')) {
      ++backslashes;
      continue;
    }
    if (c == Ch('"')) {
      // Each backslash before a quote must be doubled, and the quote escaped.
      out.append(backslashes * 2 + 1, Ch('\\'));
    } else {
      // Backslashes not followed by a quote are taken literally.
      out.append(backslashes, Ch('\\'));
    }
    out.push_back(c);
    backslashes = 0;
  }
  // Trailing backslashes come before the closing quote: doubled.
  out.append(backslashes * 2, Ch('\\'));
  out.push_back(Ch('"'));
  return out;
}

// A copy stands beside its destination as ".NAME.orvante-copy" until it is
// complete; a part left by a copy cut short is overwritten by the next.
fs::path copy_part_name(const fs::path& dest, unsigned) {
  return dest.parent_path() / (native_text(".") + dest.filename().native() + native_text(".orvante-copy"));
}

// "{system message}: {destination}" when the copy cannot be put in place.
std::string describe_copy_failure(WriteStep, const fs::path&, const fs::path& dest, const std::error_code& code) {
  return describe_failure(code, dest);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string quote_argument(std::string_view arg) { return quote_any(arg); }
std::wstring quote_argument(std::wstring_view arg) { return quote_any(arg); }

Status copy_into_folder(const fs::path& src, const fs::path& folder) {
  std::error_code ec;
  const fs::file_status folder_status = fs::status(folder, ec);
  if (!fs::is_directory(folder_status)) {
    // A missing Desktop or Documents folder is reported, never created.
    std::error_code why = ec;
    if (fs::exists(folder_status)) why = std::make_error_code(std::errc::not_a_directory);
    if (!why) why = std::make_error_code(std::errc::no_such_file_or_directory);
    return Status::failure(describe_failure(why, folder));
  }

  const fs::path dest = folder / src.filename();
  std::error_code same_ec;
  if (fs::equivalent(src, dest, same_ec)) {
    return Status::failure("source and destination are the same file: " + utf8_path(dest));
  }

  // A copy the user can make again, as the standard copy makes it: not
  // flushed, and with the source's permission bits.
  AtomicWrite how;
  how.sync = false;
  how.keep_permissions = false;
  how.temp_name = copy_part_name;
  how.describe = describe_copy_failure;
  how.fill = [&](const fs::path& part) {
    if (const std::error_code copy_ec = copy_file_bytes(src, part))
      return Status::failure(describe_failure(copy_ec, src), copy_ec);
    return Status::success();
  };
  how.before_place = [&](const fs::path& part) {
    // The standard copy does not keep the modification time, and the standard
    // last_write_time drops the fraction on Windows and ends in 2262: the
    // system's own seconds and nanoseconds are carried over.
    std::error_code time_ec;
    const std::optional<FileTime> mtime = modification_time(src, time_ec);
    if (!mtime) return Status::failure(describe_failure(time_ec, src), time_ec);
    if (!set_modification_time(part, *mtime, time_ec)) return Status::failure(describe_failure(time_ec, part), time_ec);
    return Status::success();
  };
  return write_file_atomically(dest, {}, how);
}

fs::path sendto_folder() {
  fs::path base = environment_path("APPDATA").value_or(fs::path());
  return base / "Microsoft" / "Windows" / "SendTo";
}

std::string_view name_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

SendToListing collect_sendto_entries(const fs::path& folder, const ListingStep& next) {
  SendToListing result;
  for (;;) {
    std::error_code ec;
    std::optional<ListingItem> item = next(ec);
    if (ec) {
      result.error = describe_failure(ec, folder);
      break;
    }
    if (!item) break;
    const std::string name = utf8_path(item->name);
    const std::string_view suffix = name_suffix(name);
    const std::string lowered = ascii_lower(suffix);
    if (lowered != ".lnk" && lowered != ".desklink" && !item->is_directory) continue;
    result.entries.push_back({name.substr(0, name.size() - suffix.size()), folder / item->name});
  }
  return result;
}

SendToListing list_sendto_folder(const fs::path& folder) {
  std::error_code ec;
  const bool there = fs::exists(folder, ec);
  if (ec) return {{}, describe_failure(ec, folder)};
  if (!there) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return {{}, describe_failure(ec, folder)};
  bool first = true;
  ListingStep step = [&](std::error_code& step_ec) -> std::optional<ListingItem> {
    if (!first) {
      it.increment(step_ec);
      if (step_ec) return std::nullopt;
    }
    first = false;
    if (it == fs::directory_iterator()) return std::nullopt;
    std::error_code ignored;  // an item that cannot be examined is not a directory
    return ListingItem{it->path().filename(), it->is_directory(ignored)};
  };
  return collect_sendto_entries(folder, step);
}

#ifndef _WIN32

namespace {

bool executable_file(const std::string& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

// The file that execvp would run, looked up here because the child of a
// multi-threaded process may only make async-signal-safe calls before exec.
std::optional<std::string> resolve_program(const std::string& program, int* error) {
  if (program.empty()) {
    *error = ENOENT;
    return std::nullopt;
  }
  if (program.find('/') != std::string::npos) {
    if (executable_file(program)) return program;
    *error = ::access(program.c_str(), F_OK) == 0 ? EACCES : ENOENT;
    return std::nullopt;
  }
  const char* env_path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): the program never sets variables
  std::string search = env_path ? env_path : "/bin:/usr/bin";
  *error = ENOENT;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = search.find(':', start);
    std::string dir = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) *error = EACCES;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

void write_error(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
}

}  // namespace

Status start_detached(const NativeString& program, const std::vector<NativeString>& args) {
  int error = 0;
  std::optional<std::string> resolved = resolve_program(program, &error);
  if (!resolved) return Status::failure(errno_text(error) + ": " + program);

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  for (const NativeString& arg : args) storage.push_back(arg);
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), which reads as end of file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Status::failure(errno_text(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int fork_error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Status::failure(errno_text(fork_error));
  }
  if (child == 0) {
    // Double fork: this intermediate child exits at once and is reaped below,
    // so the program runs as an orphan that init reaps, never a zombie of ours.
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      write_error(report[1], errno);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(resolved->c_str(), argv.data(), environ);
    write_error(report[1], errno);
    ::_exit(127);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) return Status::failure(errno_text(exec_error) + ": " + program);
  return Status::success();
}

Status open_with_default_program(const fs::path& file) {
#ifdef __APPLE__
  return start_detached("open", {file.native()});
#else
  return start_detached("xdg-open", {file.native()});
#endif
}

Status open_sendto_entry(const fs::path&, const fs::path&) {
  return Status::failure(errno_text(ENOSYS) + ": no SendTo shell on this system");
}

std::optional<fs::path> environment_path(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): the program never sets variables
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_folder() {
  if (auto home = environment_path("HOME")) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

#endif  // !_WIN32

}  // namespace orvante
