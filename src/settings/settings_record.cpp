#include "settings/settings_record.hpp"

#include <string_view>
#include <unordered_map>

namespace orvante {

void merge_members(Record& into, Record from) {
  auto& target = into.get_ref<Record::object_t&>();
  auto& source = from.get_ref<Record::object_t&>();
  // Room for every member first: the index holds views of the keys in place,
  // which a growing list would move.
  target.Container::reserve(target.size() + source.size());
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(target.size() + source.size());
  for (auto it = target.begin(); it != target.end(); ++it)
    index.emplace(it->first, static_cast<size_t>(it - target.begin()));
  for (auto& [key, value] : source) {
    auto [at, fresh] = index.try_emplace(key, target.size());
    if (!fresh) {
      (target.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
      continue;
    }
    // Appended past the record's own search for the key, which the index has
    // done; the index's view of it points into `from`, alive until the end.
    target.Container::emplace_back(key, std::move(value));
  }
}

}  // namespace orvante
