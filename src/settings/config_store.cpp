#include "settings/config_store.hpp"

#include <ctime>
#include <exception>
#include <mutex>
#include <optional>

#include "base/file_ops.hpp"
#include "base/utf8.hpp"
#include "settings/app_constants.hpp"
#include "settings/app_paths.hpp"
#include "settings/defaults.hpp"
#include "settings/log.hpp"
#include "settings/settings_json.hpp"

namespace orvante {

namespace {

// The user file that the last load could not take, kept until the next save
// has put a copy of it aside.
std::mutex unparsed_lock;
std::optional<fs::path> unparsed_user_file;

void remember_unparsed(std::optional<fs::path> path) {
  std::lock_guard<std::mutex> hold(unparsed_lock);
  unparsed_user_file = std::move(path);
}

bool is_unparsed(const fs::path& path) {
  std::lock_guard<std::mutex> hold(unparsed_lock);
  return unparsed_user_file && *unparsed_user_file == path;
}

const char* json_type_name(const Record& v) {
  switch (v.type()) {
    case Record::value_t::array:
      return "an array";
    case Record::value_t::string:
      return "a string";
    case Record::value_t::boolean:
      return "a boolean";
    case Record::value_t::null:
      return "null";
    case Record::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

enum class MergeOutcome { missing, merged, failed };

// Merges the file's top-level members into cfg shallowly. A failure logs one
// line with `lead` and leaves cfg as it was.
MergeOutcome merge_file(Record& cfg, const fs::path& path, const char* lead) {
  try {
    std::error_code ec;
    bool exists = fs::exists(path, ec);
    if (ec) {
      log(lead + ("cannot look for " + utf8_path(path) + ": " + ec.message()));
      return MergeOutcome::failed;
    }
    if (!exists) return MergeOutcome::missing;
    Result<std::string> text = read_whole_file(path, MAX_SETTINGS_BYTES);
    if (text.failed()) {
      log(lead + text.error());
      return MergeOutcome::failed;
    }
    Result<Record> parsed = parse_json(*text);
    if (parsed.failed()) {
      log(lead + parsed.error());
      return MergeOutcome::failed;
    }
    if (!parsed->is_object()) {
      log(lead + ("top-level value is " + std::string(json_type_name(*parsed)) + ", not an object"));
      return MergeOutcome::failed;
    }
    Record merged = cfg;
    merge_members(merged, std::move(*parsed));
    cfg = std::move(merged);
    return MergeOutcome::merged;
  } catch (const std::exception& e) {
    log(lead + std::string(e.what()));
    return MergeOutcome::failed;
  }
}

std::string local_stamp_for_name() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  to_local_time(now, tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(buf, n);
}

// Before the first save replaces a user file that could not be loaded, a copy
// of it is kept beside it as config.json.invalid-YYYYMMDD-HHMMSS (or with -1,
// -2, ... after it when that name is taken), so that the user's own text is
// never lost to the defaults. Without that copy the save does not go ahead.
Status keep_unparsed_aside(const fs::path& conf, const fs::path& target) {
  if (!is_unparsed(conf)) return {};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) {
    remember_unparsed(std::nullopt);
    return {};
  }
  fs::path base = target.filename();
  base += ".invalid-" + local_stamp_for_name();
  for (int n = 0; n < 1000; ++n) {
    fs::path aside = target.parent_path() / base;
    if (n > 0) {
      aside += "-";
      aside += std::to_string(n);
    }
    Status err = create_file_copy(target, aside);
    if (err.ok()) {
      remember_unparsed(std::nullopt);
      return {};
    }
    if (err.code() != std::errc::file_exists) return err.with_lead("cannot keep the unreadable settings file aside: ");
  }
  return Status::failure("no free name to keep the unreadable settings file aside as " + utf8_path(base),
                         std::make_error_code(std::errc::file_exists));
}

}  // namespace

Record load_config() {
  Record cfg = DEFAULTS();
  const AppPaths& p = paths();
  merge_file(cfg, p.CONF_DEFAULT_PATH, "config.default.json parse error: ");
  MergeOutcome user = merge_file(cfg, p.CONF_PATH, "config.json parse error: ");
  remember_unparsed(user == MergeOutcome::failed ? std::optional<fs::path>(p.CONF_PATH) : std::nullopt);
  return cfg;
}

void save_config(const Record& cfg) {
  try {
    const fs::path conf = paths().CONF_PATH;
    const fs::path target = write_target(conf);
    std::string text = write_settings_text(cfg, NATIVE_EOL);
    Status err = write_refusal(target);
    if (err.ok()) err = keep_unparsed_aside(conf, target);
    if (err.ok()) err = replace_file(target, text);
    if (err.failed()) log(std::string("save config error: ") += err.error());
  } catch (const std::exception& e) {
    log("save config error: " + std::string(e.what()));
  }
}

void bootstrap_config() {
  try {
    const AppPaths& p = paths();
    // A save cut short by a kill leaves its temporary file; nothing reads it.
    remove_stale_temp_files(write_target(p.CONF_PATH));
    std::error_code ec;
    if (fs::exists(p.CONF_PATH, ec)) return;
    if (ec) {
      log("bootstrap config error: cannot look for " + utf8_path(p.CONF_PATH) + ": " + ec.message());
      return;
    }
    const fs::path target = write_target(p.CONF_PATH);
    bool delivered = fs::exists(p.CONF_DEFAULT_PATH, ec);
    Status err = delivered ? create_file_copy(p.CONF_DEFAULT_PATH, target)
                           : create_file(target, write_settings_text(DEFAULTS(), NATIVE_EOL));
    // Another start that made the file in the meantime has done the work.
    if (err.failed() && err.code() != std::errc::file_exists) log("bootstrap config error: " + err.error());
  } catch (const std::exception& e) {
    log("bootstrap config error: " + std::string(e.what()));
  }
}

void ensure_dirs() {
  try {
    const AppPaths& p = paths();
    for (const fs::path* dir : {&p.CACHE_DIR, &p.THUMB_DIR, &p.PREV_DIR}) {
      std::error_code ec;
      fs::create_directories(*dir, ec);
      if (ec) {
        log("ensure_dirs error: cannot create " + utf8_path(*dir) + ": " + ec.message());
        // Without the cache root its two children fail the same way.
        if (dir == &p.CACHE_DIR) return;
      }
    }
  } catch (const std::exception& e) {
    log("ensure_dirs error: " + std::string(e.what()));
  }
}

void cleanup_cache() {
  try {
    const fs::path dir = paths().CACHE_DIR;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      log("cleanup_cache error: cannot look at " + utf8_path(dir) + ": " + ec.message());
      return;
    }
    // Only a real directory is ours to empty: a link there could lead the
    // deletion into the user's own files.
    if (fs::is_directory(st)) remove_tree(dir);
  } catch (const std::exception& e) {
    log("cleanup_cache error: " + std::string(e.what()));
  }
}

}  // namespace orvante
