// The cache's deletion, walked by descriptor: every directory is opened
// relative to its parent's descriptor without following a link, and every
// entry is deleted relative to the descriptor of the directory that was
// listed. A name swapped for a link to another folder between the look and
// the deletion (renameat2 with RENAME_EXCHANGE) can then only make a step
// fail; it never leads the deletion into that folder.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_ops.hpp"

namespace orvante {

namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Empties the directory open at dir_fd, which it takes over and closes. Stays
// on the file system dev: a mount point below is neither entered nor deleted.
void empty_directory(int dir_fd, dev_t dev) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  // The names are taken whole before anything is deleted, so that removals
  // never disturb the listing.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe): this stream is ours alone
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int fd = ::dirfd(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      // A file or a link: unlinkat removes the name itself, never a target.
      ::unlinkat(fd, name.c_str(), 0);
      continue;
    }
    if (st.st_dev != dev) continue;  // another file system mounted here
    int child = ::openat(fd, name.c_str(), DIR_FLAGS);
    if (child >= 0) {
      // The opened directory is judged again: the name may have changed.
      struct stat opened {};
      if (::fstat(child, &opened) == 0 && opened.st_dev == dev)
        empty_directory(child, dev);
      else
        ::close(child);
    }
    // Fails on a directory that kept entries, and on a name that is no longer
    // a directory; either stays.
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

void remove_tree(const fs::path& dir) {
  int fd = ::open(dir.c_str(), DIR_FLAGS);
  if (fd < 0) return;  // gone, a link, or not to be listed: nothing to delete below
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  empty_directory(fd, st.st_dev);
  // rmdir does not follow a link that took the name meanwhile.
  ::rmdir(dir.c_str());
}

}  // namespace orvante

#endif  // _WIN32
