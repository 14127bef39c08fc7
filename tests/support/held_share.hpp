#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "scan/folder_scan.hpp"
#include "scan/scan_runner.hpp"
#include "support/seam_hold.hpp"

namespace orvante::test {

// Holds the walks of every folder whose name ends in "held" until released,
// as a share that stops answering holds the thread that asks it.
struct HeldShare : SeamHold<std::string> {
  HeldShare()
      : SeamHold([](const std::string& folder) {
          return folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "held") == 0;
        }) {}
};

// Holds the canonical path reads of every folder named "held" and of the
// files in it, as a share that stops answering after its listing holds its walk.
struct HeldCanonical : SeamHold<std::filesystem::path> {
  HeldCanonical()
      : SeamHold([](const std::filesystem::path& path) {
          return path.filename() == "held" || path.parent_path().filename() == "held";
        }) {}
};

// Holds the attribute read of every picture named "slow.jpg", in the middle
// of its folder's walk.
struct HeldTimeRead : SeamHold<std::filesystem::path> {
  HeldTimeRead() : SeamHold([](const std::filesystem::path& file) { return file.filename() == "slow.jpg"; }) {}
};

// Holds every rendition of a source named "h.jpg" after its decoding and
// before its writing, as a share that stops answering holds the worker
// (given to ImageLoader::set_before_rendition_write).
struct HeldRendition : SeamHold<std::filesystem::path> {
  HeldRendition() : SeamHold([](const std::filesystem::path& src) { return src.filename() == "h.jpg"; }) {}
};

}  // namespace orvante::test
