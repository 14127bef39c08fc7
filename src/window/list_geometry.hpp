#pragma once

#include <optional>

#include "settings/settings_record.hpp"

namespace orvante {

// Width of the thumbnails to request for a left pane w pixels wide: 200 up to
// 140 (a pane not yet laid out included), else w - 16 held to 120 .. 240.
int thumb_width_for_pane(int pane_width);

// The left pane's width that the sash placement asks for: LEFT_WIDTH as a
// whole number (200 when the record has none), at least the pane's minimum
// of 150; nothing when the stored value is no whole number (the sash then
// stays where the toolkit put it).
std::optional<int> stored_left_width(const Record& cfg);

// scroll_thumbs' delta counts sixtieths of a unit; whole units only, cut
// toward zero.
int scroll_units(int delta);

// One unit is a tenth of the visible height, in whole pixels.
int scroll_unit_pixels(int visible_height);

// The pixels that scroll_thumbs(delta) moves a list of that visible height.
int scroll_pixels(int delta, int visible_height);

// The scroll_thumbs delta for a wheel delta: -trunc(delta / 120) * 60, so a
// notch up (+120) scrolls one unit up and anything under 120 nothing.
int wheel_scroll_delta(int wheel_delta);

// The refresh interval in milliseconds: refresh_seconds, the seconds the
// settings dialog shows too.
int refresh_interval_ms(const Record& cfg);

}  // namespace orvante
