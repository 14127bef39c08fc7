#pragma once

// The offscreen platform's screen is 800 x 800 unless told otherwise; the
// windows under test open at their stored sizes within a screen's available
// area, so the tests and benchmarks run on a desktop-sized one.
//
// On Windows the offscreen platform reads fonts with FreeType from the
// folder QT_QPA_FONTDIR names (else one beside Qt's libraries), never from
// the system: without one it has no font at all, draws every character as a
// box as wide as the font is high, and every text and window comes out far
// wider than on a desktop. The system's own fonts folder gives it the fonts
// the windows platform would use.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

namespace orvante::test {

// Call before the QApplication exists; returns the file to remove once it does.
inline QString use_offscreen_screen(int width, int height) {
  const QString name = QString("orvante-offscreen-%1.json").arg(QCoreApplication::applicationPid());
#ifdef _WIN32
  // Qt splits the platform's arguments at colons: no drive letter may be in
  // the name, so the file lies in the working folder, named relative to it.
  const QString file = name;
#else
  const QString file = QDir::temp().filePath(name);
#endif
  QFile f(file);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    f.write(QString(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": %2,)"
                    R"( "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})")
                .arg(width)
                .arg(height)
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).toUtf8());
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
#ifdef _WIN32
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") && !qEnvironmentVariableIsEmpty("WINDIR"))
    qputenv("QT_QPA_FONTDIR", QDir(qEnvironmentVariable("WINDIR")).filePath("Fonts").toLocal8Bit());
#endif
  return file;
}

}  // namespace orvante::test
