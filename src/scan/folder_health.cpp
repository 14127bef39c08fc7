/*
 * Probes whether a folder can be listed, keeps what walks and watches last reported for each
 * folder, and turns that into a verdict with a reason. A walk is bracketed by walk_started and
 * walk_finished, while a watch first claims its folder and shows that claim with each later
 * report. One mutex guards the board, and readers get a copy of an entry, so judging runs without
 * the lock. Callers pass the time in; it must come from one clock, as only differences are used.
 */
#include "scan/folder_health.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/utf8.hpp"

namespace orvante {

namespace fs = std::filesystem;

Readability probe_folder(const std::string& folder) {
  std::error_code ec;
  const fs::path path = path_from_utf8(folder);
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    // A missing path may come back with or without an error code, so both count; a plain file in
    // the middle of the path does too.
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return {false, "missing"};
    if (ec == std::errc::permission_denied) return {false, "access denied"};
    return {false, ec.message()};
  }
  if (!fs::is_directory(st)) return {false, "not a folder"};
  // A folder may give its status and still refuse to be listed, so the listing is opened, though
  // no entry is looked at.
  fs::directory_iterator listing(path, ec);
  if (ec) {
    if (ec == std::errc::permission_denied) return {false, "access denied"};
    return {false, ec.message()};
  }
  return {};
}

namespace {

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

}  // namespace

// The first match wins. An overdue walk goes first because the other fields still hold what
// earlier reports said. A wait of exactly NO_ANSWER_SECONDS is already too long, whereas a walk of
// exactly SLOW_WALK_SECONDS is not yet slow.
FolderNote judge(const FolderHealth& health, double now) {
  FolderNote note{health.folder, FolderVerdict::well, ""};
  if (health.walking_since && now - *health.walking_since >= NO_ANSWER_SECONDS) {
    note.verdict = FolderVerdict::not_answering;
    note.reason = "not answering for " + seconds_text(now - *health.walking_since);
  } else if (!health.readable) {
    note.verdict = FolderVerdict::unreadable;
    note.reason = "cannot be read: " + health.reason;
  } else if (!health.watch_reason.empty()) {
    note.verdict = health.watch_partial ? FolderVerdict::partly_watched : FolderVerdict::unwatched;
    note.reason = health.watch_reason;
  } else if (health.last_walk_seconds && *health.last_walk_seconds > SLOW_WALK_SECONDS) {
    note.verdict = FolderVerdict::slow;
    note.reason = "slow: the last scan took " + seconds_text(*health.last_walk_seconds);
  }
  return note;
}

void FolderHealthBoard::walk_started(const std::string& folder, double now) {
  std::lock_guard lock(mutex_);
  FolderHealth& h = folders_[folder];
  h.folder = folder;
  // A walk already under way keeps its start: the folder has not answered since.
  if (!h.walking_since) h.walking_since = now;
}

void FolderHealthBoard::walk_finished(const std::string& folder, double now, const Readability& readability) {
  std::lock_guard lock(mutex_);
  FolderHealth& h = folders_[folder];
  h.folder = folder;
  // With starts at 100 and 130 and a finish at 150, the walk counts as 50 s. A finish without a
  // recorded start keeps the previous duration.
  if (h.walking_since) h.last_walk_seconds = now - *h.walking_since;
  h.walking_since.reset();
  h.readable = readability.readable;
  h.reason = readability.reason;
}

// A new claim replaces the folder's earlier one, so late reports from the watch before it no
// longer match and are dropped.
unsigned long FolderHealthBoard::claim_watch(const std::string& folder) {
  std::lock_guard lock(mutex_);
  return watch_claims_[folder] = ++last_claim_;
}

void FolderHealthBoard::watch_state(const std::string& folder, unsigned long claim, bool partial,
                                    const std::string& reason) {
  std::lock_guard lock(mutex_);
  auto it = watch_claims_.find(folder);
  if (it == watch_claims_.end() || it->second != claim) return;
  FolderHealth& h = folders_[folder];
  h.folder = folder;
  h.watch_partial = partial;
  h.watch_reason = reason;
}

void FolderHealthBoard::release_watch(const std::string& folder, unsigned long claim) {
  std::lock_guard lock(mutex_);
  auto it = watch_claims_.find(folder);
  if (it == watch_claims_.end() || it->second != claim) return;
  // With the claim gone, a later report under the same number is ignored; the walk results stay.
  watch_claims_.erase(it);
  auto h = folders_.find(folder);
  if (h == folders_.end()) return;
  h->second.watch_partial = false;
  h->second.watch_reason.clear();
}

std::optional<FolderHealth> FolderHealthBoard::of(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder);
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

// Claims survive this, so a running watch can still report and thereby create its folder's entry
// anew.
void FolderHealthBoard::clear() {
  std::lock_guard lock(mutex_);
  folders_.clear();
}

FolderHealthBoard& folder_health_board() {
  // Never destroyed: a walk caught in a share that hangs runs on a detached
  // thread and may still report to the board while the process exits.
  static FolderHealthBoard* const board = new FolderHealthBoard;
  return *board;
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<FolderNote> folder_troubles(const FolderHealthBoard& board, const std::vector<std::string>& watched,
                                        double now) {
  std::vector<FolderNote> out;
  for (const std::string& folder : watched) {
    if (folder.empty()) continue;
    std::optional<FolderHealth> h = board.of(folder);
    // A folder nobody has reported on yet is no trouble.
    if (!h) continue;
    FolderNote note = judge(*h, now);
    if (note.verdict != FolderVerdict::well) out.push_back(std::move(note));
  }
  return out;
}

}  // namespace orvante
