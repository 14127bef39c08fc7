#pragma once

namespace orvante {

// Names the calling thread as the system's tools show it (at most 15
// characters); does nothing where the system has no such name.
void name_this_thread(const char* name);

}  // namespace orvante
