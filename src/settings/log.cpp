#include "settings/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "settings/app_constants.hpp"
#include "settings/app_paths.hpp"

namespace orvante {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char c1 = byte(i + 1);
  if (c == 0xE0 && c1 < 0xA0) return 0;
  if (c == 0xED && c1 > 0x9F) return 0;
  if (c == 0xF0 && c1 < 0x90) return 0;
  if (c == 0xF4 && c1 > 0x8F) return 0;
  return len;
}

}  // namespace

std::string escape_log_text(std::string_view message) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size();) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    size_t len = utf8_sequence_length(message, i);
    if (len == 1 && c >= 0x20 && c != 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      out += "\\\\";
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
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return {};
#else
  if (localtime_r(&t, &tm) == nullptr) return {};
#endif
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string local_timestamp_now() {
  using namespace std::chrono;
  return local_timestamp(duration<double>(system_clock::now().time_since_epoch()).count());
}

void log(std::string_view message) {
  try {
    std::string line = "[" + local_timestamp_now() + "] " + escape_log_text(message) + NATIVE_EOL;
    // One fwrite of the whole line in append mode, so lines from several threads
    // never interleave.
#ifdef _WIN32
    FILE* f = _wfopen(paths().LOG_PATH.c_str(), L"ab");
#else
    FILE* f = std::fopen(paths().LOG_PATH.c_str(), "ab");
#endif
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (...) {
    // Logging never fails its caller; this line is lost.
  }
}

}  // namespace orvante
