#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_time.hpp"

namespace orvante {

// The newest image files (BMP, JPEG, PNG by name) anywhere below the watch
// folders, newest first by modification time, each file once by canonical
// path, at most last_n of them (100 when last_n is 0 or less). A relative
// watch folder is taken relative to the current directory. Never fails: a
// failure inside one folder is logged and ends that folder's part only.
std::vector<std::filesystem::path> list_images(const std::vector<std::string>& watch_folders, bool only_today = false,
                                               int last_n = 20);

// True when the last suffix of a file name is one the picture formats take.
bool has_image_extension(const std::filesystem::path& name);

// A watch folder's text in normal form: separators unified, repeated
// separators, "." steps and a trailing separator removed, ".." kept.
// Throws when the text cannot name a path (on Windows, text that is not UTF-8).
std::filesystem::path normal_watch_folder(const std::string& folder);

namespace detail {

// The walks behind list_images: `native` reads directory entries with
// POSIX calls (their type from the listing, attributes only for image names);
// `std_filesystem` uses std::filesystem alone; `parallel` is `native` with
// several listings and attribute reads in flight at once, giving the same
// result. On Windows, whose standard library walk stops at about 260
// characters, all three name the serial walk on the system's own listing
// calls. Tests and the benchmark run them all.
enum class ScanWalk { native, std_filesystem, parallel };
std::vector<std::filesystem::path> list_images_using(ScanWalk walk, const std::vector<std::string>& watch_folders,
                                                     bool only_today, int last_n);

// One watch folder's part of a scan: its candidates in the walk's order,
// none filtered by date yet. A failure is logged here and ends the part.
struct Candidate {
  std::filesystem::path::string_type path;
  FileTime mtime;
};
// `heartbeat`: see parallel_walk_root (used by the parallel walk only).
std::vector<Candidate> walk_folder(ScanWalk walk, const std::string& folder, std::atomic<int64_t>* heartbeat = nullptr);
// Steps 3 to 5 over the parts of the watch folders, in configured order,
// with the date filter at today_bound when only_today is set.
std::vector<std::filesystem::path> newest_distinct(const std::vector<const std::vector<Candidate>*>& parts,
                                                   bool only_today, FileTime today_bound, int last_n);
FileTime today_bound();

// A watch folder's part made ready to be merged with no further read of the
// file system, so that every read of a share happens on its walk's thread,
// under its heartbeat: newest first (equal times in the walk's order), each
// with its canonical path text, up to where the folder alone holds the stop
// count of distinct files for last_n, which is as far as steps 3 to 5 can
// reach into it; a file gone since its walk is left out.
struct KeyedCandidate {
  std::filesystem::path::string_type path;
  FileTime mtime;
  std::filesystem::path::string_type key;
};
std::vector<KeyedCandidate> keyed_newest(std::vector<Candidate> part, int last_n,
                                         std::atomic<int64_t>* heartbeat = nullptr);
// Steps 3 to 5 over such parts, in configured order: the listed ones, newest first.
std::vector<const KeyedCandidate*> newest_keyed(const std::vector<const std::vector<KeyedCandidate>*>& parts,
                                                bool only_today, FileTime today_bound, int last_n);

// Pieces of the scan that the parallel walk shares.
bool is_image_name(const char* name, size_t len);
std::runtime_error time_read_failure_of(const std::filesystem::path::string_type& path, const std::error_code& ec);

// Called with a file's source path after its regular-file test and before
// its times are read; tests set it to remove the file in that gap. Null in
// the program.
using BeforeTimeRead = void (*)(const std::filesystem::path& file);
extern std::atomic<BeforeTimeRead> before_time_read;
// Called on the walking thread before each canonical path read of
// keyed_newest; tests set it to hold the read as a share that stops
// answering would. Null in the program.
extern std::atomic<BeforeTimeRead> before_canonical_read;

}  // namespace detail

}  // namespace orvante
