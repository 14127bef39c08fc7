#include "settings/defaults.hpp"

namespace orvante {

const Record& DEFAULTS() {
  static const Record defaults = [] {
    Record window = Record::object();
    window["width"] = 1200;
    window["height"] = 800;

    Record theme = Record::object();
    theme["bg"] = "#101012";
    theme["fg"] = "#ffffff";
    theme["panel"] = "#1a1a1d";
    theme["accent"] = "#2a2a2e";
    theme["border"] = "#2f2f33";

    Record d = Record::object();
    d["WATCH_FOLDERS"] = Record::array();
    d["LAST_N"] = 20;
    d["REFRESH_SECONDS"] = 5;
    d["JPEG_QUALITY_THUMB"] = 50;
    d["JPEG_QUALITY_PREVIEW"] = 85;
    d["WINDOW"] = std::move(window);
    d["LEFT_WIDTH"] = 200;
    d["THEME"] = std::move(theme);
    return d;
  }();
  return defaults;
}

}  // namespace orvante
