#include "settings/log.hpp"

#include <chrono>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/utf8.hpp"
#include "settings/app_constants.hpp"
#include "settings/app_paths.hpp"

namespace orvante {

std::string escape_log_text(std::string_view message) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size();) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    size_t len = utf8_sequence_length(message, i);
    if (len == 1 && c >= 0x20 && c != 0x7F) {
      // A backslash stands as itself, so that a Windows path reads as the
      // path; only control characters could break the line.
      out += static_cast<char>(c);
    } else if (len > 1) {
      out.append(message.substr(i, len));
      i += len;
      continue;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
    ++i;
  }
  return out;
}

std::string local_timestamp(double seconds_since_epoch) {
  std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
  if (static_cast<double>(t) > seconds_since_epoch) --t;  // floor for times before 1970
  std::tm tm{};
  if (!to_local_time(t, tm)) return {};
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string local_timestamp(const FileTime& time) {
  const std::time_t t = static_cast<std::time_t>(time.seconds);
  if (static_cast<int64_t>(t) != time.seconds) return {};
  std::tm tm{};
  if (!to_local_time(t, tm)) return {};
  // Years beyond 9999 take more digits; the buffer holds any int year.
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string local_timestamp_now() {
  using namespace std::chrono;
  return local_timestamp(duration<double>(system_clock::now().time_since_epoch()).count());
}

void log(std::string_view message) {
  try {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "text" + a temporary string.
    std::string line(1, '[');
    line += local_timestamp_now();
    line += "] ";
    line += escape_log_text(message);
    line += NATIVE_EOL;
    // One write() of the whole line on a descriptor opened for appending: the
    // kernel places each such write at the end in one piece, so lines from
    // several threads never interleave. A FILE* in append mode would split a
    // line longer than its buffer into several writes.
#ifdef _WIN32
    // Read access only for the lock below (LockFileEx asks for it); a log that
    // may only be appended to is written without the lock.
    auto open_log = [](DWORD access) {
      return CreateFileW(paths().LOG_PATH.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = open_log(FILE_APPEND_DATA | FILE_READ_DATA);
    if (h == INVALID_HANDLE_VALUE) h = open_log(FILE_APPEND_DATA);
    if (h == INVALID_HANDLE_VALUE) return;
    // An append-only handle puts each write at the end, but Wine (and a
    // share's server) may split a long one and let another writer's line in
    // between: the whole file is locked for the one write. A writer holds it
    // for one line only, so the wait is short.
    OVERLAPPED whole{};
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(h, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) break;
      p += written;
      left -= written;
    }
    if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
#else
    // O_NONBLOCK: a log that is a FIFO must never hold a worker, neither in the
    // open (no reader) nor in the write (a full pipe); such a line is lost.
    int fd = ::open(paths().LOG_PATH.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EAGAIN included: the rest of the line is lost
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
#endif
  } catch (...) {
    // Logging never fails its caller; this line is lost.
  }
}

}  // namespace orvante
