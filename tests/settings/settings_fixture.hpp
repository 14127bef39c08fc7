#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

// A working directory and a resource directory of their own for each test,
// so that suites running in one process never see each other's files.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_ / "work");
    std::filesystem::create_directories(tmp_ / "res");
    set_paths(tmp_ / "work", tmp_ / "res");
  }

  const std::filesystem::path& conf() const { return paths().CONF_PATH; }
  const std::filesystem::path& delivered() const { return paths().CONF_DEFAULT_PATH; }

  // The messages of the log's lines, time stamps taken off.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(read_file(paths().LOG_PATH))) {
      size_t close = line.find("] ");
      out.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return out;
  }

  // Files in the working directory other than the log.
  std::vector<std::string> work_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(paths().WORKDIR))
      if (e.path().filename() != "orvante.log") names.push_back(u8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp_;
};

}  // namespace orvante::test
