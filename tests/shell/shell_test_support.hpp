#pragma once

// Helpers for tests that start programs: a fake program that records its
// arguments, and a look at this process's children.

#ifndef _WIN32
#include <sys/types.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvante::test {

#ifdef _WIN32
using pid_t = unsigned long;

// The recorder program built beside the test program: it writes its process
// id and its arguments (NUL-terminated each, UTF-8) to the folder named in
// "{its own path}.out", renamed into place whole. program gets a copy of it.
inline void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& out_dir) {
  std::filesystem::create_directories(out_dir);
  wchar_t self[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
  const std::filesystem::path recorder =
      std::filesystem::path(std::wstring(self, n)).parent_path() / "orvante_arg_recorder.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(recorder, program, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::path side = program;
  side += ".out";
  write_file(side, u8(out_dir));
}
#else
// A shell script standing in for a program: it writes its process id and its
// arguments (NUL-terminated each) to out_dir/args, renamed into place whole.
inline void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& out_dir) {
  std::filesystem::create_directories(out_dir);
  const std::string out = out_dir.string();
  write_file(program,
             "#!/bin/sh\n"
             "{ printf '%s\\n' \"$$\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
                 out +
                 "/args.part'\n"
                 "mv '" +
                 out + "/args.part' '" + out + "/args'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}
#endif

struct Recorded {
  bool found = false;
  pid_t pid = 0;
  std::vector<std::string> args;
};

// Waits up to `limit` for the fake program's record.
inline Recorded wait_for_recording(const std::filesystem::path& out_dir,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Recorded rec;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::filesystem::path file = out_dir / "args";
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return rec;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string text = read_file(file);
  const std::size_t line_end = text.find('\n');
  rec.found = true;
  rec.pid = static_cast<pid_t>(std::stol(text.substr(0, line_end)));
  std::size_t start = line_end + 1;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    rec.args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return rec;
}

#ifndef _WIN32
// State letter and parent of a process from /proc, or nothing when it is gone.
inline std::optional<std::pair<char, pid_t>> process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return std::make_pair(state, ppid);
}

inline bool is_child_of_this_process(pid_t pid) {
  auto st = process_state(pid);
  return st && st->second == ::getpid();
}

// Children of this process that have ended but were never reaped.
inline std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    auto st = process_state(pid);
    if (st && st->second == ::getpid() && st->first == 'Z') zombies.push_back(pid);
  }
  return zombies;
}

#endif  // !_WIN32

}  // namespace orvante::test
