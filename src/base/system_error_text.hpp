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

// Whether another program holds the file open without letting us read it
// (Windows' sharing and lock violations), which ends once it lets go; never
// on a system without such sharing modes.
bool is_sharing_violation(const std::error_code& code);

// The description of a failure for a message: the system's own, except that
// a sharing violation says in words that another program has the file.
std::string system_error_text(const std::error_code& code);

}  // namespace orvante
