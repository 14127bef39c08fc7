#pragma once

#include <filesystem>

namespace orvante {

namespace fs = std::filesystem;

// Where the program keeps and finds its files. Fixed once at start; tests that
// need another working directory call set_paths before anything reads them.
struct AppPaths {
  fs::path WORKDIR;            // the process's current directory at start
  fs::path HERE;               // the resource directory (read only)
  fs::path CONF_PATH;          // WORKDIR/config.json
  fs::path CONF_DEFAULT_PATH;  // HERE/config.default.json
  fs::path CACHE_DIR;          // WORKDIR/cache
  fs::path THUMB_DIR;          // WORKDIR/cache/thumbs
  fs::path PREV_DIR;           // WORKDIR/cache/previews
  fs::path LOG_PATH;           // WORKDIR/orvante.log
};

const AppPaths& paths();

// Both directories are made absolute with symbolic links resolved.
void set_paths(const fs::path& workdir, const fs::path& here);

// The resource directory for a program at exe_path: an installed program
// (bin/orvante) reads ../share/orvante, one in the build tree reads its own
// directory.
fs::path resource_dir_for(const fs::path& exe_path);

// The running program's own file, or an empty path when it cannot be told.
fs::path executable_path();

}  // namespace orvante
