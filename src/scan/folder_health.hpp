#pragma once

// How each watch folder fares in the scans and the change notifications: what
// the scan records per folder (the duration of its last walk, whether it can
// be read, a walk still under way), what the folder watch records (whether
// its notifications could be set), and the verdict a status display takes
// from it. Free of the toolkit: any scan or listener, on any thread, can feed it.
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvante {

// One watch folder as its scans left it. Times are steady-clock seconds.
struct FolderHealth {
  std::string folder;                       // the watch folder's text as configured
  bool readable = true;                     // whether its last walk could read it
  std::string reason;                       // why not: "missing", "not a folder", "access denied", ...
  std::optional<double> last_walk_seconds;  // how long its last finished walk took
  std::optional<double> walking_since;      // a walk under way since then
  std::string watch_reason{};               // why its change notifications fail; empty: they do not
  bool watch_partial = false;               // only some of its folders could be watched
};

// Whether a folder can be read now, and why not: "missing", "not a folder",
// "access denied" or the system's own text.
struct Readability {
  bool readable = true;
  std::string reason;
};
Readability probe_folder(const std::string& folder);

enum class FolderVerdict { well, slow, unwatched, partly_watched, unreadable, not_answering };

// A walk that took longer than this makes a folder slow.
inline constexpr double SLOW_WALK_SECONDS = 1.0;
// A walk under way for this long makes a folder one that does not answer.
inline constexpr double NO_ANSWER_SECONDS = 10.0;

struct FolderNote {
  std::string folder;
  FolderVerdict verdict = FolderVerdict::well;
  std::string reason;  // for a tooltip: what is wrong, in words
};

FolderNote judge(const FolderHealth& health, double now);

// The scans' records, one per folder; thread-safe.
class FolderHealthBoard {
 public:
  void walk_started(const std::string& folder, double now);
  void walk_finished(const std::string& folder, double now, const Readability& readability);
  // A folder watch takes the record of a folder's notifications with the
  // claim it was given; a claim taken later for the same folder (the watch
  // that replaced it) makes an earlier one's reports go nowhere, so that a
  // listener left behind in a share cannot overwrite its successor's.
  unsigned long claim_watch(const std::string& folder);
  void watch_state(const std::string& folder, unsigned long claim, bool partial, const std::string& reason);
  // The watch ends (or is turned off): nothing about its notifications stays.
  void release_watch(const std::string& folder, unsigned long claim);
  std::optional<FolderHealth> of(const std::string& folder) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, FolderHealth> folders_;
  std::unordered_map<std::string, unsigned long> watch_claims_;
  unsigned long last_claim_ = 0;
};

// The board the program's scans feed.
FolderHealthBoard& folder_health_board();

// Seconds of the steady clock, the board's time.
double steady_seconds();

// The notes of the folders in `watched` that are not well, in that order;
// a folder no scan has reached yet counts as well.
std::vector<FolderNote> folder_troubles(const FolderHealthBoard& board, const std::vector<std::string>& watched,
                                        double now);

}  // namespace orvante
