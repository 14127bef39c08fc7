// The C runtime's wide-name calls, local time and console events on Windows.
#ifdef _WIN32

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "sim_system.hpp"

namespace orvante_sim {

namespace {

void (*stop_handler)(int) = nullptr;

// The console's close and log-off events end the run as SIGTERM does.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT ||
      event == CTRL_BREAK_EVENT) {
    if (stop_handler) stop_handler(SIGTERM);
    return TRUE;
  }
  return FALSE;  // Ctrl+C reaches the SIGINT handler
}

}  // namespace

int create_for_write(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const unsigned chunk = len > (1u << 30) ? (1u << 30) : static_cast<unsigned>(len);
    const int n = ::_write(fd, data, chunk);
    if (n < 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

int close_file(int fd) { return ::_close(fd); }

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // _wrename refuses an existing target; POSIX rename replaces it.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

int remove_file(const std::filesystem::path& path) { return ::_wunlink(path.c_str()); }

int make_folder(const std::filesystem::path& path) { return ::_wmkdir(path.c_str()); }

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void install_stop_handlers(void (*on_stop)(int)) {
  stop_handler = on_stop;
  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace orvante_sim

#endif  // _WIN32
