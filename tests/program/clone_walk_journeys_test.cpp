// The README's walk from a clone to live values, as its words say: the
// configuration text it writes, into the folder it names, that folder as the
// real gatherd's working folder and as the program folder of the client it
// starts without a recording (holding what the build put there), then the
// connection's arrow clicked, its first signal double-clicked and Online >
// Monitoring, while a UDP source of the test's own sends the datagrams the
// configuration describes. The first live curve stands in the first area,
// with no area beside it and no box on the way.
#include <QApplication>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWindow>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/shared_maps.h"
#include "program/program_fixture.h"
#include "support/child_process.h"
#include "support/loopback_port.h"

#if defined(ZYM_GATHERD_PATH) && defined(ZYM_CLIENT_PATH)

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The walk as the README's section "Live values from a clone" writes it:
// the configuration text of its here-document and the folders its commands
// name, relative to the clone.
struct ReadmeWalk {
  std::string config;       // the here-document, lines ended by line feeds
  std::string configFolder; // where "cat >" writes Config.csv
  std::string serviceFolder, service;  // "(cd <folder> && <service> --headless) &"
  std::string client;       // the client's command
  std::string error;        // what the section lacks
};

ReadmeWalk ReadWalk(const std::string& readme) {
  ReadmeWalk walk;
  const std::size_t at = readme.find("\n### Live values from a clone\n");
  if (at == std::string::npos) {
    walk.error = "no section \"Live values from a clone\"";
    return walk;
  }
  std::istringstream in(readme.substr(at + 1));
  std::string line;
  bool heading = true, inDocument = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0 && !heading) break;  // the next section
    heading = false;
    if (line.rfind("    ", 0) != 0) continue;       // commands are indented
    const std::string command = line.substr(4);
    if (inDocument) {
      if (command == "EOF") inDocument = false;
      else walk.config += command + "\n";
      continue;
    }
    const std::string cat = "cat > ", doc = "/Config.csv <<'EOF'";
    if (command.rfind(cat, 0) == 0 && command.size() > cat.size() + doc.size() &&
        command.compare(command.size() - doc.size(), doc.size(), doc) == 0) {
      walk.configFolder = command.substr(cat.size(), command.size() - cat.size() - doc.size());
      inDocument = true;
      continue;
    }
    const std::string cd = "(cd ", and_ = " && ", tail = " --headless) &";
    if (command.rfind(cd, 0) == 0 && command.find(and_) != std::string::npos &&
        command.size() > tail.size() && command.compare(command.size() - tail.size(), tail.size(), tail) == 0) {
      const std::size_t a = command.find(and_);
      walk.serviceFolder = command.substr(cd.size(), a - cd.size());
      walk.service = command.substr(a + and_.size(), command.size() - tail.size() - a - and_.size());
      continue;
    }
    if (command.size() > 10 && command.compare(command.size() - 10, 10, "/ZymClient") == 0) walk.client = command;
  }
  if (walk.config.empty()) walk.error = "no configuration text written into Config.csv";
  else if (walk.serviceFolder.empty()) walk.error = "no command that starts gatherd in a folder";
  else if (walk.client.empty()) walk.error = "no command that starts the client";
  return walk;
}

// A path of the clone's build folder ("build/...") in the build these tests
// run from.
fs::path InThisBuild(const std::string& path) {
  const fs::path build = fs::path(ZYM_RUN_DIR).parent_path();
  const std::string prefix = "build/";
  return path.rfind(prefix, 0) == 0 ? build / path.substr(prefix.size()) : fs::path("/nonexistent") / path;
}

// Big-endian bytes of a value, as the "S" connection's PLC sends them.
template <typename T>
std::string BigEndian(T value) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  return std::string(std::rbegin(b), std::rend(b));
}

class CloneWalkJourney : public ProgramTest {
 protected:
  void SetUp() override {
    names_.Enter("clonewalk");
    ProgramTest::SetUp();
    sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  }
  void TearDown() override {
    if (sender_ >= 0) ::close(sender_);
    ProgramTest::TearDown();
    CloseAllMaps();
    names_.Leave();
  }

  void Send(int port, const std::string& body) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(sender_, body.data(), body.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // Pixels of the colour of area `a`'s first curve in the right quarter of
  // its plot, where a live view draws its newest samples.
  int LivePixels(int a) {
    TAreaRect r{};
    uint32_t colour = 0;
    {
      MutexLock lock(WorkspaceMutex);
      if (a > AreasInUse || AreaCurveCount[a] < 1 || !IsValidSignalIndex(AreaCurves[a][1].SignalIndex)) return 0;
      r = PanelLayout.AreaRect[a];
      colour = DisplaySignals[static_cast<std::size_t>(AreaCurves[a][1].SignalIndex)].Color;
    }
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF) & 0xFFFFFF;
    const QImage shot = Panel().grab().toImage().convertToFormat(QImage::Format_RGB32);
    int hits = 0;
    for (int y = r.Top + 1; y < r.Bottom - 1 && y < shot.height(); ++y)
      for (int x = r.Right - (r.Right - r.Left) / 4; x < r.Right - 1 && x < shot.width(); ++x)
        hits += (shot.pixel(x, y) & 0xFFFFFF) == want;
    return hits;
  }

  OwnSharedMemoryNames names_;
  int sender_ = -1;
};

TEST_F(CloneWalkJourney, TheReadmesWalkShowsTheFirstLiveCurveInTheFirstArea) {
  const ReadmeWalk walk = ReadWalk(FileText(fs::path(ZYM_SOURCE_DIR) / "README.md"));
  ASSERT_EQ(walk.error, "");
  // One folder for the three commands: the configuration, the service's
  // working folder and the client's program folder, which is the folder of
  // the client the build makes.
  EXPECT_EQ(walk.serviceFolder, walk.configFolder);
  EXPECT_EQ(walk.client, walk.configFolder + "/ZymClient");
  const fs::path folder = InThisBuild(walk.configFolder);
  EXPECT_EQ(fs::weakly_canonical(folder / "ZymClient"), fs::weakly_canonical(ZYM_CLIENT_PATH)) << walk.client;
  EXPECT_EQ(fs::weakly_canonical(folder / walk.service), fs::weakly_canonical(ZYM_GATHERD_PATH)) << walk.service;

  // The program folder holds what the build put into that folder for a
  // client to open at start: a workspace and recordings, if any.
  fs::remove(Path("config.zym"));
  fs::remove(Path("sample.dat"));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".zym" || e.path().extension() == ".dat")
      fs::copy_file(e.path(), Path(e.path().filename().string()));
  // The README's text as written; its port, which tests running side by
  // side cannot share, is one of this test's own.
  const int port = testing_support::FreeUdpPort();
  std::string config = walk.config;
  ASSERT_EQ(config.rfind("[2001,", 0), 0u) << config;
  config.replace(1, 4, std::to_string(port));
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary) << config;
  fs::create_directories(Path("gatherd"));
  testing_support::ChildProcess gatherd({ZYM_GATHERD_PATH, "--headless"}, {"ZYM_PROGRAM_DIR=" + Path("gatherd")},
                                        Folder(), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());

  TForm1& w = Start();
  if (!w.Panel2()->isVisible()) Trigger("ShowSignalTree1");
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 0) << "the client opens with areas of its own";
  }
  ExplorerTree& tree = *w.Explorer()->TreeView1;
  const QString caption = QString::number(port) + ":Line 1";
  QTreeWidgetItem* connection = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    const QList<QTreeWidgetItem*> found = tree.findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    connection = found.isEmpty() ? nullptr : found.front();
    return connection && tree.visualItemRect(connection).isValid();
  })) << "the signal tree shows no " << caption.toStdString();
  QWindow* window = w.windowHandle();
  ASSERT_NE(window, nullptr);
  const auto inWindow = [&](QPoint p) { return tree.viewport()->mapTo(&w, p); };
  // A click on the connection's arrow, left of its picture.
  const QRect connectionRow = tree.visualItemRect(connection);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    inWindow({connectionRow.left() - tree.indentation() / 2, connectionRow.center().y()}));
  ASSERT_TRUE(WaitFor([&] { return connection->isExpanded() && connection->childCount() == 3; }));
  QTreeWidgetItem* temperature = connection->child(0);
  ASSERT_EQ(temperature->text(0).toStdString(), "1:Temperature");
  const QRect row = tree.visualItemRect(temperature);
  QTest::mouseDClick(window, Qt::LeftButton, {},
                     inWindow({row.left() + tree.fontMetrics().horizontalAdvance(temperature->text(0)) / 2,
                               row.center().y()}));
  QApplication::processEvents();
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, 1);
    ASSERT_EQ(AreaCurveCount[1], 1);
    EXPECT_EQ(AreaCurves[1][1].Port, port);
    EXPECT_EQ(AreaCurves[1][1].Channel, 1);
  }
  // The legend the first area draws.
  const std::string name = "[" + std::to_string(port) + ":1]Temperature";
  bool legend = false;
  Panel().SetTextRecorder([&](int, int, const QString& text, uint32_t, const Canvas::TextBox&) {
    if (text.startsWith(QString::fromStdString(name))) legend = true;
  });
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  // The PLC's datagrams: Temperature rising by tenths, Pressure, Speed.
  int i = 0;
  const bool drawn = WaitFor([&] {
    ++i;
    Send(port, BigEndian(20.0f + static_cast<float>(i % 50) / 10) + BigEndian(static_cast<int16_t>(120 + i % 7)) +
                   BigEndian(3.25f));
    return LivePixels(1) >= 20 && legend;
  });
  Shot(w, "clone-walk");
  EXPECT_TRUE(drawn) << "no live curve in the first area (" << LivePixels(1) << " pixels), legend drawn: " << legend;
  Panel().SetTextRecorder({});
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 1) << "areas beside the first live curve";
  }
  std::vector<std::string> boxes;
  for (const ModalWatcher::Seen& s : Modals().seen()) boxes.push_back((s.type + ": " + s.text).toStdString());
  EXPECT_EQ(boxes, std::vector<std::string>{});
  Trigger("Monitoringonoff1");
  CloseAllMaps();
  Stop();
  gatherd.Stop(std::chrono::seconds(10));
}

}  // namespace
}  // namespace zym

#endif
