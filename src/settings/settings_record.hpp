#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace orvante {

// A settings record: a JSON object that keeps its keys in first-insertion order.
using Record = nlohmann::ordered_json;

// Each member of the object `from` replaces the value of `into` where it
// stands, or is appended, in from's order; keys found only in `into` stay. In
// time linear in both sizes: the record's own lookup searches its list.
void merge_members(Record& into, Record from);

// The one settings record of a run. The UI thread is its only writer and reads
// it freely; the workers read single values through value(), which takes the
// same lock as every write, so they see either the old or the new value.
class SettingsRecord {
 public:
  SettingsRecord() : data_(Record::object()) {}
  explicit SettingsRecord(Record data) : data_(std::move(data)) {}
  SettingsRecord(const SettingsRecord&) = delete;
  SettingsRecord& operator=(const SettingsRecord&) = delete;

  // UI thread only.
  const Record& get() const { return data_; }
  void reset(Record data) {
    std::lock_guard<std::mutex> hold(lock_);
    data_ = std::move(data);
  }
  void set(const std::string& key, Record value) {
    std::lock_guard<std::mutex> hold(lock_);
    data_[key] = std::move(value);
  }
  // Each member of `changes` replaces the record's value where it stands, or is
  // appended; keys found only in the record stay.
  void merge(const Record& changes) {
    Record copy = changes;
    std::lock_guard<std::mutex> hold(lock_);
    merge_members(data_, std::move(copy));
  }

  // Any thread: a copy of one top-level value, or null when the key is missing.
  Record value(const std::string& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = data_.find(key);
    return it == data_.end() ? Record() : *it;
  }

 private:
  mutable std::mutex lock_;
  Record data_;
};

}  // namespace orvante
