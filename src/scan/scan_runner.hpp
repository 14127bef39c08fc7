#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_time.hpp"
#include "scan/scan_seams.hpp"

namespace orvante {

namespace fs = std::filesystem;

// What one refresh of the list asks the folder scan for.
struct ScanInputs {
  std::vector<std::string> folders;
  bool only_today = false;
  int last_n = 20;
  bool operator==(const ScanInputs&) const = default;
};

// A listed picture with its modification time as its walk read it, so that
// the list's tiles need no attribute read of their own on the UI thread.
struct ScannedFile {
  fs::path path;
  std::optional<FileTime> modified;
  bool operator==(const ScannedFile&) const = default;
};
using ScanResult = std::vector<ScannedFile>;

// Runs folder scans on threads of their own, never on the caller's. A walk
// caught in a share that stops answering cannot be interrupted, so no thread
// ever waits for one without a bound, and every read of a folder (listing,
// attributes, canonical paths) happens on its walk's thread: a scan gives up
// on a folder whose walk has made no progress for `patience` (counted from
// its start until its first answer), and leaves that folder out of its
// result (as one that cannot be listed) until its walk comes back. At most
// one walk per folder is in flight, whatever the number of scans; a scan
// that comes while one is in flight waits for the walk that follows it.
class ScanRunner {
 public:
  using Done = std::function<void(ScanResult)>;

  // `seams` (tests) are told of every walk's reads, on the walking threads.
  static constexpr std::chrono::milliseconds kPatience{750};
  explicit ScanRunner(std::chrono::milliseconds patience = kPatience, ScanSeams seams = {});
  ~ScanRunner();
  ScanRunner(const ScanRunner&) = delete;
  ScanRunner& operator=(const ScanRunner&) = delete;

  // Starts a scan and returns at once; `done` runs on the scan's thread.
  // `tick`: a refresh tick's, which may take a walk again (see follow); any
  // other scan (the user's) walks what it asks for.
  void start(const ScanInputs& inputs, Done done, bool tick = false);

  // The same scan, on the caller's thread (tests and benchmarks).
  ScanResult scan(const ScanInputs& inputs, bool tick = false);

  // Where change notifications cover a folder reliably, a tick's scan takes its
  // last walk's result again, without a walk, while the folder's number
  // from `stamps` (see FolderWatch::change_stamps) is the one read when that
  // walk began; at least every kBackstop a folder is walked all the same (a
  // share mounted inside the tree later sends no sign).
  // Empty: every scan walks.
  using ChangeStamps = std::function<std::optional<uint64_t>(const std::string& folder)>;
  void follow(ChangeStamps stamps);
  static constexpr std::chrono::seconds kBackstop{300};

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvante
