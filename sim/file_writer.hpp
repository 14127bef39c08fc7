// Puts finished bytes on disk the way instruments do: atomically through a
// temporary name, or in pieces under the final name.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>

#include "sim_options.hpp"

namespace orvante_sim {

// Sleeps until `deadline` or until `stop` is set; false when stopped.
bool sleep_until(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop);

class FileWriter {
 public:
  FileWriter(const Options& opts, const std::atomic<bool>& stop);

  // The folder for a file written now (DIR or DIR/YYYY-MM-DD).
  std::filesystem::path folder_now() const;

  // Writes `bytes` as `final_path`. Returns false, with nothing left behind
  // under either name, when it failed (message on stderr) or was stopped.
  bool write(const std::filesystem::path& final_path, const std::string& bytes);

  // Remembers a written file and deletes the oldest ones beyond --keep.
  void written(const std::filesystem::path& path);

 private:
  bool write_atomic(const std::filesystem::path& final_path, const std::string& bytes);
  bool write_chunked(const std::filesystem::path& final_path, const std::string& bytes);

  const Options& opts_;
  const std::atomic<bool>& stop_;
  std::deque<std::filesystem::path> kept_;
};

void print_line(const char* what, const std::filesystem::path& path);

}  // namespace orvante_sim
