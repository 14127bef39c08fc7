#pragma once

// <windows.h> without its min and max macros (which break std::min) and the
// parts of the API no file here uses. Elsewhere this header includes nothing.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // _WIN32
