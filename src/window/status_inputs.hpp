#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_time.hpp"
#include "settings/settings_record.hpp"

namespace orvante {

// What the status line shows, gathered from the controller and the panes at each update.
struct StatusInputs {
  bool following = true;                          // auto-refresh on
  std::optional<std::filesystem::path> selected;  // the picture in the preview
  std::optional<FileTime> newest_modified;        // position 0 of the list, as the scan read it
  bool have_newest = false;                       // the list has a position 0
  std::vector<std::string> watched;               // the watch folders
  double stall_minutes = 0;                       // 0: no stall alarm
  std::optional<QString> selected_failure;        // why the selected picture cannot be shown
  std::optional<double> hold_seconds_left;        // the following held for this much longer
  int held_new = 0;                               // pictures come during the hold
  std::optional<int> new_since_stop;              // pictures come since auto-refresh stopped
  bool view_kept = false;                         // a new selection keeps the zoom and the centre
  std::optional<QString> range;                   // the display range the shown picture went through
  int page = 0;                                   // the page shown of a picture of several, from 0
};

// STALL_MINUTES as minutes: a positive number; absent, 0, or anything else: 0.
double stall_minutes_setting(const Record& cfg);

}  // namespace orvante
