#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_record.hpp"

namespace orvante {

// A settings value taken as a whole number: an integer unchanged, a fraction
// cut toward zero, a text holding a whole decimal number read as that number.
// Anything else (and a value out of the int range) gives nothing.
std::optional<int> whole_number(const Record& value);

// The record's value for key as a whole number, or the value in DEFAULTS when
// the key is missing or the value does not read as one. The record keeps what
// the file had; only the use falls back.
int int_setting(const Record& cfg, const std::string& key);

// REFRESH_SECONDS as the seconds between two ticks: a number's whole part
// (a fraction cut toward zero) or a text holding a whole number, held to 1 ..
// MAX_REFRESH_SECONDS; the built-in value when the key is missing or its value
// is of another kind (true, null, a list, another text) or NaN.
inline constexpr int MAX_REFRESH_SECONDS = std::numeric_limits<int>::max() / 1000;  // milliseconds fit an int
int refresh_seconds(const Record& cfg);

// A THEME colour, falling back to the default colour of that member.
std::string theme_color(const Record& cfg, const std::string& name);

// WINDOW's width or height, falling back to the default.
int window_dimension(const Record& cfg, const std::string& name);

// WATCH_FOLDERS as texts; a non-array gives an empty list, non-text entries
// are passed over.
std::vector<std::string> watch_folders(const Record& cfg);

// HOLD_SECONDS as seconds: a finite number of 0 or more, a fraction allowed;
// nothing when the key is absent or holds anything else.
std::optional<double> hold_seconds(const Record& cfg);

// KEEP_VIEW: true only for the value true.
bool keep_view_setting(const Record& cfg);

// How data of more than 8 bits a sample reach the 8 bits drawn: the
// picture's own percentiles, the data type's whole range, or fixed bounds.
struct DisplayRangeSetting {
  enum class Mode { automatic, full, fixed };
  Mode mode = Mode::automatic;
  double min = 0;  // fixed only
  double max = 0;
  // "auto", "full" or "[min, max]": a rendition's name tells its range by it.
  std::string text() const;
  friend bool operator==(const DisplayRangeSetting&, const DisplayRangeSetting&) = default;
};

// DISPLAY_RANGE: "auto", "full", or a list of two finite numbers, the
// first below the second; nothing when the key is absent or holds anything
// else.
std::optional<DisplayRangeSetting> display_range_setting(const Record& cfg);

// SATURATION_LEVEL: a finite number above 0 that counts as the sensor's
// maximum; nothing when absent or anything else (the data type's maximum
// then).
std::optional<double> saturation_level(const Record& cfg);

// EXTRA_EXTENSIONS as texts; a non-array gives none, non-text entries are
// passed over.
std::vector<std::string> extra_extensions(const Record& cfg);

// PREVIEW_SCREEN: the number of the screen for the full-screen preview, a
// whole number; nothing when absent or anything else.
std::optional<int> preview_screen(const Record& cfg);

}  // namespace orvante
