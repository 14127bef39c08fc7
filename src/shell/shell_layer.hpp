#pragma once

// Handing a picture to other programs and places: starting programs detached,
// the Windows shell's open requests, copies into the home folder, the SendTo
// listing. Standard library only (the Windows calls sit in
// shell_layer_win32.cpp), so all of it but the shell calls is tested on Linux.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "base/utf8.hpp"

namespace orvante {

namespace fs = std::filesystem;

// Text in the form the platform hands to programs: bytes on POSIX systems,
// UTF-16 on Windows.
using NativeString = fs::path::string_type;

// Widens an ASCII text such as a program name or "/select,".
NativeString native_text(std::string_view ascii);

// "{system message}: {path}" for a failed file-system step.
std::string describe_failure(const std::error_code& ec, const fs::path& path);

// Starts `program` (looked up on PATH when it holds no separator) with `args`
// as its arguments, without a command interpreter and without waiting for it.
// Fails only when the program cannot be started; its exit is never observed
// and it leaves no unreaped process behind.
Status start_detached(const NativeString& program, const std::vector<NativeString>& args);

// The picture's default program: the Windows shell's "open", elsewhere
// "open" (macOS) or "xdg-open" with the path.
Status open_with_default_program(const fs::path& file);

// Windows: asks the shell to open the SendTo entry with `file` as its one
// parameter. Elsewhere there is no such shell and this fails.
Status open_sendto_entry(const fs::path& shortcut, const fs::path& file);

// Quotes one argument for a Windows command line or a shell parameter string
// so that the receiver's standard argument splitting (CommandLineToArgvW)
// gives it back unchanged: quoted when empty or holding a blank, tab, line
// feed, vertical tab or double quote; inside quotes, backslashes that come
// before a double quote or the closing quote are doubled.
std::string quote_argument(std::string_view arg);
std::wstring quote_argument(std::wstring_view arg);

// An environment variable as a path; nothing when unset or empty.
std::optional<fs::path> environment_path(const char* name);

// The user's home folder: HOME (USERPROFILE, then HOMEDRIVE and HOMEPATH on
// Windows), else the account database on POSIX systems.
std::optional<fs::path> home_folder();

// Copies `src` into `folder` under its own file name, replacing a file of
// that name, with the source's modification time. The folder is not created.
// Copying a file onto itself is refused and leaves it intact. The copy is
// made beside the destination and renamed into place, so a failure never
// leaves a half-written picture or destroys the file it was to replace.
Status copy_into_folder(const fs::path& src, const fs::path& folder);

// One entry of the SendTo folder that the context menu offers.
struct SendToEntry {
  std::string title;  // UTF-8: the item's name without its last suffix
  fs::path path;      // the SendTo folder joined with the item's name
};

struct SendToListing {
  std::vector<SendToEntry> entries;
  std::string error;  // empty unless the listing failed, at its start or part-way
};

// APPDATA/Microsoft/Windows/SendTo, or that relative path (against the
// current directory) when APPDATA is unset or empty.
fs::path sendto_folder();

// The suffix of a name: from its last dot on, when that dot is neither its
// first nor its last character; otherwise empty.
std::string_view name_suffix(std::string_view name);

// One listed item; the step that yields it reports a failure through ec.
struct ListingItem {
  fs::path name;
  bool is_directory = false;
};
using ListingStep = std::function<std::optional<ListingItem>(std::error_code& ec)>;

// The entries among the items that `next` yields, in their order: names with
// the suffix ".lnk" or ".desklink" in any case, and directories. A failing
// step ends the listing with what was gathered.
SendToListing collect_sendto_entries(const fs::path& folder, const ListingStep& next);

// The SendTo entries of `folder`'s own items; a missing folder gives none and
// no error.
SendToListing list_sendto_folder(const fs::path& folder);

}  // namespace orvante
