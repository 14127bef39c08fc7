/*
 * Once a second, or when the owner calls it, a refresh takes a snapshot from the source callback
 * and turns it into label texts. The selected picture's size, time and page count need file
 * access, so a pool thread reads them and posts them back through the inbox to the UI thread. A
 * generation number tells a current result from one read for an earlier choice, and a list of
 * pending files keeps reads from piling up. The free functions turn paths, ages, sizes and the
 * following's state into text and touch no widget.
 */
#include "window/status_line.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "base/io_pool.hpp"
#include "base/utf8.hpp"
#include "scan/folder_health.hpp"
#include "scan/picture_header.hpp"
#include "settings/keys.hpp"
#include "settings/record_values.hpp"
#include "shell/shell_layer.hpp"
#include "window/ui_inbox.hpp"

namespace orvante {

namespace fs = std::filesystem;

namespace {

// The theme has no colour for it: amber reads on dark and light panels.
const char* const WARNING_COLOUR = "#ffb000";

// A double cannot hold present-day seconds down to the nanosecond, which is fine for an age; where
// two times are compared for equality, time_text keeps the exact digits.
double seconds_of(const FileTime& t) { return double(t.seconds) + double(t.nanoseconds) / 1e9; }

// The nanoseconds are padded to nine digits, so 5 s and 7 ns give "5.000000007". An unknown time
// gives an empty text.
QString time_text(const std::optional<FileTime>& t) {
  return t ? QString("%1.%2").arg(t->seconds).arg(t->nanoseconds, 9, 10, QChar('0')) : QString();
}

// Wall-clock time, because it is compared with file modification times; the folder health uses the
// steady clock instead.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

QString verdict_word(const FolderNote& note) {
  switch (note.verdict) {
    case FolderVerdict::slow:
      return "slow";
    case FolderVerdict::not_answering:
      return "not answering";
    case FolderVerdict::unwatched:
      return "not watched";
    case FolderVerdict::partly_watched:
      return "partly watched";
    case FolderVerdict::unreadable:
      return QString::fromStdString(note.reason.substr(note.reason.find(": ") + 2));
    case FolderVerdict::well:
      break;
  }
  return "well";
}

// A trailing separator leaves the last component empty, so the loop steps to the parent:
// "/data/in/" becomes "/data/in" and yields "in". A root is its own parent, which ends the loop,
// and as it has no name the folder's full text is returned.
QString folder_name(const std::string& folder) {
  fs::path p = path_from_utf8(folder);
  while (!p.empty() && p.filename().empty() && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  QString name = shown_path(p.filename());
  return name.isEmpty() ? QString::fromStdString(folder) : name;
}

// A one-line label of a file name and what follows it that shortens the
// name in its middle to its width, keeping the extension and what follows.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return QLabel::sizeHint(); }

  void set_parts(const QString& name, const QString& rest) {
    name_ = name;
    rest_ = rest;
    setText(name + rest);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    // A text set through plain setText, such as "no picture selected", no longer equals the stored
    // parts, so it is shortened as a whole instead of as a file name.
    const QString shown = name_ + rest_ == text() ? elide_file_name(name_, rest_, fontMetrics(), r.width())
                                                  : fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, shown);
  }

 private:
  QString name_, rest_;
};

// Valid for picture_label alone, which the constructor makes as an ElidedLabel; the public member
// is a plain QLabel pointer, and no check is made here.
ElidedLabel* elided(QLabel* label) { return static_cast<ElidedLabel*>(label); }

}  // namespace

QString elide_file_name(const QString& name, const QString& rest, const QFontMetrics& metrics, int width) {
  QString whole = name + rest;
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  const qsizetype dot = name.lastIndexOf('.');
  // A dot in first place starts a hidden file's name, not an extension, so ".profile" is all stem.
  // Of "a.tar.gz" the extension is ".gz".
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  const QString stem = name.left(name.size() - ext.size());
  const QString ellipsis = QStringLiteral("\u2026");
  // What the stem may take: with a width of 200 and 120 pixels for the extension and the rest, 80
  // remain. This goes negative when those two alone are too wide, which the next test also
  // catches.
  const int room = width - metrics.horizontalAdvance(ext + rest);
  // No room for the name: it stays whole where it can and what follows
  // gives way at its end (a long failure's reason).
  if (room < metrics.horizontalAdvance(ellipsis + ellipsis)) return metrics.elidedText(whole, Qt::ElideRight, width);
  return metrics.elidedText(stem, Qt::ElideMiddle, room) + ext + rest;
}

QString follow_text(const StatusInputs& in) {
  const QString dot = QStringLiteral(" \u00b7 ");
  QString text = in.following ? "auto-refresh on" : "auto-refresh stopped";
  if (in.following && in.hold_seconds_left) {
    // Rounded up and held at 1 or more, so a hold with 0.2 s left reads "1 s" and not "0 s". From
    // a minute on age_text cuts again: 61.2 becomes 62, shown as "1 min".
    const double left = std::max(1.0, std::ceil(*in.hold_seconds_left));
    text += dot + QString("holding, %1 more").arg(age_text(left));
    text += dot + QString("%1 new").arg(in.held_new);
  }
  if (!in.following && in.new_since_stop) text += dot + QString("%1 new since the stop").arg(*in.new_since_stop);
  if (in.view_kept) text += dot + "view kept";
  if (in.range) text += dot + *in.range;
  return text;
}

QString first_start_hint() {
  return QStringLiteral(
      "No watch folders yet.\n\n"
      "To follow one: Settings \u2192 Add\u2026, choose the folder, then Save.\n"
      "Its newest pictures then show here.");
}

PictureFacts read_picture_facts(const fs::path& file) {
  PictureFacts facts;
  std::error_code ec;
  // The time is read before the rest. If the file is rewritten in between, the facts carry the
  // older time, and the next second's read finds a newer one and replaces them.
  facts.modified = modification_time(file, ec);
  facts.pixels = picture_pixel_size(file);
  facts.pages = picture_page_count(file).value_or(1);
  ec.clear();
  const auto bytes = fs::file_size(file, ec);
  // Left empty on failure, so the line omits the size. The facts are independent: one that cannot
  // be read does not hide the others.
  if (!ec) facts.bytes = static_cast<long long>(bytes);
  return facts;
}

QString shown_path(const fs::path& p) { return QString::fromStdString(utf8_path(p)); }

QString age_text(double seconds) {
  // A file time ahead of the clock gives a negative age, which shows as "0 s". Units are cut, not
  // rounded: 3599 gives "59 min" and 90000 gives "1 d".
  const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
  if (s < 60) return QString("%1 s").arg(s);
  if (s < 3600) return QString("%1 min").arg(s / 60);
  if (s < 86400) return QString("%1 h").arg(s / 3600);
  return QString("%1 d").arg(s / 86400);
}

QString file_size_text(long long bytes) {
  if (bytes < 1024) return QString("%1 B").arg(bytes);
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = double(bytes);
  // The early return leaves 1024 bytes or more, so the loop runs at least once and the index is
  // valid: 1536 becomes 1.5 with index 0, "1.5 KB". The bound of 3 keeps larger sizes in TB.
  int u = -1;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  return QString("%1 %2").arg(v, 0, 'f', 1).arg(units[u]);
}

double stall_minutes_setting(const Record& cfg) {
  auto it = cfg.find(keys::STALL_MINUTES);
  // A number written as text counts as absent. The finite test below also turns infinity and NaN
  // into 0, which means no alarm.
  if (it == cfg.end() || !it->is_number()) return 0;
  const double m = it->get<double>();
  return std::isfinite(m) && m > 0 ? m : 0;
}

StatusLine::StatusLine(const QString& fg, const QString& panel, std::function<StatusInputs()> source, QWidget* parent)
    : QFrame(parent), source_(std::move(source)), fg_(fg), panel_(panel) {
  setObjectName("status_line");
  // The tooltips in the same colours: they take the rules of the widget
  // they belong to, and the platform's pale yellow does not carry amber.
  setStyleSheet(QString("#status_line { background: %2; border: none; }"
                        "#status_line QLabel { color: %1; background: %2; border: none; }"
                        "QToolTip { color: %1; background: %2; border: 1px solid %1; padding: 2px; }")
                    .arg(fg, panel));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto make = [&](QLabel* l, const char* name) {
    l->setObjectName(name);
    // File names and failure reasons are shown literally, even where they look like markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(false);
    row->addWidget(l);
    return l;
  };
  follow_label = make(new QLabel(this), "status_follow");
  // One line: where the footer is short of room, the picture's name gives way
  // (shortened in its middle), never the state, the age or the folders.
  picture_label = make(new ElidedLabel(this), "status_picture");
  picture_label->setMinimumWidth(1);
  // With its size hint ignored and a minimum of 1 pixel, a long name cannot widen the footer; the
  // stretch factor then hands this label the spare width.
  picture_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->setStretchFactor(picture_label, 1);
  readout_label = make(new QLabel(this), "status_readout");
  readout_label->hide();
  age_label = make(new QLabel(this), "status_age");
  folders_label = make(new QLabel(this), "status_folders");

  inbox_ = new UiInbox(this);

  // The first tick comes after a second and nothing is refreshed here, so until then the labels
  // stay empty unless the owner calls refresh.
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] { refresh(); });
  timer->start();
}

StatusLine::~StatusLine() {
  // A read still under way, caught perhaps in a share that stopped
  // answering, is not waited for: its result goes nowhere.
  inbox_->close();
}

void StatusLine::show_picture(const std::optional<fs::path>& selected) {
  if (!selected) {
    // Moves on just when a picture was named, so that a read still under way for it is dropped on
    // arrival.
    if (shown_) ++generation_;
    shown_.reset();
    picture_key_.clear();
    facts_text_.clear();
    failure_.reset();
    picture_label->setText("no picture selected");
    picture_label->setToolTip(QString());
    return;
  }
  if (shown_ != selected) {
    // The name needs no file access; the sizes follow once read.
    ++generation_;
    shown_ = selected;
    picture_key_.clear();
    facts_text_.clear();
    pages_ = 1;
    show_picture_line();
  }
  // Also asked for when the choice is unchanged, so each refresh looks at the file again and a
  // rewritten picture gets its new facts.
  request_facts(*selected);
}

void StatusLine::show_picture_line() {
  if (!shown_) return;
  QString rest = facts_text_;
  if (pages_ > 1) rest += QString(" \u00b7 page %1 / %2").arg(page_ + 1).arg(pages_);
  QString tip = shown_path(*shown_);
  if (failure_) {
    rest += QStringLiteral(" \u00b7 cannot be shown: ") + *failure_;
    tip += QChar('\n') + *failure_;
  }
  elided(picture_label)->set_parts(shown_path(shown_->filename()), rest);
  picture_label->setToolTip(tip);
}

void StatusLine::request_facts(const fs::path& file) {
  // One read per file at a time: a file on a hung share ties up one thread,
  // however many seconds tick by while it hangs.
  if (std::find(reading_.begin(), reading_.end(), file) != reading_.end()) return;
  reading_.push_back(file);
  // Told before the work is handed over, so that the end of a quick read cannot be reported ahead
  // of its request.
  read_work_.tell_handed();
  // The thread works on copies of the file, generation and seams. The raw pointer to this line is
  // used inside the posted call alone, which runs on the UI thread and goes nowhere once the
  // destructor has closed the inbox.
  io_pool::run([shared = inbox_->shared(), line = this, generation = generation_, file, before = before_facts_,
                work = read_work_] {
    if (before) before(file);
    PictureFacts facts = read_picture_facts(file);
    UiInbox::post(shared, [line, generation, file, facts] { line->take_facts(generation, file, facts); });
    work.tell_ended();
  });
}

void StatusLine::take_facts(int generation, const fs::path& file, const PictureFacts& facts) {
  // Must come before the generation test: request_facts returns at once for a file still in the
  // list, so the renewed read below would never start.
  reading_.erase(std::remove(reading_.begin(), reading_.end(), file), reading_.end());
  if (generation != generation_) {
    // Read for an earlier choice: the same file chosen again is read anew.
    if (shown_ == file) request_facts(file);
    return;
  }
  // Path and time together name what is shown. Even with no time the key is not empty, so it
  // differs from the cleared key and the first result is taken.
  const QString key = shown_path(file) + QChar('\n') + time_text(facts.modified);
  if (key == picture_key_) return;  // its facts are shown already
  picture_key_ = key;
  QStringList parts;
  if (facts.pixels) parts << QString("%1 \u00d7 %2").arg(facts.pixels->w).arg(facts.pixels->h);
  if (facts.bytes) parts << file_size_text(*facts.bytes);
  pages_ = facts.pages;
  facts_text_.clear();
  for (const QString& part : parts) facts_text_ += QStringLiteral(" \u00b7 ") + part;
  show_picture_line();
}

void StatusLine::set_readout(const QString& text) {
  // The label starts hidden and empty, so an empty text at the start ends here and leaves it
  // hidden.
  if (text == readout_label->text()) return;
  readout_label->setText(text);
  readout_label->setVisible(!text.isEmpty());
}

void StatusLine::refresh() {
  const StatusInputs in = source_();
  follow_label->setText(follow_text(in));
  show_picture(in.selected);
  // Follows show_picture, so the new page number is applied to the picture now named. Pages count
  // from 0 in the inputs and from 1 in the line.
  if (in.page != page_) {
    page_ = in.page;
    show_picture_line();
  }
  // Choosing another picture does not clear the earlier failure; this comparison replaces it
  // within the same refresh.
  if (in.selected && in.selected_failure != failure_) {
    failure_ = in.selected_failure;
    show_picture_line();
  }

  // The newest picture's time as its scan read it: no file access here.
  std::optional<double> newest =
      in.have_newest && in.newest_modified ? std::optional<double>(seconds_of(*in.newest_modified)) : std::nullopt;
  const double age = newest ? now_seconds() - *newest : 0;
  // An alarm of 5 minutes trips at an age of 300 s. With following stopped or no known time there
  // is no stall.
  const bool stall = in.following && in.stall_minutes > 0 && newest && age >= in.stall_minutes * 60.0;
  if (!newest)
    age_label->setText("no pictures");
  else if (stall)
    age_label->setText(QString("no new picture for %1").arg(age_text(age)));
  else
    age_label->setText(QString("newest %1 ago").arg(age_text(age)));
  // Acts on the change alone, so a lasting stall alerts once. A newer picture or stopped following
  // clears the state, and a later stall alerts again.
  if (stall != stalled_) {
    stalled_ = stall;
    age_label->setStyleSheet(stall ? QString("color: %1;").arg(WARNING_COLOUR) : QString());
    if (stall) {
      ++alerts_;
      QApplication::alert(window());
    }
  }

  const std::vector<FolderNote> troubles = folder_troubles(folder_health_board(), in.watched, steady_seconds());
  if (troubles.empty()) {
    folders_label->setText(in.watched.empty() ? "no watch folders" : "folders well");
    folders_label->setToolTip(QString());
  } else {
    QStringList names, tips;
    for (const FolderNote& note : troubles) {
      names << QString("%1 %2").arg(folder_name(note.folder), verdict_word(note));
      tips << QString::fromStdString(note.folder + ": " + note.reason);
    }
    folders_label->setText("folders: " + names.join(", "));
    folders_label->setToolTip(tips.join('\n'));
  }
  // The selector confines amber to the label itself; a bare colour rule would reach its tooltip
  // too.
  folders_label->setStyleSheet(troubles.empty() ? QString()
                                                : QString("#status_folders { color: %1; }").arg(WARNING_COLOUR));
}

}  // namespace orvante
