#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvante::test {

// A w x h picture of one colour with a darker band across its upper half,
// so that orientation and placement can be told from the pixels.
inline QImage test_picture(int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(colour);
  QPainter p(&img);
  p.fillRect(0, 0, w, h / 4, colour.darker(300));
  return img;
}

// Writes a picture in the format its extension names (jpg, png, bmp), through
// a temporary name and a rename, as an instrument's atomic save would.
inline void save_picture(const std::filesystem::path& path, const QImage& img, int quality = 90) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path tmp = path;
  tmp += ".part";
  std::string ext = path.extension().string();
  const char* format = (ext == ".png" || ext == ".PNG") ? "PNG" : (ext == ".bmp" || ext == ".BMP") ? "BMP" : "JPEG";
  if (!img.save(QString::fromStdString(tmp.string()), format, quality)) std::abort();
  std::filesystem::rename(tmp, path);
}

inline void write_jpeg(const std::filesystem::path& path, int w, int h, QColor colour = Qt::red) {
  save_picture(path, test_picture(w, h, colour));
}

// Sets a file's modification time to `seconds` after its current one.
inline void shift_mtime(const std::filesystem::path& path, int seconds) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  std::filesystem::last_write_time(path, t + std::chrono::seconds(seconds), ec);
}

}  // namespace orvante::test
