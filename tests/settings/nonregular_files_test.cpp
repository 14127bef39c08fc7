// Settings files and the log that are not regular files: FIFOs and devices,
// which POSIX file systems hold under any name. Windows has no such names in
// a working directory, so these cases are POSIX only.
#ifndef _WIN32

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/log.hpp"
#include "settings_fixture.hpp"
#include "support/case_names.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs call on a thread of its own and waits for it with a generous bound.
// When the bound passes, the call is stuck: unstick() releases it (by opening
// the FIFO's other end), the thread is joined, and false is returned.
bool returns_without_blocking(const std::function<void()>& call, const std::function<void()>& unstick) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread worker([&] {
    call();
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    changed.notify_all();
  });
  bool in_time;
  {
    std::unique_lock<std::mutex> hold(lock);
    in_time = changed.wait_for(hold, std::chrono::seconds(20), [&] { return done; });
  }
  if (!in_time) unstick();
  worker.join();
  return in_time;
}

// Opens the other end of a FIFO for a moment, which releases a reader's open
// that waits for a writer.
void open_and_close(const fs::path& fifo, int flags) {
  int fd = ::open(fifo.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// A reader's end kept open until the test is done, so that a writer released
// by it does not write into a FIFO that nobody holds (SIGPIPE).
struct HeldReader {
  int fd = -1;
  void open(const fs::path& fifo) { fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  ~HeldReader() {
    if (fd >= 0) ::close(fd);
  }
};

class SpecialSettingsFile : public test::SettingsFiles {
 protected:
  void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }
};

// Which settings file is special, and how.
struct SpecialCase {
  const char* name;
  bool delivered_file;  // config.default.json instead of config.json
  enum Kind { fifo, dev_zero_link, directory } kind;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { test::print_case(os, c.name); }

class NotRegularSettingsFile : public SpecialSettingsFile, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(NotRegularSettingsFile, IsAParseErrorAndStartGoesOn) {
  const SpecialCase& c = GetParam();
  const fs::path file = c.delivered_file ? delivered() : conf();
  const char* lead = c.delivered_file ? "config.default.json parse error: " : "config.json parse error: ";
  if (c.delivered_file) test::write_file(conf(), R"({"LAST_N": 7})");
  switch (c.kind) {
    case SpecialCase::fifo:
      make_fifo(file);
      break;
    case SpecialCase::dev_zero_link:
      fs::create_symlink("/dev/zero", file);
      break;
    case SpecialCase::directory:
      fs::create_directory(file);
      break;
  }
  Record cfg;
  ASSERT_TRUE(returns_without_blocking([&] { cfg = load_config(); }, [&] { open_and_close(file, O_WRONLY); }))
      << "loading waited on " << file;
  Record expected = DEFAULTS();
  if (c.delivered_file) expected["LAST_N"] = 7;
  EXPECT_EQ(cfg, expected);
  EXPECT_THAT(log_messages(), ElementsAre(AllOf(StartsWith(lead), HasSubstr(file.filename().string()))));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotRegularSettingsFile,
                         ::testing::Values(SpecialCase{"user_fifo", false, SpecialCase::fifo},
                                           SpecialCase{"delivered_fifo", true, SpecialCase::fifo},
                                           SpecialCase{"user_dev_zero", false, SpecialCase::dev_zero_link},
                                           SpecialCase{"delivered_dev_zero", true, SpecialCase::dev_zero_link},
                                           SpecialCase{"user_directory", false, SpecialCase::directory}),
                         test::NamedAfterCase());

TEST_F(SpecialSettingsFile, FifoConfigJsonIsNeitherReadNorReplacedAtSave) {
  make_fifo(conf());
  Record cfg;
  ASSERT_TRUE(returns_without_blocking([&] { cfg = load_config(); }, [&] { open_and_close(conf(), O_WRONLY); }));
  // The save after a failed load first keeps the old file aside, which a FIFO
  // cannot give: nothing is replaced, and the save says why.
  ASSERT_TRUE(returns_without_blocking([&] { save_config(cfg); }, [&] { open_and_close(conf(), O_WRONLY); }));
  EXPECT_TRUE(fs::is_fifo(conf()));
  EXPECT_THAT(log_messages().back(), AllOf(StartsWith("save config error: "), HasSubstr("not a regular file")));
}

TEST_F(SpecialSettingsFile, FifoDeliveredFileIsNotCopiedAtTheFirstStart) {
  make_fifo(delivered());
  ASSERT_TRUE(returns_without_blocking([] { bootstrap_config(); }, [&] { open_and_close(delivered(), O_WRONLY); }));
  EXPECT_FALSE(fs::exists(conf()));
  EXPECT_THAT(log_messages(),
              ElementsAre(AllOf(StartsWith("bootstrap config error: "), HasSubstr("not a regular file"))));
}

// The bound sits between any real settings file and a file that would only
// take the memory: 16 MiB is still read, one byte more is not.
TEST_F(SpecialSettingsFile, FileBeyondSixteenMebibytesIsAParseError) {
  constexpr size_t bound = 16 * 1024 * 1024;
  auto padded = [](size_t size) {
    std::string text = R"({"LAST_N": 7)";
    text.append(size - text.size() - 1, ' ');
    return text + "}";
  };
  test::write_file(conf(), padded(bound));
  EXPECT_EQ(load_config()["LAST_N"], 7);
  EXPECT_TRUE(log_messages().empty());

  test::write_file(conf(), padded(bound + 1));
  EXPECT_EQ(load_config()["LAST_N"], 20);
  EXPECT_THAT(log_messages(),
              ElementsAre(AllOf(StartsWith("config.json parse error: "), HasSubstr("larger than 16777216 bytes"))));
}

class SpecialLog : public test::SettingsFiles {
 protected:
  void SetUp() override {
    test::SettingsFiles::SetUp();
    ASSERT_EQ(::mkfifo(paths().LOG_PATH.c_str(), 0600), 0);
  }
};

TEST_F(SpecialLog, FifoWithoutReaderLosesTheLine) {
  HeldReader late;
  EXPECT_TRUE(
      returns_without_blocking([] { log("worker error: nobody reads this"); }, [&] { late.open(paths().LOG_PATH); }));
}

TEST_F(SpecialLog, FullFifoLosesTheLineAndReadersGetWholeOnesBefore) {
  int reader = ::open(paths().LOG_PATH.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  log("worker error: first");
  char buf[256];
  ssize_t n = ::read(reader, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_THAT(std::string(buf, static_cast<size_t>(n)), ::testing::EndsWith("] worker error: first\n"));

  // Fill the pipe to the brim; the reader holds it open but never reads.
  int filler = ::open(paths().LOG_PATH.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  while (::write(filler, block.data(), 1) > 0) {
  }
  EXPECT_TRUE(returns_without_blocking([] { log("worker error: no room"); },
                                       [&] {
                                         while (::read(reader, buf, sizeof buf) > 0) {
                                         }
                                       }));
  ::close(filler);
  ::close(reader);
}

}  // namespace
}  // namespace orvante

#endif  // _WIN32
