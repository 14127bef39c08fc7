#include "window/list_geometry.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "settings/keys.hpp"
#include "settings/record_values.hpp"

namespace orvante {

int thumb_width_for_pane(int pane_width) {
  if (pane_width <= 140) return 200;
  return std::clamp(pane_width - 16, 120, 240);
}

std::optional<int> stored_left_width(const Record& cfg) {
  std::optional<int> width = cfg.contains(keys::LEFT_WIDTH) ? whole_number(cfg[keys::LEFT_WIDTH])
                                                            : std::optional<int>(keys::DEFAULT_LEFT_WIDTH);
  if (!width) return std::nullopt;
  return std::max(*width, 150);
}

int scroll_units(int delta) { return delta / 60; }

int scroll_unit_pixels(int visible_height) { return std::max(0, visible_height) / 10; }

int scroll_pixels(int delta, int visible_height) { return scroll_units(delta) * scroll_unit_pixels(visible_height); }

int wheel_scroll_delta(int wheel_delta) { return -(wheel_delta / 120) * 60; }

int refresh_interval_ms(const Record& cfg) {
  constexpr long long max_seconds = INT_MAX / 1000;
  auto it = cfg.find(keys::REFRESH_SECONDS);
  if (it == cfg.end())
    return static_cast<int>(std::clamp<long long>(int_setting(cfg, keys::REFRESH_SECONDS), 1, max_seconds) * 1000);
  const Record& v = *it;
  long long seconds = 1;
  if (v.is_number_unsigned()) {
    seconds = static_cast<long long>(std::min<unsigned long long>(v.get<unsigned long long>(), max_seconds));
  } else if (v.is_number_integer()) {
    seconds = v.get<long long>();
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d))
      seconds = static_cast<long long>(std::clamp<double>(d, -1.0, max_seconds));
  } else if (v.is_string()) {
    if (std::optional<int> n = whole_number(v)) seconds = *n;
  }
  return static_cast<int>(std::clamp<long long>(seconds, 1, max_seconds) * 1000);
}

}  // namespace orvante
