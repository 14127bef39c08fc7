/*
 * Compile-time name and version, with the platform flag and line ending chosen by whether _WIN32
 * is defined.
 */
#pragma once

namespace orvante {

inline constexpr const char* APP_NAME = "ORVANTE";
inline constexpr const char* APP_VERSION = "1.3.3";

#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
inline constexpr const char* NATIVE_EOL = "\r\n";
#else
inline constexpr bool IS_WINDOWS = false;
inline constexpr const char* NATIVE_EOL = "\n";
#endif

}  // namespace orvante
