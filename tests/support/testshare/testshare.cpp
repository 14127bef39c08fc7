// orvante-testshare: a read-only FUSE view of a folder that answers like a
// network share: every request waits a set latency, and while the hang file
// exists every request waits until it is removed, as a share whose server has
// stopped answering. It counts the requests it is sent, by kind, so that a
// test can measure what a scan costs on a share, and can wait until a request
// is caught instead of guessing a time.
//
//   orvante-testshare SOURCE MOUNTPOINT [--latency-ms=MS] [--hang-file=PATH]
//                     [--stats=PATH] [FUSE options, e.g. -f]
//
// The stats file (JSON, replaced whole, never half-written) is written within
// 100 ms of any change, at once on SIGUSR1, with the counts set to zero on
// SIGUSR2, and once more at unmount; "dumps" counts the SIGUSR1 and SIGUSR2
// answered, so that a reader who sent one knows which file answers it.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_opt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

enum Kind : std::size_t {
  kGetattr,
  kReadlink,
  kOpendir,
  kReaddir,
  kReleasedir,
  kOpen,
  kRead,
  kRelease,
  kStatfs,
  kKinds
};
constexpr std::array<const char*, kKinds> kKindNames = {"getattr", "readlink", "opendir", "readdir", "releasedir",
                                                        "open",    "read",     "release", "statfs"};

struct Options {
  char* latency_ms = nullptr;
  char* hang_file = nullptr;
  char* stats = nullptr;
};

const fuse_opt kOptionSpec[] = {{"--latency-ms=%s", offsetof(Options, latency_ms), 0},
                                {"--hang-file=%s", offsetof(Options, hang_file), 0},
                                {"--stats=%s", offsetof(Options, stats), 0},
                                FUSE_OPT_END};

struct Share {
  int source = -1;  // the backing folder, opened once: every path is relative to it
  std::chrono::microseconds latency{0};
  std::string hang_file;
  std::string stats_path;
  std::array<std::atomic<unsigned long long>, kKinds> counts{};
  std::atomic<unsigned long long> held_now{0};
  std::atomic<unsigned long long> held_total{0};
  std::atomic<unsigned long long> changes{0};
  std::atomic<bool> stopping{false};
  std::thread stats_thread;
  unsigned long long dumps = 0;  // the stats thread's alone
};

Share share;

const char* relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

bool hanging() { return !share.hang_file.empty() && access(share.hang_file.c_str(), F_OK) == 0; }

// Every request passes here first: counted on arrival, then held for as long
// as the hang file exists, then answered after the latency.
void arrive(Kind kind) {
  share.counts[kind].fetch_add(1, std::memory_order_relaxed);
  share.changes.fetch_add(1, std::memory_order_relaxed);
  if (hanging()) {
    share.held_now.fetch_add(1);
    share.held_total.fetch_add(1);
    share.changes.fetch_add(1);
    while (hanging()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    share.held_now.fetch_sub(1);
    share.changes.fetch_add(1);
  }
  if (share.latency.count() > 0) std::this_thread::sleep_for(share.latency);
}

void write_stats() {
  if (share.stats_path.empty()) return;
  std::string text = "{\"dumps\": " + std::to_string(share.dumps) + ", \"hanging\": " + (hanging() ? "true" : "false") +
                     ", \"held_now\": " + std::to_string(share.held_now.load()) +
                     ", \"held_total\": " + std::to_string(share.held_total.load()) + ", \"requests\": {";
  unsigned long long total = 0;
  for (std::size_t k = 0; k < kKinds; ++k) {
    const unsigned long long n = share.counts[k].load();
    total += n;
    text += std::string("\"") + kKindNames[k] + "\": " + std::to_string(n) + ", ";
  }
  text += "\"total\": " + std::to_string(total) + "}}\n";
  const std::string temporary = share.stats_path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) == 0 && written) std::rename(temporary.c_str(), share.stats_path.c_str());
}

void stats_loop() {
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGUSR1);
  sigaddset(&wanted, SIGUSR2);
  unsigned long long written_at = ~0ULL;
  while (!share.stopping.load()) {
    const timespec tick{0, 100'000'000};
    const int signal = sigtimedwait(&wanted, nullptr, &tick);
    if (signal == SIGUSR2) {
      for (auto& n : share.counts) n.store(0);
      share.held_total.store(0);
    }
    if (signal == SIGUSR1 || signal == SIGUSR2) ++share.dumps;
    const unsigned long long now = share.changes.load();
    if (signal == SIGUSR1 || signal == SIGUSR2 || now != written_at) {
      written_at = now;
      write_stats();
    }
  }
}

void* share_init(fuse_conn_info*, fuse_config* config) {
  // Every look-up and attribute read reaches us, as across a link with no
  // client cache; open files are read anew.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  // Started here, not in main: without -f the process forks after main
  // hands over, and a thread does not survive the fork.
  share.stats_thread = std::thread(stats_loop);
  return nullptr;
}

void share_destroy(void*) {
  share.stopping.store(true);
  if (share.stats_thread.joinable()) share.stats_thread.join();
  write_stats();
}

// By path even for an open file: a folder's handle is a DIR*, not a descriptor.
int share_getattr(const char* path, struct stat* st, fuse_file_info*) {
  arrive(kGetattr);
  return fstatat(share.source, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int share_readlink(const char* path, char* buf, size_t size) {
  arrive(kReadlink);
  const ssize_t n = readlinkat(share.source, relative(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int share_opendir(const char* path, fuse_file_info* fi) {
  arrive(kOpendir);
  const int fd = openat(share.source, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = reinterpret_cast<uintptr_t>(dir);
  return 0;
}

// The whole listing in one answer (offset 0 to the filler): one request per
// folder listing, as one round trip.
int share_readdir(const char*, void* buf, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi, fuse_readdir_flags) {
  arrive(kReaddir);
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  if (offset == 0) rewinddir(dir);
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    struct stat st = {};
    st.st_ino = e->d_ino;
    st.st_mode = DTTOIF(e->d_type);
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return errno == 0 ? 0 : -errno;
}

int share_releasedir(const char*, fuse_file_info* fi) {
  share.counts[kReleasedir].fetch_add(1);  // never held: a close cannot be refused
  share.changes.fetch_add(1);
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int share_open(const char* path, fuse_file_info* fi) {
  arrive(kOpen);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  // Non-blocking: a FIFO in the backing folder must not hold a worker of ours.
  const int fd = openat(share.source, relative(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int share_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  arrive(kRead);
  const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int share_release(const char*, fuse_file_info* fi) {
  share.counts[kRelease].fetch_add(1);  // never held, as releasedir
  share.changes.fetch_add(1);
  close(static_cast<int>(fi->fh));
  return 0;
}

int share_statfs(const char*, struct statvfs* st) {
  arrive(kStatfs);
  return fstatvfs(share.source, st) == 0 ? 0 : -errno;
}

fuse_operations operations() {
  fuse_operations ops = {};
  ops.init = share_init;
  ops.destroy = share_destroy;
  ops.getattr = share_getattr;
  ops.readlink = share_readlink;
  ops.opendir = share_opendir;
  ops.readdir = share_readdir;
  ops.releasedir = share_releasedir;
  ops.open = share_open;
  ops.read = share_read;
  ops.release = share_release;
  ops.statfs = share_statfs;
  return ops;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s SOURCE MOUNTPOINT [--latency-ms=MS] [--hang-file=PATH] [--stats=PATH] [FUSE options]\n",
               program);
  return 2;
}

// The causes a mount fails for on a test machine, named before libfuse gives
// its own, vaguer message.
bool fuse_usable(const char* program) {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot open /dev/fuse: %s (%s)\n", program, std::strerror(errno),
                 errno == ENOENT ? "no FUSE device: load the fuse module, or give the container --device /dev/fuse"
                                 : "no access to the FUSE device");
    return false;
  }
  close(fd);
  if (geteuid() != 0) {
    // Without root, libfuse mounts through the setuid fusermount3.
    bool found = false;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; !found && start <= dirs.size();) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      found = access((dirs.substr(start, end - start) + "/fusermount3").c_str(), X_OK) == 0;
      start = end + 1;
    }
    if (!found) {
      std::fprintf(stderr, "%s: fusermount3 is missing (Debian package fuse3; scripts/setup installs it)\n", program);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Options options;
  if (fuse_opt_parse(&args, &options, kOptionSpec, nullptr) != 0) return usage(argv[0]);
  // args now holds the program, SOURCE, MOUNTPOINT and the FUSE options.
  if (args.argc < 3 || args.argv[1][0] == '-' || args.argv[2][0] == '-') return usage(argv[0]);
  const std::string source = args.argv[1];
  share.source = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (share.source < 0) {
    std::fprintf(stderr, "%s: source folder %s: %s\n", argv[0], source.c_str(), std::strerror(errno));
    return 2;
  }
  if (options.latency_ms != nullptr) {
    char* end = nullptr;
    const double ms = std::strtod(options.latency_ms, &end);
    if (end == options.latency_ms || *end != '\0' || !(ms >= 0) || ms > 3'600'000) {
      std::fprintf(stderr, "%s: --latency-ms=%s is not a number of milliseconds\n", argv[0], options.latency_ms);
      return 2;
    }
    share.latency = std::chrono::microseconds(static_cast<long long>(ms * 1000));
  }
  if (options.hang_file != nullptr) share.hang_file = options.hang_file;
  if (options.stats != nullptr) share.stats_path = options.stats;
  if (!fuse_usable(argv[0])) return 2;

  // Drop SOURCE from what libfuse sees; keep MOUNTPOINT and the rest.
  fuse_args mount_args = FUSE_ARGS_INIT(0, nullptr);
  for (int i = 0; i < args.argc; ++i) {
    if (i != 1) fuse_opt_add_arg(&mount_args, args.argv[i]);
  }
  fuse_opt_add_arg(&mount_args, "-o");
  // max_idle_threads given: libfuse 3.14 otherwise warns of an invalid value at every start.
  fuse_opt_add_arg(&mount_args, "ro,fsname=orvante-testshare,subtype=testshare,max_idle_threads=16");
  fuse_opt_free_args(&args);

  // Only the stats thread takes these, by sigtimedwait; every thread libfuse
  // starts inherits the mask, the forked daemon too.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);

  const fuse_operations ops = operations();
  const int status = fuse_main(mount_args.argc, mount_args.argv, &ops, nullptr);
  fuse_opt_free_args(&mount_args);
  return status;
}
