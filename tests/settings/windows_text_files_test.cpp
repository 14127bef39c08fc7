// The program's own text files on Windows: CR LF line ends, UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/config_store.hpp"
#include "settings/defaults.hpp"
#include "settings/log.hpp"
#include "settings/settings_json.hpp"
#include "support/windows_test_support.hpp"

namespace orvante {
namespace {

using ::testing::ElementsAre;

// Every line break of text is CR LF: no lone LF, no lone CR.
bool only_crlf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

class WindowsTextFiles : public test::WindowsFiles {};

TEST_F(WindowsTextFiles, SettingsFileIsWrittenWithCrLfAt351Bytes) {
  bootstrap_config();
  const std::string text = test::read_file(paths().CONF_PATH);
  EXPECT_EQ(text.size(), 351u);
  EXPECT_TRUE(only_crlf(text));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
  EXPECT_TRUE(text.ends_with("\r\n}"));
  EXPECT_EQ(load_config(), DEFAULTS());

  // A save of a record with a Windows path keeps the form and reads back.
  Record cfg = DEFAULTS();
  cfg["WATCH_FOLDERS"] = Record::array({"C:\\data\\run 7", "\\\\host\\Прием"});
  save_config(cfg);
  const std::string saved = test::read_file(paths().CONF_PATH);
  EXPECT_TRUE(only_crlf(saved));
  EXPECT_NE(saved.find("    \"C:\\\\data\\\\run 7\",\r\n"), std::string::npos) << saved;
  EXPECT_EQ(load_config(), cfg);
}

TEST_F(WindowsTextFiles, LogLinesEndInCrLfAndKeepNonAsciiAsUtf8) {
  log("worker error: first");
  log("list_images error for \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb5\xd0\xbc: \xc3\x9c \xe5\x86\x99\xe7\x9c\x9f.jpg gone");
  const std::string text = test::read_file(paths().LOG_PATH);
  EXPECT_TRUE(only_crlf(text));
  EXPECT_TRUE(text.ends_with("gone\r\n"));
  EXPECT_THAT(log_messages(), ElementsAre("worker error: first",
                                          "list_images error for \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb5"
                                          "\xd0\xbc: \xc3\x9c \xe5\x86\x99\xe7\x9c\x9f.jpg gone"));
}

}  // namespace
}  // namespace orvante
