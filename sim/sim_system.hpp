// The few system calls the simulated instrument makes, on each system's own
// terms: POSIX descriptors and signals on Linux, the C runtime's wide-name
// calls and console events on Windows.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>

namespace orvante_sim {

// A new or emptied file for writing, not inherited by children; -1 with
// errno set when it cannot be made.
int create_for_write(const std::filesystem::path& path);
// Writes all of `len` bytes; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t len);
int close_file(int fd);
// Renames `from` over `to`, replacing it; false with errno set.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// 0, or -1 with errno set.
int remove_file(const std::filesystem::path& path);
int make_folder(const std::filesystem::path& path);

std::tm local_time(std::time_t t);
// The path as the lines and messages print it.
std::string path_text(const std::filesystem::path& path);

// Calls `on_stop` when the run is asked to end; a reader of the output that
// goes away does not end it.
void install_stop_handlers(void (*on_stop)(int));

}  // namespace orvante_sim
