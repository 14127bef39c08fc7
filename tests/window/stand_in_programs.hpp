#pragma once

// A folder of stand-in programs (see shell_test_support.hpp) that the program
// finds before the system's own, for tests of the actions that start programs.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "support/platform.hpp"

namespace orvante::test {

// Puts `bin` first on PATH while it lives; alone() leaves it the only folder
// there, so that a program not stood in for is not found at all.
#ifdef _WIN32
// Why no stand-in on PATH can take the place of what the program starts.
inline constexpr const char* kOpensThroughTheShell =
    "Windows opens a picture through ShellExecuteW, not an opener found on PATH (the shell layer's tests cover it)";
inline constexpr const char* kExplorerIsTheSystems =
    "CreateProcessW finds the system's explorer.exe before any folder on PATH: no stand-in can take its place";
#endif

class ProgramsFirstOnPath {
 public:
  explicit ProgramsFirstOnPath(std::filesystem::path folder) : bin(std::move(folder)) {
    std::filesystem::create_directories(bin);
    const char* old_path = std::getenv("PATH");
    env_.emplace("PATH", (u8(bin) + kPathListSep + (old_path ? old_path : "/usr/bin:/bin")).c_str());
  }
  void alone() { env_.emplace("PATH", bin); }

  const std::filesystem::path bin;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace orvante::test
