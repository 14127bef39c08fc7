#pragma once

#include <QFrame>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_record.hpp"

class QLabel;

namespace orvante {

// What the status line shows, gathered from the window at each update.
struct StatusInputs {
  bool following = true;                           // auto-refresh on
  std::optional<std::filesystem::path> selected;   // the picture in the preview
  std::optional<std::filesystem::path> newest;     // position 0 of the list
  std::vector<std::string> watched;                // the watch folders
  double stall_minutes = 0;                        // 0: no stall alarm
};

// A path as the user reads it, in a tooltip.
QString shown_path(const std::filesystem::path& p);
// "12 s", "5 min", "3 h", "2 d": an age in whole units, cut toward zero.
QString age_text(double seconds);
// "532 B", "12.3 KB", "4.5 MB": a file size in units of 1024.
QString file_size_text(long long bytes);
// STALL_MINUTES as minutes: a positive number; absent, 0, or anything else: 0.
double stall_minutes_setting(const Record& cfg);

// One line at the right of the footer: auto-refresh on or stopped, the
// selected picture (name, pixel size, file size; its path as the tooltip),
// the newest picture's age, kept current each second, and the watch
// folders' health (the troubled ones named, each with its reason in the
// tooltip). With a stall alarm set, a newest picture older than the alarm
// while following turns the age into a warning and asks for attention once.
class StatusLine : public QFrame {
  Q_OBJECT

 public:
  StatusLine(const QString& fg, const QString& panel, std::function<StatusInputs()> source, QWidget* parent);

  // Reads the window's state and shows it; also runs once a second.
  void refresh();

  bool stalled() const { return stalled_; }
  int alerts_raised() const { return alerts_; }

  QLabel* follow_label = nullptr;
  QLabel* picture_label = nullptr;
  QLabel* age_label = nullptr;
  QLabel* folders_label = nullptr;

 private:
  void show_picture(const std::optional<std::filesystem::path>& selected);
  std::function<StatusInputs()> source_;
  QString fg_, panel_;
  QString picture_key_;  // the picture whose facts are shown, with its time
  bool stalled_ = false;
  int alerts_ = 0;
};

}  // namespace orvante
