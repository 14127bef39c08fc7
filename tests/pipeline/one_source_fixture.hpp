#pragma once

// A loader's world with one picture in it: settings and cache in a fresh
// folder, the built-in settings, and a 640 x 480 JPEG at watch/a.jpg.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/settings_record.hpp"
#include "support/images.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

class OneSourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_paths(dir.path(), dir.path());
    ensure_dirs();
    src = dir / "watch" / "a.jpg";
    write_jpeg(src, 640, 480);
  }
  std::string log_text() { return read_file(dir / "orvante.log"); }

  TempDir dir;
  std::filesystem::path src;
  SettingsRecord cfg{DEFAULTS()};
};

}  // namespace orvante::test
