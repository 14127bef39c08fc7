#pragma once

// What the tests of the file actions start from: a working directory for the
// log, a home folder of their own with no user-dirs.dirs (its Desktop and
// Documents), stand-in programs first on PATH, a picture, and a window for
// the boxes.

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/app_paths.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"
#include "window/box_test_support.hpp"
#include "window/stand_in_programs.hpp"

namespace orvante::test {

class ActionFixture : public ::testing::Test {
 protected:
  // The picture is dir/pics/`name`.
  void set_up(const char* name) {
    set_paths(dir.path(), dir / "resources");  // the log lands in dir
    home = dir / "home";
    std::filesystem::create_directories(home);
    home_env.emplace("HOME", home);
    profile_env.emplace("USERPROFILE", home);  // Windows' home
    config_env.emplace("XDG_CONFIG_HOME", dir / "config");
    picture = dir / "pics" / name;
    write_file(picture, "picture bytes");
  }
  void TearDown() override { close_all_boxes(); }
  std::string log_text() const { return read_file(dir / "orvante.log"); }

  TempDir dir;
  QWidget window;
  ProgramsFirstOnPath programs{dir / "bin"};
  std::filesystem::path home, picture;
  std::optional<ScopedEnv> home_env, profile_env, config_env;
};

}  // namespace orvante::test
