#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/file_time.hpp"
#include "scan/scan_runner.hpp"

namespace orvante {

// The pictures that came since a moment, over the scans that follow it: a
// picture counts once, when a scan first lists it newer than any before.
class NewArrivals {
 public:
  // From now on, with `newest` the time of the newest picture known.
  void begin(std::optional<FileTime> newest);
  void take(const ScanResult& result);
  int count() const { return count_; }

 private:
  std::optional<FileTime> newest_;
  int count_ = 0;
};

// The hold of the following while the user studies a picture: it lasts as
// long as zooms, pans and selections come no further apart than its seconds.
class FollowHold {
 public:
  using Clock = std::chrono::steady_clock;

  // A user's action on `picture`; `newest` is the newest picture's time
  // known now, from which a hold that begins counts the arrivals.
  void touch(const std::filesystem::path& picture, std::optional<FileTime> newest, double seconds,
             Clock::time_point now);
  void end() { picture_.reset(); }
  // Touched, and not yet over by its time.
  bool active(Clock::time_point now) const { return picture_ && now < until_; }
  // Touched and not ended, over by its time or not.
  bool held() const { return picture_.has_value(); }
  double remaining_seconds(Clock::time_point now) const;
  // The picture that stays selected.
  const std::filesystem::path& picture() const { return *picture_; }
  NewArrivals& arrivals() { return arrivals_; }
  const NewArrivals& arrivals() const { return arrivals_; }

 private:
  std::optional<std::filesystem::path> picture_;
  Clock::time_point until_;
  NewArrivals arrivals_;
};

}  // namespace orvante
