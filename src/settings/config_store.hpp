#pragma once

#include "settings/settings_record.hpp"

namespace orvante {

// DEFAULTS, then config.default.json, then config.json, each merged shallowly.
// Never fails: a file that cannot be read or parsed gives one log line.
Record load_config();

// Writes the record to config.json in the settings file form, replacing the
// file whole or not at all. A failure gives "save config error: ..." in the log.
void save_config(const Record& cfg);

// The start of main: makes sure config.json exists.
void bootstrap_config();

// Creates CACHE_DIR, THUMB_DIR and PREV_DIR; a failure is logged.
void ensure_dirs();

// Deletes CACHE_DIR and everything below it, passing over what it cannot delete.
void cleanup_cache();

}  // namespace orvante
