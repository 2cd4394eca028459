// The desktop file dialogs list a folder by its entries' names and kinds:
// no file is opened to guess its type (a device file in /proc would block
// the window thread).
#include "client/config/ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/program.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_config_ui";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return new QApplication(argc, argv);
}

TEST(FileDialogs, EntriesAreNamedWithoutReadingThem) {
  App();
  const std::filesystem::path dir = testing_support::MakeTempDir("zym-dialogs-");
  // A picture without a suffix: only its bytes tell what it is.
  const std::filesystem::path picture = dir / "snapshot";
  std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::filesystem::create_directory(dir / "Time");
  const QFileInfo pictureInfo(QString::fromStdString(picture.string()));
  const QFileInfo folderInfo(QString::fromStdString((dir / "Time").string()));

  const auto provider = MakeNameOnlyIconProvider();
  EXPECT_EQ(provider->type(pictureInfo), "File");
  EXPECT_EQ(provider->type(folderInfo), "Folder");
  EXPECT_EQ(provider->type(QFileInfo(QString::fromStdString((dir / "a.dat").string()))), "dat File");
  EXPECT_FALSE(provider->icon(pictureInfo).isNull());

  // The dialogs the program shows use such pictures.
  QString typeInDialog;
  InstallFileDialogService([&](QFileDialog& dialog) {
    ASSERT_NE(dialog.iconProvider(), nullptr);
    typeInDialog = dialog.iconProvider()->type(pictureInfo);
    QTimer::singleShot(0, &dialog, &QDialog::reject);
  });
  FileDialogRequest request;
  request.folder = dir.string();
  EXPECT_TRUE(AskFiles(request).paths.empty());
  EXPECT_EQ(typeInDialog, "File");
  SetFileDialogService(nullptr);
  std::filesystem::remove_all(dir);
}

// A name typed without an extension gets the save dialog's default one
// before the dialog asks about replacing a file: the question names the file
// that would be written, and "No" writes nothing.
TEST(FileDialogs, SaveAddsTheDefaultSuffixBeforeAskingToReplace) {
  App();
  const std::filesystem::path dir = testing_support::MakeTempDir("zym-dialogs-");
  FileDialogRequest request;
  request.save = true;
  request.folder = dir.string();
  request.filter = "(*.zym)|*.zym";
  request.defaultSuffix = "zym";
  QString question;
  InstallFileDialogService([&](QFileDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, &question] {
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText("plant");
      // The replace question runs its own loop inside accept(): answer it
      // from a timer, then leave the dialog.
      auto* answer = new QTimer(&dialog);
      QObject::connect(answer, &QTimer::timeout, &dialog, [&dialog, &question, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer->stop();
        question = box->text();
        box->button(QMessageBox::No)->click();
        QTimer::singleShot(0, &dialog, &QDialog::reject);
      });
      answer->start(10);
      dialog.accept();
    });
  });
  EXPECT_EQ(AskFileName(request), (dir / "plant.zym").string());  // nothing there yet: no question
  EXPECT_TRUE(question.isEmpty());
  std::ofstream(dir / "plant.zym") << "kept";
  EXPECT_EQ(AskFileName(request), "");
  EXPECT_TRUE(question.contains("plant.zym")) << question.toStdString();
  SetFileDialogService(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zym
