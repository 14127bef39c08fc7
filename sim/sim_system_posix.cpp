// Descriptors, local time and stop signals on POSIX systems.
#ifndef _WIN32

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_system.hpp"

namespace orvante_sim {

int create_for_write(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// A single write may take fewer bytes than offered, so the loop moves on by what was accepted. An
// interrupted call wrote nothing and is repeated.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

int close_file(int fd) { return ::close(fd); }

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

// The umask still narrows 0777. An existing folder is a failure with EEXIST, which the caller can
// tell apart by errno.
int make_folder(const std::filesystem::path& path) { return ::mkdir(path.c_str(), 0777); }

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string path_text(const std::filesystem::path& path) { return path.native(); }

// `on_stop` runs inside a signal handler, so it may only do async-signal-safe work. SA_RESTART is
// not set, so a blocking call can return with EINTR.
void install_stop_handlers(void (*on_stop)(int)) {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace orvante_sim

#endif  // !_WIN32
