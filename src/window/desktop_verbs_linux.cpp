/*
 * Finds the user's folders from user-dirs.dirs and shows a picture in the file manager over D-Bus.
 * For a folder, xdg_user_folder reads the file and user_dir_from_text does the parsing on plain
 * text alone. For showing, the call goes out without waiting, and its finished signal decides
 * whether open_folder steps in; without a bus connection open_folder runs at once.
 */
#include "window/desktop_verbs_linux.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "base/utf8.hpp"
#include "shell/shell_layer.hpp"
#include "window/file_actions.hpp"

namespace orvante {

namespace detail {
std::string desktop_bus_address;
}  // namespace detail

namespace {

constexpr int kShowItemsTimeoutMs = 5000;  // a file manager started by the bus takes a moment

// A value as the file's shell-like quoting gives it: quotes dropped, a
// backslash taking the next character as it is.
std::string unquoted(std::string_view value) {
  // `"$HOME/My \"Pics\""` comes out as `$HOME/My "Pics"`. $HOME is left for the caller to replace,
  // and a lone backslash at the end is dropped.
  std::string out;
  bool escaped = false;
  for (char c : value) {
    if (escaped) {
      out += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c != '"') {
      out += c;
    }
  }
  return out;
}

QDBusConnection desktop_bus() {
  if (detail::desktop_bus_address.empty()) return QDBusConnection::sessionBus();
  const QString address = QString::fromStdString(detail::desktop_bus_address);
  // Qt shares connections by name, so the address is part of it: another address must not be given
  // the connection opened before.
  return QDBusConnection::connectToBus(address, "orvante desktop bus " + address);
}

QString local_text(const fs::path& path) { return QFile::decodeName(path.native().c_str()); }

// The folder of the picture, opened by the desktop's opener; `why` says why
// the file manager was not asked or did not answer.
void open_folder(QWidget* parent, const fs::path& path, const QString& why) {
  // When the folder opens, `why` is not shown: report_failure does nothing for a success.
  const Status opened = start_detached(native_text("xdg-open"), {path.parent_path().native()});
  report_failure(parent, opened.with_lead("no file manager answered (" + why.toStdString() + "), and "),
                 "Cannot show the folder:");
}

}  // namespace

fs::path user_dir_from_text(std::string_view text, std::string_view key, const fs::path& home,
                            const fs::path& fallback) {
  const std::string name = "XDG_" + std::string(key) + "_DIR";
  std::istringstream lines{std::string(text)};
  std::string line;
  // The last usable line for the key wins; a later one whose value is neither form leaves an
  // earlier find in place.
  fs::path found;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The "=" is compared too, so that a longer name with the same beginning does not match. For
    // DESKTOP the name has 15 characters: 16 are compared, and the value starts right after them.
    // A blank before the "=" makes the line not match.
    if (line.compare(start, name.size() + 1, name + "=") != 0) continue;
    const std::string value = unquoted(std::string_view(line).substr(start + name.size() + 1));
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      // "$HOME/Desk" leaves "/Desk", whose slash has to go: joined with an absolute path, `home`
      // would be replaced by it. "$HOME" and "$HOME/" both give the home folder itself.
      const std::string rest = value.substr(5);
      found = rest.size() > 1 ? home / fs::path(rest.substr(1)) : home;
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  return found.empty() ? home / fallback : found;
}

fs::path xdg_user_folder(std::string_view key, const fs::path& fallback) {
  const std::optional<fs::path> home = home_folder();
  if (!home) return {};
  const fs::path config = environment_path("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::ostringstream text;
  // A file that cannot be opened leaves the text empty, which the parser answers with the
  // fallback.
  if (in) text << in.rdbuf();
  return user_dir_from_text(text.str(), key, *home, fallback);
}

void show_in_folder(QWidget* parent, const fs::path& path) {
  QDBusConnection bus = desktop_bus();
  if (!bus.isConnected()) {
    open_folder(parent, path, "no session bus: " + bus.lastError().message());
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems takes a list of URIs, hence the percent-encoded file URL, and a startup id, left
  // empty here.
  call << QStringList{QUrl::fromLocalFile(local_text(path)).toString(QUrl::FullyEncoded)} << QString();
  // The watcher is a child of `parent`, which is also the connection's context: if that widget is
  // destroyed before the answer comes, neither the folder nor a box is opened.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), parent);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, parent,
                   [parent = QPointer<QWidget>(parent), path](QDBusPendingCallWatcher* done) {
                     // Not deleted directly, since the watcher is still emitting its signal here.
                     done->deleteLater();
                     if (done->isError()) open_folder(parent, path, done->error().message());
                   });
}

void copy_path(const fs::path& path) { QGuiApplication::clipboard()->setText(local_text(path)); }

}  // namespace orvante
