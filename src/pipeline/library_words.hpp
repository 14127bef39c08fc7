#pragma once

#include <string>

namespace orvante {

// libvips keeps one error text for the whole process: every failure appends
// its words to it, and a clear drops whatever other workers' failures are
// saying at that moment. A span marks where the words of one piece of work
// start; the text is cleared only when no span is open anywhere, so a
// failure inside a span reads its own words, never a part of them.
class LibraryWordsSpan {
 public:
  LibraryWordsSpan();
  ~LibraryWordsSpan();
  LibraryWordsSpan(const LibraryWordsSpan&) = delete;
  LibraryWordsSpan& operator=(const LibraryWordsSpan&) = delete;

  // What a failure's text (vips::VError::what()) holds from the start of
  // this thread's outermost open span; the whole text outside any span.
  // Words another worker added since that start are in it too: when both
  // failed on one file, they are the same words, which one_line says once.
  static std::string own(const char* what);
};

}  // namespace orvante
