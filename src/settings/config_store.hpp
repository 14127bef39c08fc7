#pragma once

#include "settings/settings_record.hpp"

namespace orvante {

// DEFAULTS, then config.default.json, then config.json, each merged shallowly.
// Never fails: a file that cannot be read or parsed, or whose top-level value
// is not an object, gives one log line and adds nothing. Loading changes no
// file; it only notes in process state whether config.json failed to load
// (see save_config). Each call replaces that note.
Record load_config();

// Writes the record to config.json in the settings file form, replacing the
// file whole or not at all (temporary file beside it, flushed, renamed over
// it; its permission bits are kept, a link there is written through). A
// config.json that this process may not write (made read-only) is left as it
// is. When the last load_config could not take config.json, the first save
// afterwards keeps a copy of it as config.json.invalid-YYYYMMDD-HHMMSS
// (-1, -2, ... appended when taken) before replacing it, and does not replace
// it when that copy cannot be made. Every failure gives one
// "save config error: ..." line in the log.
void save_config(const Record& cfg);

// The start of main: when config.json is missing, creates it as a copy of
// config.default.json (bytes, times and permission bits) or else with DEFAULTS
// in the settings file form, complete or not at all. A failure gives
// "bootstrap config error: ..." in the log.
void bootstrap_config();

// Creates CACHE_DIR, THUMB_DIR and PREV_DIR; a failure is logged as
// "ensure_dirs error: ..." and start-up goes on (each rendition write creates
// its directory again).
void ensure_dirs();

// Deletes CACHE_DIR and everything below it, passing over what it cannot delete
// and never following links. Never throws; a failure other than an entry that
// cannot be deleted gives "cleanup_cache error: ...".
void cleanup_cache();

}  // namespace orvante
