#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/size_pair.hpp"

namespace orvante {

// A rendition key: the source path's text and the requested size pair.
struct RenditionKey {
  std::string src;
  SizePair size;
  int page = 0;  // of a picture of several pages
  friend bool operator==(const RenditionKey&, const RenditionKey&) = default;
};

struct RenditionKeyHash {
  size_t operator()(const RenditionKey& k) const noexcept {
    size_t h = std::hash<std::string>{}(k.src);
    h ^= std::hash<long long>{}((static_cast<long long>(k.size.w) << 32) ^ k.size.h) + 0x9e3779b97f4a7c15ULL +
         (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(k.page);
  }
};

// A small least-recently-used map that several threads may use. Every
// operation holds the one plain mutex for its whole run and calls nothing
// outside the map while holding it.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruMap {
 public:
  explicit LruMap(size_t capacity = 10) : capacity_(capacity) {}

  std::optional<Value> get(const Key& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    od_.splice(od_.end(), od_, it->second);
    return it->second->second;
  }

  void put(const Key& key, Value value) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      od_.splice(od_.end(), od_, it->second);
    } else {
      od_.emplace_back(key, std::move(value));
      index_.emplace(key, std::prev(od_.end()));
    }
    while (od_.size() > capacity_) {
      index_.erase(od_.front().first);
      od_.pop_front();
    }
  }

  // Removes key if present.
  void erase(const Key& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(key);
    if (it == index_.end()) return;
    od_.erase(it->second);
    index_.erase(it);
  }

  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    index_.clear();
    od_.clear();
  }

  size_t size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return od_.size();
  }

  size_t capacity() const { return capacity_; }

 private:
  using Entry = std::pair<Key, Value>;
  const size_t capacity_;
  // Front: least recently used; back: most recently used.
  std::list<Entry> od_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
  mutable std::mutex lock_;
};

// From rendition key to rendition path text.
using LRUCache = LruMap<RenditionKey, std::string, RenditionKeyHash>;

}  // namespace orvante
