// Handing a listed picture to other programs and places. Each action reports
// its own failure in an error box and is neither logged nor retried.
#include <QString>

#include "settings/log.hpp"
#include "window/app.hpp"
#include "window/message_boxes.hpp"
#include "shell/shell_layer.hpp"

namespace orvante {

namespace {

// The home folder's Desktop or Documents, or why there is none.
Outcome copy_to_home_folder(const fs::path& path, const char* folder) {
  std::optional<fs::path> home = home_folder();
  if (!home) return Outcome::failure("the home folder is not known");
  return copy_into_folder(path, *home / folder);
}

void report(App* app, const Outcome& outcome, const char* lead) {
  if (!outcome.ok) show_error_box(app, lead, outcome.error);
}

}  // namespace

void App::open_default(const fs::path& path) { report(this, open_with_default_program(path), "Cannot open file:"); }

void App::open_in_explorer(const fs::path& path) {
  report(this, start_detached(native_text("explorer"), {native_text("/select,"), path.native()}),
         "Cannot open Explorer:");
}

void App::sendto_desktop(const fs::path& path) {
  report(this, copy_to_home_folder(path, "Desktop"), "Copy to Desktop failed:");
}

void App::sendto_documents(const fs::path& path) {
  report(this, copy_to_home_folder(path, "Documents"), "Copy to Documents failed:");
}

std::vector<std::pair<std::string, fs::path>> App::get_sendto_items() {
  SendToListing listing = list_sendto_folder(sendto_folder());
  if (!listing.error.empty()) log("get_sendto_items error: " + listing.error);
  std::vector<std::pair<std::string, fs::path>> items;
  items.reserve(listing.entries.size());
  for (SendToEntry& entry : listing.entries) items.emplace_back(std::move(entry.title), std::move(entry.path));
  return items;
}

void App::sendto_dynamic(const fs::path& path, const fs::path& shortcut_path) {
  report(this, open_sendto_entry(shortcut_path, path), "SendTo failed:");
}

}  // namespace orvante
