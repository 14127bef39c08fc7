#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "pipeline/rendition.hpp"
#include "scan/scan_runner.hpp"
#include "support/hook_hold.hpp"

namespace orvante::test {

// Holds the walks of every folder whose name ends in "held" until released,
// as a share that stops answering holds the thread that asks it.
struct HeldShare : HookHold<detail::before_folder_walk, HeldShare> {
  static bool holds(const std::string& folder) {
    return folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "held") == 0;
  }
  static inline std::atomic<int>& walks = caught;
};

// Holds every rendition of a source named "h.jpg" after its decoding and
// before its writing, as a share that stops answering holds the worker.
struct HeldRendition : HookHold<detail::before_rendition_write, HeldRendition> {
  static bool holds(const std::filesystem::path& src) { return src.filename() == "h.jpg"; }
};

}  // namespace orvante::test
