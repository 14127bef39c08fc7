#include "scan/folder_scan.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/file_time.hpp"
#include "base/local_time.hpp"
#include "base/system_error_text.hpp"
#include "base/utf8.hpp"
#include "scan/folder_health.hpp"
#include "scan/parallel_walk.hpp"
#include "scan/picture_format.hpp"
#include "settings/log.hpp"

#ifdef _WIN32
#include "base/windows_api.hpp"

// (separate block: winternl.h builds on windows.h)
#include <winternl.h>

#include <cwchar>

#include "base/long_path.hpp"
#else
#include <cstdlib>
#endif

namespace orvante {

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;
using NativeChar = fs::path::value_type;

namespace {

#ifdef _WIN32
constexpr NativeChar kSeparator = L'\\';
bool is_separator(NativeChar c) { return c == L'\\' || c == L'/'; }
#else
constexpr NativeChar kSeparator = '/';
bool is_separator(NativeChar c) { return c == '/'; }
#endif

// Whether the text's last suffix, in a file name that starts at name_start,
// is one the picture formats take.
template <typename Char>
bool ends_in_image_suffix(const Char* text, size_t len, size_t name_start) {
  return has_picture_suffix(text, len, name_start);
}

// Position after the last separator of a full path: where its file name starts.
size_t file_name_start(const NativeString& full) {
  size_t i = full.size();
  while (i > 0 && !is_separator(full[i - 1])) --i;
  return i;
}

NativeString to_native(const std::string& text) {
#ifdef _WIN32
  // Settings texts are UTF-8; the wide form is what Windows names files by.
  return path_from_utf8(text).native();
#else
  return text;
#endif
}

NativeString normal_form(const NativeString& text) {
#ifdef _WIN32
  // Device and literal paths (\\?\, \\.\) are taken by Windows as written.
  if (text.size() >= 4 && text[0] == L'\\' && text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.') &&
      text[3] == L'\\')
    return text;
#endif
  NativeString out;
  size_t i = 0;
#ifdef _WIN32
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    out = L"\\\\";  // a share: \\server\share
    i = 2;
  } else if (text.size() >= 2 && text[1] == L':' &&
             ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'))) {
    out = text.substr(0, 2);
    i = 2;
    if (i < text.size() && is_separator(text[i])) out += kSeparator;
  } else if (!text.empty() && is_separator(text[0])) {
    out = kSeparator;
  }
#else
  if (!text.empty() && is_separator(text[0])) out = kSeparator;
#endif
  const size_t prefix = out.size();
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    size_t len = i - start;
    if (len == 0 || (len == 1 && text[start] == '.')) continue;
    if (out.size() > prefix) out += kSeparator;
    out.append(text, start, len);
  }
  if (out.empty()) out = NativeString(1, NativeChar('.'));
  return out;
}

FileTime local_midnight_today() {
  // A date the system cannot convert lets every file pass, as no filter.
  return FileTime{local_midnight(static_cast<int64_t>(std::time(nullptr))).value_or(INT64_MIN), 0};
}

// A file whose times could not be read after it passed the regular-file
// test: ends that watch folder's part of the scan.
std::runtime_error time_read_failure(const NativeString& path, const std::error_code& ec) {
  return std::runtime_error(utf8_path(fs::path(path)) + ": " + ec.message());
}

// Every candidate's source path lives in one text, so the walk allocates
// only when that text or the candidate list grows.
class Candidates {
 public:
  // dir ends where the name joins it (separator included).
  void add(const NativeString& dir, const NativeChar* name, size_t name_len, FileTime mtime, bool link = false,
           const detail::FolderStamp& folder = {}) {
    size_t offset = arena_.size();
    arena_ += dir;
    arena_.append(name, name_len);
    items_.push_back({offset, arena_.size() - offset, mtime, link, folder});
    arena_ += NativeChar(0);  // so that each source path can be handed to the OS as is
  }
  void add_path(const NativeString& full, FileTime mtime, bool link = false, const detail::FolderStamp& folder = {}) {
    add(NativeString(), full.data(), full.size(), mtime, link, folder);
  }

  // The candidates as gathered, in order.
  std::vector<detail::Candidate> take() const {
    std::vector<detail::Candidate> out;
    out.reserve(items_.size());
    for (const Item& i : items_) out.push_back({arena_.substr(i.offset, i.length), i.mtime, i.link, i.folder});
    return out;
  }

 private:
  struct Item {
    size_t offset;
    size_t length;
    FileTime mtime;
    bool link;
    detail::FolderStamp folder;
  };
  NativeString arena_;
  std::vector<Item> items_;
};

#ifdef _WIN32
// The name Windows' object manager holds for an open file, in the final
// path's form: Wine's GetFinalPathNameByHandleW gives up beyond MAX_PATH
// whatever the buffer, while this call takes any length. It answers
// "\\??\\C:\\..." there; an NT device name ("\\Device\\...") is kept as it is.
std::optional<NativeString> object_name_text(HANDLE h) {
  std::vector<unsigned char> buf(sizeof(OBJECT_NAME_INFORMATION) + 65536 * sizeof(wchar_t));
  ULONG got = 0;
  if (NtQueryObject(h, ObjectNameInformation, buf.data(), static_cast<ULONG>(buf.size()), &got) != 0)
    return std::nullopt;
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buf.data());
  NativeString name(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
  if (name.starts_with(L"\\??\\")) name[1] = L'\\';
  if (name.empty()) return std::nullopt;
  return name;
}

// The final path of an open file: letter case as stored, and a mapped drive
// and its share's UNC path give the same text. A path longer than the buffer
// is no reason to give up: Windows answers with the size it needs and gets
// it; where even the longest buffer is refused (Wine, ERROR_MORE_DATA), the
// object manager's name stands in.
std::optional<NativeString> final_path_text(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n > 0 && n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    const DWORD err = GetLastError();
    if (n == 0 && err != ERROR_NOT_ENOUGH_MEMORY && err != ERROR_MORE_DATA && err != ERROR_INSUFFICIENT_BUFFER)
      return std::nullopt;
    if (n == 0 && buf.size() > 32768) break;
    buf.assign(n > buf.size() ? n + 1 : 32768 + 1, L'\0');
  }
  return object_name_text(h);
}
#endif

// The canonical path text of an existing file, or nothing when it cannot be
// worked out (the file went away since the walk saw it).
std::optional<NativeString> canonical_text(const NativeChar* source) {
#ifdef _WIN32
  HANDLE h =
      CreateFileW(extended_length_path(source).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<NativeString> text = final_path_text(h);
  CloseHandle(h);
  return text;
#else
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(source, nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return NativeString(resolved.get());
#endif
}

constexpr int64_t kStampSettleNs = 1'000'000'000;

using detail::stop_count_of;

// Step 4 over `count` items sorted newest first: each distinct key once, in
// order of first appearance, holding its latest item. key_of(i) gives the
// item's canonical path text, or nothing for a file that went away since the
// walk (left out: there is nothing to show). Stops at stop_count keys;
// `looked` is then how many items were looked at.
template <typename KeyOf>
std::vector<size_t> distinct_newest(size_t count, size_t stop_count, KeyOf key_of, size_t* looked = nullptr) {
  std::vector<size_t> kept;  // item per distinct file, in order of first appearance
  std::unordered_map<NativeString, size_t> position;
  size_t i = 0;
  for (; i < count && kept.size() < stop_count; ++i) {
    std::optional<NativeString> key = key_of(i);
    if (!key) continue;
    auto [it, inserted] = position.try_emplace(std::move(*key), kept.size());
    if (inserted)
      kept.push_back(i);
    else
      kept[it->second] = i;  // keeps its place, takes the later source path
  }
  if (looked) *looked = i;
  return kept;
}

size_t result_count(int last_n, size_t distinct) {
  return last_n > 0 ? std::min(distinct, static_cast<size_t>(last_n)) : distinct;
}

#ifndef _WIN32

// A name joins the watch folder's normal form with a separator, except
// after the root "/", as path joining does.
bool needs_separator(const NativeString& root) { return root.empty() || !is_separator(root.back()); }

#else  // _WIN32

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};

// The walk on Windows' own listing calls. The standard library's listing
// stops at about 260 characters, and instruments write deep date and run
// trees: every system call here takes the literal form of the path (\\?\),
// while the source path keeps the watch folder's normal form. The order is
// the POSIX walk's: a folder's files first, then its subfolders.
class WindowsWalk {
 public:
  WindowsWalk(Candidates& out, const ScanSeams* seams) : out_(out), seams_(seams) {}

  void walk_root(const NativeString& root) {
    path_ = root;
    // "C:" names the current folder of drive C: its entries join as "C:x".
    const bool drive_relative = path_.size() == 2 && path_[1] == L':';
    if (!drive_relative && !is_separator(path_.back())) path_ += kSeparator;
    walk();
  }

 private:
  void walk() {
    WIN32_FIND_DATAW data;
    const NativeString pattern = extended_length_path(path_) + (is_separator(path_.back()) ? L"*" : L"\\*");
    HANDLE found = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) return;  // cannot be listed: passed over in silence
    std::unique_ptr<void, FindCloser> listing(found);
    const size_t base = path_.size();
    std::vector<NativeString> subdirs;
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
      const size_t len = std::wcslen(name);
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction or a link to a folder is not descended through.
        if (!link) subdirs.emplace_back(name, len);
        continue;
      }
      if (!ends_in_image_suffix(name, len, 0)) continue;
      path_.resize(base);
      path_.append(name, len);
      // A link counts as what it points to: a dangling one, or one to a
      // folder, is no picture.
      if (link && !target_is_regular_file(path_)) continue;
      if (seams_ && seams_->time_read) seams_->time_read(fs::path(path_));
      std::error_code ec;
      std::optional<FileTime> mtime = modification_time(fs::path(path_), ec);
      if (!mtime) throw time_read_failure(path_, ec);
      out_.add_path(path_, *mtime);
    } while (FindNextFileW(found, &data));
    // A listing error ends this folder's listing in silence, like its end.
    listing.reset();
    for (const NativeString& sub : subdirs) {
      path_.resize(base);
      path_ += sub;
      path_ += kSeparator;
      walk();
    }
    path_.resize(base);
  }

  static bool target_is_regular_file(const NativeString& path) {
    HANDLE h = CreateFileW(extended_length_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  Candidates& out_;
  const ScanSeams* seams_;
  NativeString path_;  // the folder being listed, ending in a separator
};
#endif

}  // namespace

bool has_image_extension(const fs::path& name) {
  const NativeString& text = name.native();
  return ends_in_image_suffix(text.data(), text.size(), file_name_start(text));
}

fs::path normal_watch_folder(const std::string& folder) { return fs::path(normal_form(to_native(folder))); }

namespace detail {

namespace {

void walk_one_folder(const std::string& folder, Candidates& candidates, std::atomic<int64_t>* heartbeat,
                     const ScanSeams* seams) {
  // An empty entry names no folder; a walk of "" lists nothing.
  if (folder.empty()) return;
  FolderHealthBoard& health = folder_health_board();
  health.walk_started(folder, steady_seconds());
  struct Finish {
    FolderHealthBoard& health;
    const std::string& folder;
    ~Finish() { health.walk_finished(folder, steady_seconds(), probe_folder(folder)); }
  } finish{health, folder};
  try {
    if (folder.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
    NativeString root = normal_form(to_native(folder));
#ifdef _WIN32
    // The standard library's walk stops at about 260 characters here: the
    // walk on Windows' own calls, one listing at a time.
    (void)heartbeat;
    WindowsWalk(candidates, seams).walk_root(root);
#else
    parallel_walk_root(
        root,
        [&](const NativeString& path, FileTime mtime, bool link, const FolderStamp& stamp) {
          candidates.add_path(path, mtime, link, stamp);
        },
        heartbeat, seams);
#endif
  } catch (const std::exception& e) {
    // What was gathered so far stays; the next folder is scanned.
    log("list_images error for " + folder + ": " + e.what());
  }
}

}  // namespace

std::vector<Candidate> walk_folder(const std::string& folder, std::atomic<int64_t>* heartbeat, const ScanSeams* seams) {
  Candidates candidates;
  walk_one_folder(folder, candidates, heartbeat, seams);
  return candidates.take();
}

namespace {

std::optional<NativeString> read_canonical(const NativeString& path, std::atomic<int64_t>* heartbeat,
                                           const ScanSeams* seams) {
  beat(heartbeat);
  if (seams && seams->canonical_read) seams->canonical_read(fs::path(path));
  std::optional<NativeString> key = canonical_text(path.c_str());
  beat(heartbeat);
  return key;
}

#ifndef _WIN32
// What a candidate's path starts with: the watch folder's normal form and a
// separator, followed by names the walk listed, none a link but maybe the
// last. Empty for a folder text that names no path.
NativeString key_root(const std::string& folder) {
  NativeString root = folder.find('\0') == std::string::npos ? normal_form(to_native(folder)) : NativeString();
  if (!root.empty() && needs_separator(root)) root += kSeparator;
  return root;
}

NativeString without_separator(const NativeString& root) { return root.substr(0, root.size() - (root.size() > 1)); }
#endif

// The watch folder's canonical path text, from which the files reached
// without a link take theirs (nothing when it cannot be read; on Windows,
// where every file's is read, nothing).
using FolderKey = std::optional<NativeString>;

#ifndef _WIN32
FolderKey watch_folder_key(const std::string& folder, std::atomic<int64_t>* heartbeat, const ScanSeams* seams) {
  const NativeString root = key_root(folder);
  return root.empty() ? std::nullopt : read_canonical(without_separator(root), heartbeat, seams);
}
#endif

// The part of scan_folder from its walk's candidates on.
std::vector<KeyedCandidate> keyed_newest(std::vector<Candidate> part, const std::string& folder, int last_n,
                                         std::atomic<int64_t>* heartbeat, LinkKeys* links, const FolderKey& folder_key,
                                         const ScanSeams* seams) {
  std::stable_sort(part.begin(), part.end(), [](const Candidate& a, const Candidate& b) { return a.mtime > b.mtime; });
#ifdef _WIN32
  // Letter case and mapped drives make the final path the only sure key.
  (void)folder;
  (void)folder_key;
#else
  const NativeString root = key_root(folder);
  const auto derived = [&](const Candidate& c) { return !c.link && !root.empty() && c.path.starts_with(root); };
#endif
  LinkKeys used;
  std::vector<std::optional<NativeString>> keys(part.size());
  std::vector<bool> keyed(part.size(), false);
  const size_t stop_count = stop_count_of(last_n);
  // Keys from `from` on, as far as the stop count can reach: the links'
  // reads several at once.
  const auto key_from = [&](size_t from) {
    const size_t end = std::min(part.size(), from + stop_count);
    std::vector<size_t> reads;
    for (size_t i = from; i < end; ++i) {
      const Candidate& c = part[i];
      if (keyed[i]) continue;
      keyed[i] = true;
#ifndef _WIN32
      if (derived(c)) {
        if (folder_key) {
          NativeString& key = keys[i].emplace(*folder_key);
          if (key.back() != kSeparator) key += kSeparator;
          key.append(c.path, root.size());
        }
        continue;
      }
#endif
      if (links && c.folder != FolderStamp{}) {
        auto known = links->by_path.find(c.path);
        if (known != links->by_path.end() && known->second.folder == c.folder) {
          keys[i] = known->second.key;
          continue;
        }
      }
      reads.push_back(i);
    }
    run_spread(reads.size(), kWalkThreads,
               [&](size_t k) { keys[reads[k]] = read_canonical(part[reads[k]].path, heartbeat, seams); });
  };
  // A folder changed within the file system's clock step of a read would
  // keep its stamp through a further change: remembered once it has settled.
  const int64_t settled_before =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      kStampSettleNs;
  size_t looked = 0;
  distinct_newest(
      part.size(), stop_count,
      [&](size_t i) {
        if (!keyed[i]) key_from(i);
        const FolderStamp& stamp = part[i].folder;
        if (keys[i] && part[i].link && stamp != FolderStamp{} && stamp.modified_ns < settled_before &&
            stamp.changed_ns < settled_before)
          used.by_path[part[i].path] = {stamp, *keys[i]};
        return keys[i];
      },
      &looked);
  if (links) *links = std::move(used);
  std::vector<KeyedCandidate> out;
  out.reserve(looked);
  for (size_t i = 0; i < looked; ++i)
    if (keys[i]) out.push_back({std::move(part[i].path), part[i].mtime, std::move(*keys[i])});
  return out;
}

}  // namespace

ScannedFolder scan_folder(const std::string& folder, int last_n, std::atomic<int64_t>* heartbeat, LinkKeys* links,
                          const ScanSeams* seams) {
  if (seams && seams->folder_walk) seams->folder_walk(folder);
  // On a share the folder's canonical path takes a round trip per
  // component: read beside the walk, not after it.
  FolderKey folder_key;
  std::vector<Candidate> walked;
#ifndef _WIN32
  run_spread(2, 2, [&](size_t part) {
    if (part == 0)
      walked = walk_folder(folder, heartbeat, seams);
    else
      folder_key = watch_folder_key(folder, heartbeat, seams);
  });
#else
  walked = walk_folder(folder, heartbeat, seams);
#endif
  ScannedFolder part;
  part.links_out = std::any_of(walked.begin(), walked.end(), [](const Candidate& c) { return c.link; });
  part.newest = keyed_newest(std::move(walked), folder, last_n, heartbeat, links, folder_key, seams);
  return part;
}

std::vector<const KeyedCandidate*> newest_keyed(const std::vector<const std::vector<KeyedCandidate>*>& parts,
                                                bool only_today, FileTime today_bound, int last_n) {
  std::vector<const KeyedCandidate*> all;
  for (const std::vector<KeyedCandidate>* part : parts)
    for (const KeyedCandidate& c : *part)
      if (!only_today || !(c.mtime < today_bound)) all.push_back(&c);
  std::stable_sort(all.begin(), all.end(),
                   [](const KeyedCandidate* a, const KeyedCandidate* b) { return a->mtime > b->mtime; });
  const std::vector<size_t> kept =
      distinct_newest(all.size(), stop_count_of(last_n), [&](size_t i) { return std::optional(all[i]->key); });
  std::vector<const KeyedCandidate*> result(result_count(last_n, kept.size()));
  for (size_t k = 0; k < result.size(); ++k) result[k] = all[kept[k]];
  return result;
}

FileTime today_bound() {
  // mktime sets up the time zone behind a lock that the C library keeps to
  // itself; two scans at once take this one as well.
  static std::mutex midnight;
  std::lock_guard<std::mutex> hold(midnight);
  return local_midnight_today();
}

size_t stop_count_of(int last_n) {
  return static_cast<size_t>(std::max<int64_t>(100, 3 * static_cast<int64_t>(last_n)));
}

bool is_image_name(const char* name, size_t len) { return ends_in_image_suffix(name, len, 0); }

std::runtime_error time_read_failure_of(const NativeString& path, const std::error_code& ec) {
  return time_read_failure(path, ec);
}

}  // namespace detail

std::vector<fs::path> list_images(const std::vector<std::string>& watch_folders, bool only_today, int last_n,
                                  const ScanSeams* seams) {
  const FileTime bound = detail::today_bound();
  std::vector<detail::ScannedFolder> parts;
  parts.reserve(watch_folders.size());
  for (const std::string& folder : watch_folders)
    parts.push_back(detail::scan_folder(folder, last_n, nullptr, nullptr, seams));
  std::vector<const std::vector<detail::KeyedCandidate>*> views;
  views.reserve(parts.size());
  for (const detail::ScannedFolder& part : parts) views.push_back(&part.newest);
  std::vector<fs::path> result;
  for (const detail::KeyedCandidate* c : detail::newest_keyed(views, only_today, bound, last_n))
    result.emplace_back(c->path);
  return result;
}

}  // namespace orvante
