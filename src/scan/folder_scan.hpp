#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/file_time.hpp"
#include "scan/scan_seams.hpp"

namespace orvante {

// The newest image files (BMP, JPEG, PNG by name) anywhere below the watch
// folders, newest first by modification time, each file once by canonical
// path, at most last_n of them (100 when last_n is 0 or less). A relative
// watch folder is taken relative to the current directory. Never fails: a
// failure inside one folder is logged and ends that folder's part only.
// Each folder's part is the one a ScanRunner's walk makes (see
// detail::scan_folder), here on the caller's thread, one folder after
// another. `seams` (tests) are told of the walks' reads.
std::vector<std::filesystem::path> list_images(const std::vector<std::string>& watch_folders, bool only_today = false,
                                               int last_n = 20, const ScanSeams* seams = nullptr);

// True when the last suffix of a file name is one the picture formats take.
bool has_image_extension(const std::filesystem::path& name);

// A watch folder's text in normal form: separators unified, repeated
// separators, "." steps and a trailing separator removed, ".." kept.
// Throws when the text cannot name a path (on Windows, text that is not UTF-8).
std::filesystem::path normal_watch_folder(const std::string& folder);

namespace detail {

// A folder's identity and the times that change with its listing: while
// they stay, so do its entries and what they point to by name.
struct FolderStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};
struct Candidate {
  std::filesystem::path::string_type path;
  FileTime mtime;
  // Reached through a symbolic link: its canonical path is read, not derived
  // from its folder's. `folder` is then that folder's stamp where the walk
  // read it (all zero where it did not).
  bool link = false;
  FolderStamp folder;
};
// One watch folder's candidates in the walk's order (a folder's files, then
// its subfolders in listing order), none filtered by date yet. A failure is
// logged here and ends the folder's part. `heartbeat`: see parallel_walk_root.
std::vector<Candidate> walk_folder(const std::string& folder, std::atomic<int64_t>* heartbeat = nullptr,
                                   const ScanSeams* seams = nullptr);
// Local midnight today, the date filter's bound. Any thread.
FileTime today_bound();
// How many distinct files a part is keyed for: the larger of 100 and 3 x last_n.
size_t stop_count_of(int last_n);

// The canonical paths of pictures reached through links that one walk of a
// watch folder read, for the next walk of it to take while the link's folder
// stays as it was (its stamp unchanged), by source path.
struct LinkKeys {
  struct Known {
    FolderStamp folder;
    std::filesystem::path::string_type key;
  };
  std::unordered_map<std::filesystem::path::string_type, Known> by_path;
};

// A watch folder's part made ready to be merged with no further read of the
// file system, so that every read of a share happens on its walk's thread,
// under its heartbeat: newest first (equal times in the walk's order), each
// with its canonical path text, up to where the folder alone holds the stop
// count of distinct files for last_n, which is as far as steps 3 to 5 can
// reach into it. The walk never descends through a link, so a file reached
// without one has the watch folder's canonical path (read beside the walk)
// joined with its path below it; a link's is read, several at once, or taken
// from `links` (see LinkKeys), which then holds what this part used. A file
// whose canonical path cannot be read (gone since its walk) is left out.
struct KeyedCandidate {
  std::filesystem::path::string_type path;
  FileTime mtime;
  std::filesystem::path::string_type key;
};
struct ScannedFolder {
  std::vector<KeyedCandidate> newest;
  // It listed a picture through a link, whose target may lie outside the
  // tree and change without a notification from it.
  bool links_out = false;
};
// A watch folder's whole part of a scan, on the caller's thread: what a
// scan runner's walk does, and list_images for each folder.
ScannedFolder scan_folder(const std::string& folder, int last_n, std::atomic<int64_t>* heartbeat = nullptr,
                          LinkKeys* links = nullptr, const ScanSeams* seams = nullptr);
// Steps 3 to 5 over such parts, in configured order: the listed ones, newest first.
std::vector<const KeyedCandidate*> newest_keyed(const std::vector<const std::vector<KeyedCandidate>*>& parts,
                                                bool only_today, FileTime today_bound, int last_n);

// Pieces of the scan that the parallel walk shares.
bool is_image_name(const char* name, size_t len);
std::runtime_error time_read_failure_of(const std::filesystem::path::string_type& path, const std::error_code& ec);

}  // namespace detail

}  // namespace orvante
