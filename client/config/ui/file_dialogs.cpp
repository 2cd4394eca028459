/*
 * Turns the core's file-dialog requests into modal QFileDialog runs and hands the result back as
 * plain byte strings. RunFileDialog sets the dialog up from the request, lets the installed hook
 * change it, runs it and returns the chosen paths with a filter index that counts from 1. The
 * core's filter string passes through QtNameFilters, whose list is used both to preselect a filter
 * and to find the chosen one again. The hook lives in one file-wide variable, so a later install
 * replaces it. The busy cursor is a separate, small service on Qt's override cursor.
 */
#include "client/config/ui/file_dialogs.h"

#include <QFileIconProvider>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QDateTime>
#include <QTreeView>

#include "client/controls/ui/modal_loops.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {

namespace {

QString FromAnsi(const std::string& text) { return QString::fromStdString(platform::AnsiToUtf8(text)); }

// Empty means no hook; RunFileDialog tests it before the call.
std::function<void(QFileDialog&)> g_onShow;

// The style's pictures for files, folders and drives.
class NameOnlyIconProvider final : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    // The root is a directory too, so it must be tested before isDir().
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QStringLiteral("Drive");
    if (info.isDir()) return QStringLiteral("Folder");
    // Only the part after the last dot counts: "a.tar.gz" gives "gz File".
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
  }
};

// Qt's own dialog sizes its columns for short dates; the detail view's
// "Date Modified" gets the width of a full date and time.
void WidenDateColumn(QFileDialog& dialog) {
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  // The date is column 3, so fewer than four columns, or no such view in the dialog, leaves
  // everything as it is.
  if (!tree || tree->header()->count() < 4) return;
  const QFontMetrics metrics(tree->font());
  // Day, month, hour and minute all have two digits here, so the sample is about as long as a
  // short date gets.
  const QString sample = QLocale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
  const int wanted = metrics.horizontalAdvance(sample) + metrics.horizontalAdvance(QStringLiteral("MMMM"));
  if (tree->header()->sectionSize(3) < wanted) tree->header()->resizeSection(3, wanted);
}

// The modal loop goes on handling events, and their handlers may take the workspace lock, so the
// caller must not hold it.
FileDialogAnswer RunFileDialog(const FileDialogRequest& request) EXCLUDES(WorkspaceMutex) {
  QFileDialog dialog(QApplication::activeWindow(), FromAnsi(request.title), QFile::decodeName(request.folder.c_str()));
  // The dialog does not take ownership of the provider; this pointer keeps it alive while the
  // dialog runs.
  const std::unique_ptr<QAbstractFileIconProvider> icons = MakeNameOnlyIconProvider();
  dialog.setIconProvider(icons.get());
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                     : request.multiple ? QFileDialog::ExistingFiles
                                        : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // Replaces the file mode set above, so it has to come after it.
  if (request.chooseFolder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
      dialog.selectNameFilter(filters[request.filterIndex - 1]);
  }
  if (request.save && !request.defaultSuffix.empty()) dialog.setDefaultSuffix(FromAnsi(request.defaultSuffix));
  if (!request.fileName.empty()) dialog.selectFile(QFile::decodeName(request.fileName.c_str()));
  // The hook comes after the request's settings, so it can override them, and before the column is
  // widened, since it may switch to Qt's own dialog, where the detail view is found.
  if (g_onShow) g_onShow(dialog);
  WidenDateColumn(dialog);
  // A cancelled dialog returns this as it stands: no paths and the caller's own filter index.
  FileDialogAnswer answer{{}, request.filterIndex};
  if (ExecModal(dialog) != QDialog::Accepted) return answer;
  for (const QString& path : dialog.selectedFiles()) answer.paths.push_back(QFile::encodeName(path).toStdString());
  // Gives -1 when the request had no filters; the index then stays as requested.
  const int chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) answer.filterIndex = chosen + 1;
  return answer;
}

}  // namespace

std::unique_ptr<QAbstractFileIconProvider> MakeNameOnlyIconProvider() {
  return std::make_unique<NameOnlyIconProvider>();
}

// Walks the parts in pairs: "Text|*.txt;*.log|All|*" gives "Text (*.txt *.log)" and "All (*)".
QStringList QtNameFilters(const std::string& filter) {
  QStringList out;
  const QStringList parts = FromAnsi(filter).split('|');
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    // A closing bar, as in "A|*.a|", leaves an empty last part without a partner; it must not
    // become a filter.
    if (parts[i].isEmpty() && (i + 1 >= parts.size() || parts[i + 1].isEmpty())) continue;
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString("*");
    patterns.replace(';', ' ');
    patterns = patterns.simplified();
    // A label that already shows its patterns ("(*.csv)") is shown as it is:
    // the dialog names each kind once.
    const QString shown = "(" + patterns + ")";
    QString label = parts[i].simplified();
    // The test works on a copy with semicolons as spaces, so "(*.a;*.b)" matches too. For "CSV
    // (*.csv)" the label is cut to "CSV " with its space kept, and adding the patterns gives "CSV
    // (*.csv)" again.
    if (QString(label).replace(';', ' ').simplified().endsWith(shown)) label.truncate(label.lastIndexOf('('));
    else label += ' ';
    out << label + shown;
  }
  return out;
}

void InstallFileDialogService(std::function<void(QFileDialog&)> onShow) {
  g_onShow = std::move(onShow);
  SetFileDialogService(RunFileDialog);
}

void InstallBusyCursorService() {
  // Qt keeps override cursors on a stack, so each call with true needs one with false before the
  // normal cursor returns.
  SetBusyCursorService([](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
      QApplication::restoreOverrideCursor();
  });
}

}  // namespace zym
