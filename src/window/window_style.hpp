#pragma once

#include <QString>

namespace orvante {

// Style rules scoped to one widget by object name, so that the themed colours
// never leak into children such as the platform-themed buttons.
inline QString style_rule(const char* name, const QString& background) {
  return QString("#%1 { background: %2; }").arg(name, background);
}

// A frame with a 1-pixel highlight ring in `border` and no border of its own.
inline QString framed_rule(const char* name, const QString& background, const QString& border) {
  return QString("#%1 { background: %2; border: 1px solid %3; }").arg(name, background, border);
}

inline QString label_rule(const char* name, const QString& foreground, const QString& background) {
  return QString("#%1 { color: %2; background: %3; }").arg(name, foreground, background);
}

}  // namespace orvante
