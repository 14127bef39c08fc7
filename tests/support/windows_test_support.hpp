#pragma once

// A scratch working directory for the Windows-only tests, with the scan's
// result and the log read back as UTF-8 texts.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/folder_scan.hpp"
#include "settings/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace orvante::test {

// The literal form of an absolute drive path, which the system's calls take
// beyond 260 characters (the test's own way, not the program's).
inline std::wstring literal(const std::filesystem::path& p) { return L"\\\\?\\" + p.native(); }

// Makes the folders of a long path one by one and a file in it.
inline bool make_long_file(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::path at;
  for (const std::filesystem::path& step : file.parent_path()) {
    at /= step;
    if (at == at.root_path() || at.native().size() <= 3) continue;
    if (!::CreateDirectoryW(literal(at).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  HANDLE h =
      ::CreateFileW(literal(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0;
  ::CloseHandle(h);
  return ok;
}

// Removes a tree that may hold paths beyond 260 characters.
inline void remove_long_tree(const std::filesystem::path& dir) {
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW((literal(dir) + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_long_tree(dir / name);
      else
        ::DeleteFileW(literal(dir / name).c_str());
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(literal(dir).c_str());
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override { set_paths(tmp_.path(), tmp_.path()); }
  void TearDown() override { remove_long_tree(tmp_ / "deep"); }

  std::vector<std::string> scan(const std::vector<std::string>& folders, int last_n = 20) {
    std::vector<std::string> out;
    for (const std::filesystem::path& p : list_images(folders, false, last_n)) out.push_back(u8(p));
    return out;
  }

  // The messages of the log's lines, time stamps taken off.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(read_file(paths().LOG_PATH))) {
      const size_t close = line.find("] ");
      out.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return out;
  }

  // A folder below the scratch directory whose own path is at least `length`
  // characters long, made of 40-character steps.
  std::filesystem::path deep_folder(size_t length) const {
    std::filesystem::path p = tmp_ / "deep";
    for (int i = 0; u8(p).size() < length; ++i)
      p /= std::string(38, static_cast<char>('a' + i % 26)) + "_" + std::to_string(i % 10);
    return p;
  }

  TempDir tmp_;
};

}  // namespace orvante::test
