#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvante {

namespace fs = std::filesystem;

// Bytes of renditions kept beside those the list shows: about a hundred
// previews of a full-screen window (some 300 KB each) or thousands of
// thumbnails, so that a picture scrolled back into the list, or a window
// resized back, is not read from its share again; over days beside an
// instrument the cache stays at this plus the listed pictures' renditions.
inline constexpr std::uintmax_t kUnlistedRenditionBytes = 32ull << 20;

// The renditions made during this run, in the order of their last use, and
// which of them may be removed: all but the newest thumbnail and preview of
// each listed picture and any that a worker is writing or reading, least
// recently used first, while the others take more than their bound.
class RenditionStore {
 public:
  explicit RenditionStore(std::uintmax_t unlisted_bytes = kUnlistedRenditionBytes);
  RenditionStore(const RenditionStore&) = delete;
  RenditionStore& operator=(const RenditionStore&) = delete;

  // Keeps the rendition at a path from being removed while it lives: held
  // from before its making (through a temporary file renamed into place)
  // until the last callback has read it.
  class Pin {
   public:
    Pin() = default;
    Pin(Pin&& other) noexcept;
    Pin& operator=(Pin&& other) noexcept;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    ~Pin();

   private:
    friend class RenditionStore;
    Pin(RenditionStore* store, fs::path dest) : store_(store), dest_(std::move(dest)) {}
    void release();
    RenditionStore* store_ = nullptr;
    fs::path dest_;
  };
  [[nodiscard]] Pin pin(const fs::path& dest);

  // dest holds a rendition of src (path text) of `bytes`, used just now.
  // True when the renditions known take more bytes than before.
  bool used(const fs::path& dest, const std::string& src, std::uintmax_t bytes);
  // The rendition at dest is gone (its making failed).
  void forget(const fs::path& dest);
  // The pictures the list shows now. Called from the UI thread, which never
  // waits here for a removal.
  void keep_listed(const std::vector<fs::path>& sources);
  // Removes renditions, least recently used first, until those neither
  // listed nor pinned fit the bound; how many it removed. Local files only.
  std::size_t trim();

  std::uintmax_t bytes() const;
  std::size_t count() const;

 private:
  using Name = fs::path::string_type;
  struct Entry {
    fs::path dest;
    std::string src;
    std::string slot;  // the kind's folder and the source: one newest per slot
    std::uintmax_t bytes = 0;
  };
  using Order = std::list<Entry>;
  using Listed = std::unordered_set<std::string>;

  void unpin(const fs::path& dest);
  void drop(Order::iterator it);

  const std::uintmax_t unlisted_bytes_;
  mutable std::mutex lock_;                          // everything below but listed_
  Order order_;                                      // front: least recently used
  std::unordered_map<Name, Order::iterator> index_;  // by dest
  std::unordered_map<std::string, Name> newest_;     // slot -> dest
  std::unordered_map<Name, int> pins_;
  std::uintmax_t bytes_ = 0;

  std::mutex listed_lock_;  // held only to swap or copy the pointer
  std::shared_ptr<const Listed> listed_ = std::make_shared<const Listed>();
};

}  // namespace orvante
