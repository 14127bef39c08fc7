/*
 * Times the hold and counts the pictures arriving meanwhile: touch begins or extends it, and take
 * compares each scan with the newest time known before.
 */
#include "window/follow_hold.hpp"

#include <algorithm>

namespace orvante {

void NewArrivals::begin(std::optional<FileTime> newest) {
  newest_ = newest;
  count_ = 0;
}

void NewArrivals::take(const ScanResult& result) {
  std::optional<FileTime> newest = newest_;
  for (const ScannedFile& f : result) {
    // Compared with the time from before this scan, not the running one, so the list's order does
    // not matter: after 10, files of 12 and 11 both count, and 12 is kept.
    if (!f.modified || (newest_ && *f.modified <= *newest_)) continue;
    ++count_;
    if (!newest || *f.modified > *newest) newest = f.modified;
  }
  newest_ = newest;
}

void FollowHold::touch(const std::filesystem::path& picture, std::optional<FileTime> newest, double seconds,
                       Clock::time_point now) {
  // Must come before until_ moves: extending a running hold keeps its count, a new one starts from
  // zero.
  if (!active(now)) arrivals_.begin(newest);
  picture_ = picture;
  until_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double FollowHold::remaining_seconds(Clock::time_point now) const {
  if (!active(now)) return 0;
  return std::chrono::duration<double>(until_ - now).count();
}

}  // namespace orvante
