/*
 * Builds the built-in settings as one record, with nested records for the window and the theme. It
 * is built once, on the first call, and each caller gets a reference to that same constant object,
 * so a caller copies it before changing anything.
 */
#include "settings/defaults.hpp"

#include "settings/keys.hpp"

namespace orvante {

const Record& DEFAULTS() {
  static const Record defaults = [] {
    Record window = Record::object();
    window[keys::WINDOW_WIDTH] = keys::DEFAULT_WINDOW_WIDTH;
    window[keys::WINDOW_HEIGHT] = keys::DEFAULT_WINDOW_HEIGHT;

    Record theme = Record::object();
    theme[keys::THEME_BG] = keys::DEFAULT_THEME_BG;
    theme[keys::THEME_FG] = keys::DEFAULT_THEME_FG;
    theme[keys::THEME_PANEL] = keys::DEFAULT_THEME_PANEL;
    theme[keys::THEME_ACCENT] = keys::DEFAULT_THEME_ACCENT;
    theme[keys::THEME_BORDER] = keys::DEFAULT_THEME_BORDER;

    // The nested records are built first, but their place among the top-level keys comes from the
    // assignments below, so keep those in saved-file order.
    Record d = Record::object();
    d[keys::WATCH_FOLDERS] = Record::array();
    d[keys::LAST_N] = keys::DEFAULT_LAST_N;
    d[keys::REFRESH_SECONDS] = keys::DEFAULT_REFRESH_SECONDS;
    d[keys::JPEG_QUALITY_THUMB] = keys::DEFAULT_JPEG_QUALITY_THUMB;
    d[keys::JPEG_QUALITY_PREVIEW] = keys::DEFAULT_JPEG_QUALITY_PREVIEW;
    d[keys::WINDOW] = std::move(window);
    d[keys::LEFT_WIDTH] = keys::DEFAULT_LEFT_WIDTH;
    d[keys::THEME] = std::move(theme);
    return d;
  }();
  return defaults;
}

}  // namespace orvante
