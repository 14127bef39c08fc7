#pragma once

// The system's error codes and their descriptions, in one form on every
// platform.

#include <string>
#include <system_error>

namespace orvante {

// The system's description of an errno value ("No such file or directory").
std::string errno_text(int error);

// The error of the system call that just failed: errno on POSIX systems,
// GetLastError() on Windows. Read it before any other call can change it.
std::error_code last_system_error();

}  // namespace orvante
