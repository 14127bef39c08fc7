/*
 * Tallies open spans for the process and for each thread, so the shared libvips text is cleared
 * only when the first span opens or the last one closes.
 */
#include "pipeline/library_words.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orvante {

namespace {

std::mutex spans_lock;
int spans_open = 0;  // on every thread

thread_local int depth = 0;        // this thread's open spans
thread_local size_t words_at = 0;  // where its outermost span's words start

}  // namespace

LibraryWordsSpan::LibraryWordsSpan() {
  std::lock_guard<std::mutex> hold(spans_lock);
  if (spans_open++ == 0) vips_error_clear();
  if (depth++ == 0) words_at = std::strlen(vips_error_buffer());
}

LibraryWordsSpan::~LibraryWordsSpan() {
  std::lock_guard<std::mutex> hold(spans_lock);
  --depth;
  if (--spans_open == 0) vips_error_clear();
}

std::string LibraryWordsSpan::own(const char* what) {
  std::string text(what ? what : "");
  // A text shorter than the mark gives an empty string: mark 40, length 25, 25 characters erased.
  if (depth > 0) text.erase(0, std::min(words_at, text.size()));
  return text;
}

}  // namespace orvante
