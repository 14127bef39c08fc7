// The shell layer against Windows itself: the SendTo folder under APPDATA,
// quoting checked by the system's own CommandLineToArgvW, and ShellExecuteW
// handing a picture's path to a SendTo entry as one parameter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// (separate block: shellapi.h builds on windows.h)
#include <shellapi.h>

#include "shell/shell_layer.hpp"
#include "shell/shell_test_support.hpp"
#include "support/windows_test_support.hpp"

namespace orvante {
namespace {

using test::u8;
using ::testing::ElementsAre;

// Each launch test runs one path: write_recording_program puts a copy of the recorder under tmp_,
// the shell layer starts it, and wait_for_recording polls the out folder until the record appears.
// The arguments are then compared whole, so a lost quote, a split or an expansion shows as a
// mismatch. The quoting test starts no program and needs no files, so it does without the fixture.
class WindowsShell : public test::WindowsFiles {};

// desktop.ini must be left out, and titles lose their extension even for a folder: "Archive.d" is
// listed as "Archive". The comparison ignores order.
TEST_F(WindowsShell, SendToEntriesAreListedFromAppdata) {
  const std::filesystem::path appdata = tmp_ / "Roaming";
  const std::filesystem::path folder = appdata / "Microsoft" / "Windows" / "SendTo";
  test::write_file(folder / "Viewer.lnk", "");
  test::write_file(folder / "desktop.ini", "");
  std::filesystem::create_directories(folder / "Archive.d");
  // Must be set before sendto_folder() is called; the earlier value returns when the test ends.
  test::ScopedEnv env("APPDATA", u8(appdata).c_str());

  EXPECT_EQ(sendto_folder(), folder);
  SendToListing listing = list_sendto_folder(sendto_folder());
  EXPECT_EQ(listing.error, "");
  std::vector<std::string> titles;
  for (const SendToEntry& e : listing.entries) titles.push_back(e.title);
  EXPECT_THAT(titles, ::testing::UnorderedElementsAre("Viewer", "Archive"));
}

// What a receiving program makes of one quoted parameter: the system's own
// splitting, after a program name.
std::vector<std::wstring> system_split(const std::wstring& parameters) {
  int argc = 0;
  // The system splits the first token by other rules than the rest, so a program name takes that
  // place and the loop starts at 1.
  LPWSTR* argv = ::CommandLineToArgvW((L"program.exe " + parameters).c_str(), &argc);
  std::vector<std::wstring> out;
  // A failed split leaves argv null and the result empty, which no case accepts.
  for (int i = 1; argv && i < argc; ++i) out.emplace_back(argv[i]);
  ::LocalFree(argv);
  return out;
}

TEST(WindowsQuoting, OneParameterComesBackWholeFromTheSystemsSplitting) {
  // The empty text must still yield one argument. A final backslash must not escape a closing
  // quote: inside quotes, "trailing space\" needs it doubled.
  const std::wstring cases[] = {L"C:\\pics\\a.jpg",
                                L"C:\\pics\\run 7\\a b.jpg",
                                L"",
                                L" ",
                                L"\t",
                                L"a\"b",
                                L"\"",
                                L"\"\"",
                                L"trailing\\",
                                L"trailing space\\",
                                L"\\\\server\\share\\two\\\\ \\\\",
                                L"a\\\"b c",
                                L"&^%PATH%(1) !x! ;,=",
                                L"\\\\?\\C:\\long path\\x.jpg",
                                L"Прием\\Ü 写真.jpg"};
  for (const std::wstring& arg : cases) {
    const std::wstring quoted = quote_argument(std::wstring_view(arg));
    EXPECT_THAT(system_split(quoted), ElementsAre(arg))
        << u8(std::filesystem::path(arg)) << " as " << u8(std::filesystem::path(quoted));
  }
}

TEST_F(WindowsShell, ShellExecuteHandsAPathWithShellCharactersAsOneParameter) {
  const std::filesystem::path entry = tmp_ / "SendTo" / "Recorder.exe";
  test::write_recording_program(entry, tmp_ / "out");
  // The picture is never created; just its path text matters. A command shell would expand %PATH%
  // and cut at the ampersand.
  const std::filesystem::path picture =
      test::from_u8(u8(tmp_.path()) + "\\run 7 & co\\^caret %PATH% (copy) ;x, = !y!\\Ü 写真.jpg");

  Status r = open_sendto_entry(entry, picture);
  ASSERT_TRUE(r.ok()) << r.error();
  test::Recorded rec = test::wait_for_recording(tmp_ / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre(u8(picture)));
}

TEST_F(WindowsShell, StartDetachedHandsEachArgumentWhole) {
  // The blank in the folder name puts the program's own path to the test too.
  const std::filesystem::path program = tmp_ / "bin dir" / "recorder.exe";
  test::write_recording_program(program, tmp_ / "out");
  Status r = start_detached(program.native(), {L"/select,", L"C:\\a b\\c (1) & d.jpg", L"end\\"});
  ASSERT_TRUE(r.ok()) << r.error();
  test::Recorded rec = test::wait_for_recording(tmp_ / "out");
  ASSERT_TRUE(rec.found);
  EXPECT_THAT(rec.args, ElementsAre("/select,", "C:\\a b\\c (1) & d.jpg", "end\\"));
}

TEST_F(WindowsShell, AMissingSendToEntryFails) {
  Status r = open_sendto_entry(tmp_ / "SendTo" / "gone.lnk", tmp_ / "a.jpg");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace orvante
