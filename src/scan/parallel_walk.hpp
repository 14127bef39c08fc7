#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/file_time.hpp"
#include "scan/folder_scan.hpp"

namespace orvante::detail {

// Walks one watch folder (its text in normal form) with several listings and
// attribute reads in flight at once: on a share nearly all of a walk is
// waiting for round trips. Hands every candidate to `add` in the walk's
// order (a folder's files, then its subfolders in listing order), as one
// listing after another would find them, and throws a failure at its place
// in that order: what came before it has been handed on. POSIX only.
// When `heartbeat` is given, every listing and attribute read that returns
// stores the steady clock's time in it (nanoseconds): a walk whose heartbeat
// stops is waiting for a share that does not answer.
// `link`: the picture was reached through a symbolic link; `folder`: its
// folder's stamp, read for such pictures only.
using AddCandidate = std::function<void(const std::filesystem::path::string_type& path, FileTime mtime, bool link,
                                        const FolderStamp& folder)>;
// `seams` (tests) are told of its attribute reads.
void parallel_walk_root(const std::filesystem::path::string_type& root, const AddCandidate& add,
                        std::atomic<int64_t>* heartbeat = nullptr, const ScanSeams* seams = nullptr);
int64_t heartbeat_now();
// Stores the time in heartbeat, when given.
void beat(std::atomic<int64_t>* heartbeat);

// Largest number of listings in flight in one walk, and of attribute reads
// in flight inside one folder.
inline constexpr int kWalkThreads = 12;

// Runs work(0) .. work(count - 1) on the caller's thread and up to
// threads - 1 others, each index once; returns when all have run.
void run_spread(size_t count, int threads, const std::function<void(size_t)>& work);

}  // namespace orvante::detail
