/*
 * Works out the list pane's widths, scroll distances and refresh interval from plain numbers and
 * the settings record, keeping no state.
 */
#include "window/list_geometry.hpp"

#include <algorithm>

#include "settings/keys.hpp"
#include "settings/record_values.hpp"

namespace orvante {

int thumb_width_for_pane(int pane_width) {
  if (pane_width <= 140) return 200;
  // A pane of 200 gives 184, and from 256 up the result stays at 240.
  return std::clamp(pane_width - 16, 120, 240);
}

std::optional<int> stored_left_width(const Record& cfg) {
  std::optional<int> width = cfg.contains(keys::LEFT_WIDTH) ? whole_number(cfg[keys::LEFT_WIDTH])
                                                            : std::optional<int>(keys::DEFAULT_LEFT_WIDTH);
  if (!width) return std::nullopt;
  return std::max(*width, 150);
}

int scroll_units(int delta) { return delta / 60; }

// Below a height of 10 the unit is 0, so no delta scrolls.
int scroll_unit_pixels(int visible_height) { return std::max(0, visible_height) / 10; }

int scroll_pixels(int delta, int visible_height) { return scroll_units(delta) * scroll_unit_pixels(visible_height); }

// Dividing first drops the part of a notch: 200 gives -60, which scroll_units turns into -1.
int wheel_scroll_delta(int wheel_delta) { return -(wheel_delta / 120) * 60; }

int refresh_interval_ms(const Record& cfg) { return refresh_seconds(cfg) * 1000; }

}  // namespace orvante
