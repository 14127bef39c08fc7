#pragma once

#include <string>
#include <string_view>

namespace orvante::test {

// A file name with a number in it, "p7.jpg". Built by appending: GCC 12 at
// -O3 warns falsely (-Wrestrict) on a literal plus a temporary string.
inline std::string numbered_name(std::string_view prefix, long long number, std::string_view suffix = {}) {
  std::string name(prefix);
  name += std::to_string(number);
  name += suffix;
  return name;
}

}  // namespace orvante::test
