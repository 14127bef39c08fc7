#include "dialogs/licence_text.hpp"

namespace orvante {

namespace {

// Generated from LICENSE at configure time: its bytes, then a terminating zero.
const unsigned char LICENCE_BYTES[] = {
#include "licence_bytes.inc"
};

}  // namespace

std::string_view licence_text() {
  return std::string_view(reinterpret_cast<const char*>(LICENCE_BYTES), sizeof LICENCE_BYTES - 1);
}

}  // namespace orvante
