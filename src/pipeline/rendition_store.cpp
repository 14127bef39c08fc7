/*
 * Tracks rendition files in order of last use and deletes the oldest removable ones when trim
 * finds too many bytes. order_ owns the entries, while index_, newest_ and bytes_ describe the
 * same entries and change with it under lock_. Pins are counted apart from the entries, so a path
 * can be pinned before used has recorded it. trim copies the listed pointer before taking lock_,
 * so the two locks are never held together.
 */
#include "pipeline/rendition_store.hpp"

#include <system_error>
#include <utility>

#include "base/utf8.hpp"

namespace orvante {

RenditionStore::RenditionStore(std::uintmax_t unlisted_bytes) : unlisted_bytes_(unlisted_bytes) {}

// The source is left with a null store_, so each pin is given back once. The store is held by
// plain pointer and must outlive its pins.
RenditionStore::Pin::Pin(Pin&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), dest_(std::move(other.dest_)) {}

RenditionStore::Pin& RenditionStore::Pin::operator=(Pin&& other) noexcept {
  if (this != &other) {
    release();
    store_ = std::exchange(other.store_, nullptr);
    dest_ = std::move(other.dest_);
  }
  return *this;
}

RenditionStore::Pin::~Pin() { release(); }

void RenditionStore::Pin::release() {
  if (store_) std::exchange(store_, nullptr)->unpin(dest_);
}

RenditionStore::Pin RenditionStore::pin(const fs::path& dest) {
  std::lock_guard<std::mutex> hold(lock_);
  // A count, not a flag: two pins on one path need two releases before trim may remove the file.
  ++pins_[dest.native()];
  return Pin(this, dest);
}

void RenditionStore::unpin(const fs::path& dest) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = pins_.find(dest.native());
  if (it != pins_.end() && --it->second == 0) pins_.erase(it);
}

bool RenditionStore::used(const fs::path& dest, const std::string& src, std::uintmax_t bytes) {
  // No path holds a NUL: the kind's folder and the source stay apart.
  std::string slot = utf8_path(dest.parent_path()) + '\0' + src;
  std::lock_guard<std::mutex> hold(lock_);
  // Replacing a 300 KB entry with 200 KB in a total of 900 KB leaves 800 KB, and the result is
  // false.
  const std::uintmax_t before = bytes_;
  if (auto it = index_.find(dest.native()); it != index_.end()) {
    bytes_ -= it->second->bytes;
    it->second->bytes = bytes;
    // splice moves the node itself, so the iterator kept in index_ stays valid.
    order_.splice(order_.end(), order_, it->second);
  } else {
    order_.push_back(Entry{dest, src, slot, bytes});
    index_.emplace(dest.native(), std::prev(order_.end()));
  }
  bytes_ += bytes;
  // An earlier rendition in the same slot, such as one of another size, loses its protection here
  // and becomes removable.
  newest_[std::move(slot)] = dest.native();
  return bytes_ > before;
}

void RenditionStore::forget(const fs::path& dest) {
  std::lock_guard<std::mutex> hold(lock_);
  if (auto it = index_.find(dest.native()); it != index_.end()) drop(it->second);
}

// The caller holds lock_. The slot is cleared only if it still names this entry, as a newer
// rendition may have taken it over; the list node goes last because the lines before read from it.
void RenditionStore::drop(Order::iterator it) {
  if (auto newest = newest_.find(it->slot); newest != newest_.end() && newest->second == it->dest.native())
    newest_.erase(newest);
  bytes_ -= it->bytes;
  index_.erase(it->dest.native());
  order_.erase(it);
}

void RenditionStore::keep_listed(const std::vector<fs::path>& sources) {
  auto listed = std::make_shared<Listed>();
  for (const fs::path& src : sources) listed->insert(utf8_path(src));
  // Declared outside the block so that a large old set is freed after the lock is released.
  std::shared_ptr<const Listed> old;
  {
    std::lock_guard<std::mutex> hold(listed_lock_);
    old = std::exchange(listed_, std::move(listed));
  }
}

std::size_t RenditionStore::trim() {
  std::shared_ptr<const Listed> listed;
  {
    std::lock_guard<std::mutex> hold(listed_lock_);
    listed = listed_;
  }
  std::lock_guard<std::mutex> hold(lock_);
  auto shown = [&](const Entry& e) {
    if (!listed->contains(e.src)) return false;
    auto newest = newest_.find(e.slot);
    return newest != newest_.end() && newest->second == e.dest.native();
  };
  std::uintmax_t others = 0;
  for (const Entry& e : order_)
    if (!shown(e)) others += e.bytes;
  std::size_t removed = 0;
  // With a bound of 32 MB and unlisted entries of 10, 12 and 18 MB, oldest first and the first
  // pinned, only the 12 MB one goes: 40 falls to 28.
  for (auto it = order_.begin(); it != order_.end() && others > unlisted_bytes_;) {
    if (shown(*it) || pins_.contains(it->dest.native())) {
      ++it;
      continue;
    }
    // Under the lock: a worker pins a rendition before it looks for it, so
    // none is removed between that look and its making or reading. A file
    // that cannot be removed is let go all the same, or each trim would try
    // it again.
    std::error_code ec;
    fs::remove(it->dest, ec);
    others -= it->bytes;
    // The iterator steps on before drop erases its node.
    drop(it++);
    ++removed;
  }
  return removed;
}

std::uintmax_t RenditionStore::bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

std::size_t RenditionStore::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

}  // namespace orvante
