/*
 * Browses expert notes in a modal window that is kept and reused while its owner lives. Each
 * showing rebuilds the tree from the notes folders, and a double click then looks up the note's
 * text and picture in that same folder list, so the tree must be built before a note can be shown.
 * The tree nodes carry the data between the two steps: one role tells notes from topics, another
 * keeps the name as raw bytes for the file search.
 */
#include "client/reports/ui/expert_notes_window.h"

#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

#include "client/controls/ui/modal_loops.h"
#include "client/controls/ui/ui_text.h"
#include "client/reports/expert_notes.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {

namespace {

constexpr int kFolderImage = 2;
// Besides marking the node, this value is what ShowNote tests before it opens anything; a node
// without it is ignored.
constexpr int kNoteImage = 1;
constexpr int kImageRole = Qt::UserRole + 1;
// Notes are short; a larger file is not a note and is not loaded whole.
constexpr std::streamsize kMaxNoteBytes = 4 << 20;

QString CaptionText() { return UiText(SystemRuleLangStr().Label[88]); }

// The label draws its picture stretched to its own size.
class StretchedPicture : public QLabel {
 public:
  using QLabel::QLabel;
  void SetPicture(const QImage& image) {
    // A null image is how a picture is taken away: paintEvent then draws nothing and HasPicture
    // turns false.
    image_ = image;
    update();
  }
  bool HasPicture() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter p(this);
    p.drawImage(rect(), image_);
  }

 private:
  QImage image_;
};

}  // namespace

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  setObjectName("Form10");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(723, 519);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Splitter2 = new QSplitter(Qt::Vertical, this);
  Splitter2->setObjectName("Splitter2");
  Splitter1 = new QSplitter(Qt::Horizontal, Splitter2);
  Splitter1->setObjectName("Splitter1");
  TreeView1 = new QTreeWidget(Splitter1);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setIndentation(19);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The filter sits on the viewport because an item view receives its mouse events there, not on
  // the tree widget itself.
  TreeView1->viewport()->installEventFilter(this);
  Image1 = new StretchedPicture(Splitter1);
  Image1->setObjectName("Image1");
  Memo1 = new QPlainTextEdit(Splitter2);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Splitter1->setSizes({197, 723 - 197});
  Splitter2->setSizes({519 - 130, 130});
  layout->addWidget(Splitter2);
  Root = new QTreeWidgetItem(TreeView1, QStringList(CaptionText()));
  Root->setData(0, kImageRole, kFolderImage);
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { ShowNote(item); });
  setWindowTitle(CaptionText());
}

void TForm10::TreeView1DblClick() { ShowNote(TreeView1->currentItem()); }

// The cast holds because the constructor creates Image1 as a StretchedPicture; a plain QLabel
// there would break it.
bool TForm10::HasPicture() const { return static_cast<StretchedPicture*>(Image1)->HasPicture(); }

bool TForm10::eventFilter(QObject* watched, QEvent* e) {
  // Any mouse button selects the node under the pointer (none: no node).
  if (watched == TreeView1->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    TreeView1->setCurrentItem(TreeView1->itemAt(m->position().toPoint()));
  }
  return QDialog::eventFilter(watched, e);
}

void TForm10::showEvent(QShowEvent* e) {
  setWindowTitle(CaptionText());
  RebuildTree();
  QDialog::showEvent(e);
}

void TForm10::RebuildTree() {
  Root->setText(0, CaptionText());
  // takeChildren detaches the nodes without deleting them, so they are deleted here. Root itself
  // stays, since the member pointer is used again below.
  qDeleteAll(Root->takeChildren());
  folders_ = ExpertNotesFolders(ProgramDir);
  std::vector<NoteTopic> topics;
  for (const std::string& folder : folders_) {
    // Marks where the earlier folders' topics end, so that each pass adds nodes just for its own.
    // With 3 topics from the first folder, the second pass starts at t = 3.
    const size_t before = topics.size();
    ScanNotes(folder, topics);
    for (size_t t = before; t < topics.size(); ++t) {
      auto* topic = new QTreeWidgetItem(Root, QStringList(AnsiToQString(topics[t].name)));
      topic->setData(0, kImageRole, kFolderImage);
      // The unconverted name is kept beside the displayed one, because ShowNote hands these bytes
      // to the file search.
      topic->setData(0, Qt::UserRole, QByteArray::fromStdString(topics[t].name));
      for (const std::string& note : topics[t].notes) {
        auto* n = new QTreeWidgetItem(topic, QStringList(AnsiToQString(note)));
        n->setData(0, kImageRole, kNoteImage);
        n->setData(0, Qt::UserRole, QByteArray::fromStdString(note));
      }
    }
  }
  Root->setExpanded(true);
}

void TForm10::ShowNote(QTreeWidgetItem* item) {
  // A null item comes from a double click with no current node. The parent is needed below for the
  // topic's name.
  if (!item || item->data(0, kImageRole).toInt() != kNoteImage || !item->parent()) return;
  const std::string topic = item->parent()->data(0, Qt::UserRole).toByteArray().toStdString();
  const std::string note = item->data(0, Qt::UserRole).toByteArray().toStdString();
  setWindowTitle(CaptionText() + " " + AnsiToQString(topic) + "[" + AnsiToQString(note) + "]");
  const std::string text = FindNoteFile(folders_, topic, note, ".txt");
  if (text.empty()) {
    Memo1->clear();
  } else {
    std::ifstream in(text, std::ios::binary);
    std::string bytes;
    if (in) {
      bytes.resize(static_cast<size_t>(kMaxNoteBytes));
      in.read(bytes.data(), kMaxNoteBytes);
      // A file shorter than the buffer ends the read early, and gcount tells how much arrived: a
      // 300-byte note shrinks the buffer from 4 MiB to 300 bytes. A longer file is cut at the
      // limit.
      bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
      Memo1->setPlainText(UiText(bytes));
    }
  }
  auto* picture = static_cast<StretchedPicture*>(Image1);
  const std::string jpg = FindNoteFile(folders_, topic, note, ".jpg");
  if (jpg.empty()) {
    picture->SetPicture(QImage());
  } else {
    QImage image;
    if (image.load(QString::fromStdString(jpg), "JPEG")) picture->SetPicture(image);
  }
}

TForm10& ExpertNotesForm(QWidget* owner) {
  // Owned by the main window: a new main window gets a new notes window.
  static QPointer<TForm10> form;
  // The QPointer turns null when the owner deletes the form, which is what leads to a new one.
  // While a form lives, `owner` has no effect.
  if (!form) form = new TForm10(owner);
  return *form;
}

void Expertise1Click(QWidget* owner) {
  TForm10& form = ExpertNotesForm(owner);
  ExecModal(form);
}

}  // namespace zym
