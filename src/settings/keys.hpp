#pragma once

// The settings file's keys and their built-in values, named once. DEFAULTS()
// is built from these; code that reads a setting names it from here.

namespace orvante::keys {

// The keys DEFAULTS() holds, in the order every saved file lists them.
inline constexpr const char* WATCH_FOLDERS = "WATCH_FOLDERS";
inline constexpr const char* LAST_N = "LAST_N";
inline constexpr const char* REFRESH_SECONDS = "REFRESH_SECONDS";
inline constexpr const char* JPEG_QUALITY_THUMB = "JPEG_QUALITY_THUMB";
inline constexpr const char* JPEG_QUALITY_PREVIEW = "JPEG_QUALITY_PREVIEW";
inline constexpr const char* WINDOW = "WINDOW";
inline constexpr const char* LEFT_WIDTH = "LEFT_WIDTH";
inline constexpr const char* THEME = "THEME";

// Members of WINDOW and THEME.
inline constexpr const char* WINDOW_WIDTH = "width";
inline constexpr const char* WINDOW_HEIGHT = "height";
inline constexpr const char* THEME_BG = "bg";
inline constexpr const char* THEME_FG = "fg";
inline constexpr const char* THEME_PANEL = "panel";
inline constexpr const char* THEME_ACCENT = "accent";
inline constexpr const char* THEME_BORDER = "border";

// Read when the user put them in the file; never written by us.
inline constexpr const char* THUMB_WORKERS = "THUMB_WORKERS";
inline constexpr const char* WATCH_NOTIFY = "WATCH_NOTIFY";
inline constexpr const char* STALL_MINUTES = "STALL_MINUTES";
inline constexpr const char* HOLD_SECONDS = "HOLD_SECONDS";
inline constexpr const char* KEEP_VIEW = "KEEP_VIEW";
inline constexpr const char* DISPLAY_RANGE = "DISPLAY_RANGE";
inline constexpr const char* EXTRA_EXTENSIONS = "EXTRA_EXTENSIONS";
inline constexpr const char* SATURATION_LEVEL = "SATURATION_LEVEL";
inline constexpr const char* PREVIEW_SCREEN = "PREVIEW_SCREEN";

// Built-in values.
inline constexpr int DEFAULT_LAST_N = 20;
inline constexpr int DEFAULT_REFRESH_SECONDS = 5;
inline constexpr int DEFAULT_JPEG_QUALITY_THUMB = 50;
inline constexpr int DEFAULT_JPEG_QUALITY_PREVIEW = 85;
inline constexpr int DEFAULT_WINDOW_WIDTH = 1200;
inline constexpr int DEFAULT_WINDOW_HEIGHT = 800;
inline constexpr int DEFAULT_LEFT_WIDTH = 200;
inline constexpr const char* DEFAULT_THEME_BG = "#101012";
inline constexpr const char* DEFAULT_THEME_FG = "#ffffff";
inline constexpr const char* DEFAULT_THEME_PANEL = "#1a1a1d";
inline constexpr const char* DEFAULT_THEME_ACCENT = "#2a2a2e";
inline constexpr const char* DEFAULT_THEME_BORDER = "#2f2f33";

}  // namespace orvante::keys
