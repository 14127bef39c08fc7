/*
 * Turns the loosely typed settings record into plain values that callers can use directly. Every
 * reader looks its key up through one helper that tolerates a missing key or a parent that is not
 * an object, then checks the type and range. Integer settings, colours and window sizes fall back
 * to the built-in defaults, while the optional settings come back empty so that the caller
 * decides. Nothing here changes the record, logs or keeps state, so a bad entry in the file is
 * passed over silently.
 */
#include "settings/record_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "settings/big_integer.hpp"
#include "settings/defaults.hpp"
#include "settings/keys.hpp"

namespace orvante {

namespace {

constexpr long long INT_LOW = std::numeric_limits<int>::min();
constexpr long long INT_HIGH = std::numeric_limits<int>::max();

// A text read the way a hand-edited file means it: blanks around the number
// and a sign are allowed, nothing else ("300", " 300 ", "+5", "-2").
std::optional<int> whole_number_in_text(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  // Cuts the blanks at both ends: for " 300 " first is 1 and the last non-blank is 3, so three
  // characters remain.
  s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
  bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  // Only one sign has been removed, so "+-5" is refused here, as are a lone "-", "3.0" and "1
  // 000".
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  long long magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  (void)end;
  // Digits beyond the long long range end here; smaller ones meet the int check below. Parsing
  // wider than int lets "-2147483648" through, whose magnitude alone would not fit an int.
  if (ec != std::errc()) return std::nullopt;
  long long value = negative ? -magnitude : magnitude;
  if (value < INT_LOW || value > INT_HIGH) return std::nullopt;
  return static_cast<int>(value);
}

const Record* member(const Record& obj, const std::string& key) {
  // A value that is not an object counts as having no members, so lookups can be chained without
  // checks. The pointer refers into obj and lasts only as long as that record stays unchanged.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::optional<int> whole_number(const Record& value) {
  switch (value.type()) {
    case Record::value_t::number_integer: {
      auto i = value.get<Record::number_integer_t>();
      if (i < INT_LOW || i > INT_HIGH) return std::nullopt;
      return static_cast<int>(i);
    }
    case Record::value_t::number_unsigned: {
      auto u = value.get<Record::number_unsigned_t>();
      // Compared as unsigned, so a huge value cannot turn negative in a conversion and slip
      // through.
      if (u > static_cast<Record::number_unsigned_t>(INT_HIGH)) return std::nullopt;
      return static_cast<int>(u);
    }
    case Record::value_t::number_float: {
      // The fraction is dropped towards zero before the range check: 2.9 gives 2, -0.5 gives 0,
      // and 2147483647.9 still fits. The check must precede the cast, which is undefined for a
      // value outside int.
      double d = std::trunc(value.get<double>());
      // NaN fails both comparisons.
      if (!(d >= static_cast<double>(INT_LOW) && d <= static_cast<double>(INT_HIGH))) return std::nullopt;
      return static_cast<int>(d);
    }
    case Record::value_t::string:
      return whole_number_in_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

int int_setting(const Record& cfg, const std::string& key) {
  // A value that is present but does not convert is treated like a missing one and gives way to
  // the default. The final 0 is reached only for a key without a usable default.
  if (const Record* v = member(cfg, key))
    if (std::optional<int> n = whole_number(*v)) return *n;
  if (const Record* d = member(DEFAULTS(), key))
    if (std::optional<int> n = whole_number(*d)) return *n;
  return 0;
}

// Out-of-range numbers are clamped to the nearest limit instead of being replaced by the default:
// 0 gives 1 and 1e300 gives the maximum. NaN and unusable values keep the default.
int refresh_seconds(const Record& cfg) {
  double seconds = keys::DEFAULT_REFRESH_SECONDS;
  if (const Record* v = member(cfg, keys::REFRESH_SECONDS)) {
    if (v->is_number()) {
      if (double d = v->get<double>(); !std::isnan(d)) seconds = std::trunc(d);
    } else if (std::optional<std::string> digits = big_integer_text(*v)) {
      // A big integer lies outside 64 bits, so its sign alone tells which limit it would be
      // clamped to.
      seconds = (*digits)[0] == '-' ? 1 : MAX_REFRESH_SECONDS;
    } else if (std::optional<int> n = whole_number(*v)) {
      seconds = *n;
    }
  }
  // Clamping happens while the value is still a double, so infinity is cut to the maximum before
  // the cast to int.
  return static_cast<int>(std::clamp(seconds, 1.0, double{MAX_REFRESH_SECONDS}));
}

std::string theme_color(const Record& cfg, const std::string& name) {
  if (const Record* theme = member(cfg, keys::THEME))
    if (const Record* c = member(*theme, name); c && c->is_string()) return c->get<std::string>();
  // Indexing the constant defaults directly relies on THEME always being present there; only the
  // name inside it may be unknown, which gives an empty string.
  if (const Record* c = member(DEFAULTS()[keys::THEME], name); c && c->is_string()) return c->get<std::string>();
  return {};
}

int window_dimension(const Record& cfg, const std::string& name) {
  if (const Record* window = member(cfg, keys::WINDOW))
    if (const Record* v = member(*window, name))
      if (std::optional<int> n = whole_number(*v)) return *n;
  if (const Record* v = member(DEFAULTS()[keys::WINDOW], name))
    if (std::optional<int> n = whole_number(*v)) return *n;
  return 0;
}

namespace {

// A key's list of texts: none for a non-array, non-text entries passed over.
std::vector<std::string> texts_of(const Record& cfg, const char* key) {
  std::vector<std::string> texts;
  const Record* list = member(cfg, key);
  if (!list || !list->is_array()) return texts;
  // Order and duplicates are kept: ["a", 5, "a"] gives "a" twice.
  for (const Record& entry : *list)
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  return texts;
}

}  // namespace

std::vector<std::string> watch_folders(const Record& cfg) { return texts_of(cfg, keys::WATCH_FOLDERS); }

std::optional<double> hold_seconds(const Record& cfg) {
  const Record* v = member(cfg, keys::HOLD_SECONDS);
  if (!v || !v->is_number()) return std::nullopt;
  const double s = v->get<double>();
  // Zero is a valid setting here and differs from an empty result.
  if (!std::isfinite(s) || s < 0) return std::nullopt;
  return s;
}

bool keep_view_setting(const Record& cfg) {
  const Record* v = member(cfg, keys::KEEP_VIEW);
  // Only a real JSON true counts; 1 and "true" give false.
  return v && v->is_boolean() && v->get<bool>();
}

std::string DisplayRangeSetting::text() const {
  switch (mode) {
    case Mode::automatic:
      return "auto";
    case Mode::full:
      return "full";
    case Mode::fixed:
      break;
  }
  // Shortest round-trip form: two ranges that differ anywhere differ here.
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%.17g, %.17g]", min, max);
  return buf;
}

std::optional<DisplayRangeSetting> display_range_setting(const Record& cfg) {
  const Record* v = member(cfg, keys::DISPLAY_RANGE);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    if (text == "auto") return DisplayRangeSetting{DisplayRangeSetting::Mode::automatic};
    if (text == "full") return DisplayRangeSetting{DisplayRangeSetting::Mode::full};
    return std::nullopt;
  }
  if (!v->is_array() || v->size() != 2 || !(*v)[0].is_number() || !(*v)[1].is_number()) return std::nullopt;
  const double lo = (*v)[0].get<double>(), hi = (*v)[1].get<double>();
  // The ends must be finite and strictly ascending, so [10, 10] and [20, 10] are both refused
  // rather than swapped.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return std::nullopt;
  return DisplayRangeSetting{DisplayRangeSetting::Mode::fixed, lo, hi};
}

std::vector<std::string> extra_extensions(const Record& cfg) { return texts_of(cfg, keys::EXTRA_EXTENSIONS); }

std::optional<double> saturation_level(const Record& cfg) {
  const Record* v = member(cfg, keys::SATURATION_LEVEL);
  if (!v || !v->is_number()) return std::nullopt;
  const double level = v->get<double>();
  // Zero is refused here, unlike in hold_seconds.
  if (!std::isfinite(level) || level <= 0) return std::nullopt;
  return level;
}

std::optional<int> preview_screen(const Record& cfg) {
  const Record* v = member(cfg, keys::PREVIEW_SCREEN);
  // Text is turned away first, because whole_number would accept "1"; a number such as 1.9 still
  // becomes 1.
  if (!v || !v->is_number()) return std::nullopt;
  return whole_number(*v);
}

}  // namespace orvante
