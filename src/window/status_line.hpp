#pragma once

#include <QFrame>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_time.hpp"
#include "base/size_pair.hpp"
#include "base/work_seams.hpp"
#include "settings/settings_record.hpp"
#include "window/status_inputs.hpp"

class QFontMetrics;
class QLabel;

namespace orvante {

class UiInbox;

// The following's part of the line: "auto-refresh on" or "auto-refresh
// stopped", then the hold with its time left (whole seconds, rounded up)
// and the pictures come meanwhile, the count since the stop, the kept view.
QString follow_text(const StatusInputs& in);

// What the status line shows of a picture file, read off the UI thread: a
// file on a share that stopped answering holds its reader for as long.
struct PictureFacts {
  std::optional<FileTime> modified;
  std::optional<SizePair> pixels;
  std::optional<long long> bytes;
  long long pages = 1;
};
PictureFacts read_picture_facts(const std::filesystem::path& file);

// A path as the user reads it, in a tooltip.
QString shown_path(const std::filesystem::path& p);
// "12 s", "5 min", "3 h", "2 d": an age in whole units, cut toward zero.
QString age_text(double seconds);
// "532 B", "12.3 KB", "4.5 MB": a file size in units of 1024.
QString file_size_text(long long bytes);

// `name` followed by `rest` within `width` pixels of `metrics`: whole when it
// fits, else the name shortened in its middle, its extension and `rest`
// kept; only where not even those fit is the whole shortened at its end.
QString elide_file_name(const QString& name, const QString& rest, const QFontMetrics& metrics, int width);

// What the preview says on a first start, in the picture's place.
QString first_start_hint();

// One line at the right of the footer: auto-refresh on or stopped, the
// selected picture (name, pixel size, file size; its path as the tooltip),
// the newest picture's age, kept current each second, and the watch
// folders' health (the troubled ones named, each with its reason in the
// tooltip). With a stall alarm set, a newest picture older than the alarm
// while following turns the age into a warning and asks for attention once.
class StatusLine : public QFrame {
  Q_OBJECT

 public:
  // The pages of the picture named, once its facts are read; 1 until then.
  long long pages() const { return pages_; }
  StatusLine(const QString& fg, const QString& panel, std::function<StatusInputs()> source, QWidget* parent);
  ~StatusLine() override;

  // Reads the window's state and shows it; also runs once a second.
  void refresh();
  // The pixel values under the pointer; empty: the part is hidden.
  void set_readout(const QString& text);

  bool stalled() const { return stalled_; }
  int alerts_raised() const { return alerts_; }
  // Told on the reading thread before a picture's facts are read: a test's
  // seam to hold the read as a share that stops answering would. Taken by
  // the reads asked for after it is set.
  using BeforeFacts = std::function<void(const std::filesystem::path& file)>;
  void set_before_facts(BeforeFacts seam) { before_facts_ = std::move(seam); }
  // Told of each read of facts, from its request until its thread is done
  // with it: nothing waits for them, but a test that outlives its window
  // may. Taken by the reads asked for after it is set.
  void set_read_work(WorkSeams seams) { read_work_ = std::move(seams); }

  QLabel* follow_label = nullptr;
  QLabel* picture_label = nullptr;
  QLabel* readout_label = nullptr;
  QLabel* age_label = nullptr;
  QLabel* folders_label = nullptr;

 private:
  void show_picture(const std::optional<std::filesystem::path>& selected);
  void request_facts(const std::filesystem::path& file);
  void take_facts(int generation, const std::filesystem::path& file, const PictureFacts& facts);
  // The picture's part of the line from its name, facts and failure.
  void show_picture_line();
  std::function<StatusInputs()> source_;
  BeforeFacts before_facts_;
  WorkSeams read_work_;
  QString fg_, panel_;
  std::optional<std::filesystem::path> shown_;  // the picture named in the line
  QString picture_key_;                         // the picture whose facts are shown, with its time; empty: none yet
  long long pages_ = 1;                         // of the picture shown, once read
  int page_ = 0;
  QString facts_text_;                          // " · 120 × 80 · 12.3 KB" of the picture shown
  std::optional<QString> failure_;              // why the picture shown cannot be shown
  int generation_ = 0;                          // moves on with each change of the named picture
  std::vector<std::filesystem::path> reading_;  // files whose read is under way (UI thread only)
  UiInbox* inbox_ = nullptr;
  bool stalled_ = false;
  int alerts_ = 0;
};

}  // namespace orvante
