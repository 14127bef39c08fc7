#pragma once

#include "settings/settings_record.hpp"

namespace orvante {

// The built-in defaults, in the order every saved file lists them.
const Record& DEFAULTS();

}  // namespace orvante
