// The settings dialog's folder picker, run for real, keeps its recent folders
// in the working directory and writes nothing under the home or the user's
// configuration folder. A program of its own: Qt reads HOME and
// XDG_CONFIG_HOME once per process, so both are set before Qt starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "dialogs/settings_dialog.hpp"
#include "settings/app_paths.hpp"
#include "support/platform.hpp"
#include "support/temp_dir.hpp"

namespace orvante {
namespace {

namespace fs = std::filesystem;

const fs::path& root() {
  static const test::TempDir dir;
  return dir.path();
}

std::vector<std::string> written_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) out.push_back(utf8_path(entry.path()));
  return out;
}

TEST(FolderPicker, KeepsItsRecentFoldersInTheWorkingDirectoryAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows Qt keeps the picker's recent folders in the registry (HKCU\\Software\\QtProject), "
                  "which no path moves";
#endif
  const fs::path work = root() / "work";
  const fs::path pictures = root() / "pictures";
  fs::create_directories(work);
  fs::create_directories(pictures);
  set_paths(work, work);

  Settings dialog(Record::object(), nullptr);
  // The picker runs its own event loop inside Add…: answer it from there.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      picker->setDirectory(QString::fromStdString(utf8_path(root())));
      picker->selectFile(QString::fromStdString(utf8_path(pictures)));
      static_cast<QDialog*>(picker)->accept();  // QFileDialog's own accept() is protected
    }
  });
  answer.start();
  dialog.btn_add->click();
  answer.stop();

  ASSERT_EQ(dialog.lb->count(), 1);
  EXPECT_EQ(fs::path(dialog.lb->item(0)->text().toStdString()), pictures);
  EXPECT_EQ(written_under(root() / "home"), std::vector<std::string>{});
  EXPECT_EQ(written_under(root() / "config"), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_regular_file(work / "QtProject.conf"));
}

}  // namespace
}  // namespace orvante

int main(int argc, char** argv) {
  const std::filesystem::path& root = orvante::root();
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "config");
  const orvante::test::ScopedEnv home("HOME", root / "home"), config("XDG_CONFIG_HOME", root / "config"),
      platform("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
