#pragma once

#include <string_view>

namespace orvante {

// The product's licence notice: the repository's LICENSE, embedded at build time.
std::string_view licence_text();

}  // namespace orvante
