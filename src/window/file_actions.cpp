/*
 * Carries out the actions on a picture and reports how they went. An action that takes a picture
 * makes one call that yields a Status and passes it to report_failure, the one place that decides
 * how an error is shown. The SendTo entries take two steps: get_sendto_items lists them, and
 * sendto_dynamic takes an entry's path as shortcut_path.
 */
#include "window/file_actions.hpp"

#include <QString>
#include <string_view>

#include "dialogs/message_boxes.hpp"
#include "settings/log.hpp"
#include "shell/shell_layer.hpp"

#ifndef _WIN32
#include "window/desktop_verbs_linux.hpp"
#endif

namespace orvante {

namespace {

// The user's Desktop or Documents, or why there is none.
Status copy_to_home_folder(const fs::path& path, const char* folder, std::string_view xdg_key) {
#ifdef _WIN32
  (void)xdg_key;
  std::optional<fs::path> home = home_folder();
  if (!home) return Status::failure("the home folder is not known");
  return copy_into_folder(path, *home / folder);
#else
  // xdg_user_folder falls back to `folder` under the home folder, so an empty path means that the
  // home folder itself is unknown.
  const fs::path into = xdg_user_folder(xdg_key, folder);
  if (into.empty()) return Status::failure("the home folder is not known");
  return copy_into_folder(path, into);
#endif
}

void report(QWidget* parent, const Status& outcome, const char* lead) { report_failure(parent, outcome, lead); }

}  // namespace

void report_failure(QWidget* parent, const Status& outcome, const char* lead) {
  if (outcome.ok()) return;
  // Logged first, so the line does not depend on the box.
  log(std::string("file action error: ") + lead + " " + outcome.error());
  show_error_box(parent, lead, outcome.error());
}

void open_default(QWidget* parent, const fs::path& path) {
  report(parent, open_with_default_program(path), "Cannot open file:");
}

void open_in_explorer(QWidget* parent, const fs::path& path) {
  // With /select, Explorer opens the parent folder and marks the item; the path alone would open
  // the picture.
  report(parent, start_detached(native_text("explorer"), {native_text("/select,"), path.native()}),
         "Cannot open Explorer:");
}

void sendto_desktop(QWidget* parent, const fs::path& path) {
  // On Windows "Desktop" is the folder's name under the home folder; on Linux it is only the
  // fallback for what the DESKTOP key names.
  report(parent, copy_to_home_folder(path, "Desktop", "DESKTOP"), "Copy to Desktop failed:");
}

void sendto_documents(QWidget* parent, const fs::path& path) {
  report(parent, copy_to_home_folder(path, "Documents", "DOCUMENTS"), "Copy to Documents failed:");
}

std::vector<std::pair<std::string, fs::path>> get_sendto_items() {
  SendToListing listing = list_sendto_folder(sendto_folder());
  if (!listing.error.empty()) log("get_sendto_items error: " + listing.error);
  std::vector<std::pair<std::string, fs::path>> items;
  items.reserve(listing.entries.size());
  // Moved out, as the listing is local and not read again.
  for (SendToEntry& entry : listing.entries) items.emplace_back(std::move(entry.title), std::move(entry.path));
  return items;
}

void sendto_dynamic(QWidget* parent, const fs::path& path, const fs::path& shortcut_path) {
  report(parent, open_sendto_entry(shortcut_path, path), "SendTo failed:");
}

}  // namespace orvante
