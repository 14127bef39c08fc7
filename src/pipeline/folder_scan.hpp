#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvante {

// The newest image files (BMP, JPEG, PNG by name) anywhere below the watch
// folders, newest first by modification time, each file once by canonical
// path, at most last_n of them (100 when last_n is 0 or less). A relative
// watch folder is taken relative to the current directory. Never fails: a
// failure inside one folder is logged and ends that folder's part only.
std::vector<std::filesystem::path> list_images(const std::vector<std::string>& watch_folders,
                                               bool only_today = false, int last_n = 20);

// True when the last suffix of a file name is one of the eight image spellings.
bool has_image_extension(const std::filesystem::path& name);

// A watch folder's text in normal form: separators unified, repeated
// separators, "." steps and a trailing separator removed, ".." kept.
// Throws when the text cannot name a path (on Windows, text that is not UTF-8).
std::filesystem::path normal_watch_folder(const std::string& folder);

namespace detail {

// The two walks behind list_images: `native` reads directory entries with
// POSIX calls (their type from the listing, attributes only for image names);
// `std_filesystem` uses std::filesystem alone. On Windows, whose standard
// library walk stops at about 260 characters, both name the walk on the
// system's own listing calls. Tests and the benchmark run both.
enum class ScanWalk { native, std_filesystem };
std::vector<std::filesystem::path> list_images_using(ScanWalk walk, const std::vector<std::string>& watch_folders,
                                                     bool only_today, int last_n);

// Called with a file's source path after its regular-file test and before
// its times are read; tests set it to remove the file in that gap. Null in
// the program.
using BeforeTimeRead = void (*)(const std::filesystem::path& file);
extern BeforeTimeRead before_time_read;

}  // namespace detail

}  // namespace orvante
