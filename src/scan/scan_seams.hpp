#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/work_seams.hpp"

namespace orvante {

// The points where a scan's thread reads the file system and a share that
// stops answering would hold it, told on that thread just before the read:
// what a test hands a scan to count those reads, or to hold one as such a
// share would. Any of them may be empty; the program scans with none.
struct ScanSeams {
  // A watch folder's walk begins.
  std::function<void(const std::string& folder)> folder_walk = {};
  // A picture's regular-file test is done and its times are still to be read.
  std::function<void(const std::filesystem::path& file)> time_read = {};
  // A canonical path is to be read (a watch folder's, a link's).
  std::function<void(const std::filesystem::path& path)> canonical_read = {};
  // A scan has asked for its walks and waits for them.
  std::function<void()> scan_asked = {};
  // A runner's scans and walks on their threads: between the two, a walk
  // may still read its folder. Told by ScanRunner::start's scans and by
  // every walk a runner starts, not by a scan on the caller's thread.
  WorkSeams work = {};
};

}  // namespace orvante
