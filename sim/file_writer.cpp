#include "file_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "sim_system.hpp"

namespace orvante_sim {

namespace fs = std::filesystem;

namespace {

void report_error(const char* what, const fs::path& path, int err) {
  std::fprintf(stderr, "orvante-sim: %s %s: %s\n", what, path_text(path).c_str(), std::strerror(err));
}

}  // namespace

void print_line(const char* what, const fs::path& path) {
  std::printf("%s %s\n", what, path_text(path).c_str());
  std::fflush(stdout);
}

bool sleep_until(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
  using namespace std::chrono;
  while (!stop.load()) {
    auto now = steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, milliseconds(20)));
  }
  return false;
}

FileWriter::FileWriter(const Options& opts, const std::atomic<bool>& stop) : opts_(opts), stop_(stop) {}

fs::path FileWriter::folder_now() const {
  fs::path dir = opts_.out_dir;
  if (!opts_.date_subfolders) return dir;
  const std::tm tm = local_time(std::time(nullptr));
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return dir / day;
}

bool FileWriter::write(const fs::path& final_path, const std::string& bytes) {
  // Only the date folder is made here, never the watch folder itself: a
  // test that deletes the watch folder wants it to stay gone until it is
  // made again from outside.
  const fs::path dir = final_path.parent_path();
  if (opts_.date_subfolders && make_folder(dir) != 0 && errno != EEXIST) {
    report_error("cannot create", dir, errno);
    return false;
  }
  return opts_.write == WriteMode::atomic ? write_atomic(final_path, bytes) : write_chunked(final_path, bytes);
}

bool FileWriter::write_atomic(const fs::path& final_path, const std::string& bytes) {
  // ".NAME.part" ends in no picture suffix, so a scan never lists it.
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + a temporary string.
  std::string temp_name(1, '.');
  temp_name += final_path.filename().string();
  temp_name += ".part";
  const fs::path temp = final_path.parent_path() / temp_name;
  int fd = create_for_write(temp);
  if (fd < 0) {
    report_error("cannot create", temp, errno);
    return false;
  }
  bool ok = write_all(fd, bytes.data(), bytes.size());
  int err = errno;
  if (close_file(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !rename_over(temp, final_path)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    report_error("cannot write", final_path, err);
    remove_file(temp);
  }
  return ok;
}

bool FileWriter::write_chunked(const fs::path& final_path, const std::string& bytes) {
  using namespace std::chrono;
  int fd = create_for_write(final_path);
  if (fd < 0) {
    report_error("cannot create", final_path, errno);
    return false;
  }
  print_line("writing", final_path);
  const auto start = steady_clock::now();
  const auto total = milliseconds(opts_.chunk_ms);
  const std::size_t n = static_cast<std::size_t>(opts_.chunks);
  bool ok = true;
  int err = 0;
  for (std::size_t i = 0; i < n && ok; ++i) {
    // First piece at once, the last one `chunk_ms` later.
    if (i > 0 && !sleep_until(start + total * i / (n - 1), stop_)) {
      ok = false;
      err = EINTR;
      break;
    }
    const std::size_t from = bytes.size() * i / n, to = bytes.size() * (i + 1) / n;
    if (!write_all(fd, bytes.data() + from, to - from)) {
      ok = false;
      err = errno;
    }
  }
  if (close_file(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // Stopped or failed half-way: a half file left behind would be a broken
    // file that nobody asked for.
    if (err != EINTR) report_error("cannot write", final_path, err);
    remove_file(final_path);
  }
  return ok;
}

void FileWriter::written(const fs::path& path) {
  print_line("wrote", path);
  if (opts_.keep <= 0) return;
  kept_.push_back(path);
  while (static_cast<long long>(kept_.size()) > opts_.keep) {
    const fs::path old = kept_.front();
    kept_.pop_front();
    if (remove_file(old) == 0)
      print_line("removed", old);
    else if (errno != ENOENT)
      report_error("cannot remove", old, errno);
  }
}

}  // namespace orvante_sim
