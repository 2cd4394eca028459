// gatherd's status window, offscreen: its size, the lamps between paints and
// the heading's colour, fed by the status thread's cadence.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/log.h"
#include "common/program.h"
#include "common/gatherd_names.h"
#include "common/shared_maps.h"
#include "gatherd/service.h"
#include "gatherd/service_loop.h"
#include "gatherd/status_picture.h"
#include "gatherd/texts.h"
#include "gatherd/ui/status_window.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/loopback_port.h"

namespace zym::gatherd {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_gatherd_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

Rgb Pixel(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return Rgb{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    SetTextLanguage(0);
  }
  // Five passes of the status thread: the last one paints.
  StatusPicture NextPicture(int connections) {
    StatusPicture picture;
    for (int n = 1; n < kPassesPerPaint; ++n) EXPECT_FALSE(cadence_.Pass(alive_, connections, picture));
    EXPECT_TRUE(cadence_.Pass(alive_, connections, picture));
    picture.Phase = StatusPhase::Serving;  // as the service marks it once it serves
    return picture;
  }
  QImage Paint(StatusWindow& window, const StatusPicture& picture) {
    window.ShowPicture(picture);
    QImage image(window.size(), QImage::Format_RGB32);
    window.render(&image);
    return image;
  }
  // The middle of lamp j, inside its pen.
  static Rgb Lamp(const QImage& image, int connections, int j) {
    const PixelRect r = ComputeStatusGeometry(connections).Lamp(j);
    return Pixel(image, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  }

  AliveCounters alive_;
  StatusCadence cadence_;
};

TEST_F(StatusWindowTest, SeventeenConnectionsTwoRowsOfLamps) {
  StatusWindow window;
  for (int i = 1; i <= 17; ++i) alive_.value[i] = 10;
  alive_.value[2] = 0;
  std::vector<Rgb> first, second;
  for (int paint = 0; paint < 4; ++paint) {
    const QImage image = Paint(window, NextPicture(17));
    ASSERT_EQ(window.width(), 560);
    ASSERT_EQ(window.height(), 230);
    first.push_back(Lamp(image, 17, 1));
    second.push_back(Lamp(image, 17, 2));
    for (int j = 18; j <= 32; ++j) EXPECT_EQ(Lamp(image, 17, j), kWindowGrey) << j;
    // The pen and the grid: lamp 17 starts the second row at (80, 45).
    EXPECT_EQ(Pixel(image, 80, 45), kLampPen);
    EXPECT_EQ(Pixel(image, 99, 64), kLampPen);
    EXPECT_EQ(Pixel(image, 100, 64), kWindowGrey) << "the right edge is left out";
    // The etched frame: dark at the left and top, light at the right and bottom.
    EXPECT_EQ(Pixel(image, 40, 120), kEtchDark);
    EXPECT_EQ(Pixel(image, 300, 80), kEtchDark);
    EXPECT_EQ(Pixel(image, 520, 120), kEtchLight);
    EXPECT_EQ(Pixel(image, 300, 160), kEtchLight);
  }
  // Blink 1, 2, 3, 4: grey on odd, green on even.
  EXPECT_EQ(first, (std::vector<Rgb>{kWindowGrey, kLampGreen, kWindowGrey, kLampGreen}));
  EXPECT_EQ(second, (std::vector<Rgb>(4, kWindowGrey))) << "a silent connection stays grey";
  EXPECT_FALSE(window.headingGreen());
}

TEST_F(StatusWindowTest, HeadingIsGreenOnlyWhileEveryCounterIsAboveZero) {
  StatusWindow window;
  struct Case {
    std::vector<int32_t> counters;  // connections 1..n
    bool green;
  };
  const Case cases[] = {
      {{1, 10, 5}, true}, {{1, 0, 5}, false}, {{-1, 10, 5}, false}, {{10}, true}, {{}, true},
  };
  for (const Case& c : cases) {
    // Counters beyond the connection count stay 0 and do not matter.
    for (auto& v : alive_.value) v = 0;
    for (std::size_t i = 0; i < c.counters.size(); ++i) alive_.value[i + 1] = c.counters[i];
    const int n = static_cast<int>(c.counters.size());
    Paint(window, NextPicture(n));
    EXPECT_EQ(window.headingGreen(), c.green) << n;
    EXPECT_EQ(HeadingColour(window.picture()), c.green ? kHeadingGreen : kHeadingGrey);
    EXPECT_EQ(window.height(), 25 * ComputeStatusGeometry(n).Rows + 180);
  }
}

// Before a configuration is served, and after a start-up that served none,
// the heading never says that data is gathering.
TEST_F(StatusWindowTest, HeadingSpeaksOfGatheringOnlyWhileServing) {
  struct Case {
    int language;
    StatusPhase phase;
    const char* heading;
  };
  for (const Case& c : {Case{0, StatusPhase::Starting, "Starting..."}, Case{0, StatusPhase::Ended, "Not gathering"},
                        Case{0, StatusPhase::Serving, "All data is gathering..."},
                        Case{1, StatusPhase::Starting, "正在启动..."}, Case{1, StatusPhase::Ended, "未在采集"},
                        Case{1, StatusPhase::Serving, "所有数据正在采集..."}}) {
    SetTextLanguage(c.language);
    StatusWindow window;
    StatusPicture picture;
    picture.Phase = c.phase;
    const QImage image = Paint(window, picture);
    EXPECT_EQ(window.headingText(), QString::fromUtf8(c.heading));
    EXPECT_EQ(window.headingGreen(), c.phase == StatusPhase::Serving);
    // No pixel of the heading is green unless it serves.
    const StatusGeometry g = ComputeStatusGeometry(0);
    bool green = false;
    for (int y = g.HeadingY(); y < g.HeadingY() + 46; ++y)
      for (int x = 0; x < image.width(); ++x) green = green || Pixel(image, x, y) == kHeadingGreen;
    EXPECT_EQ(green, c.phase == StatusPhase::Serving) << c.heading;
  }
  // A window just made has no picture yet: it is starting.
  StatusWindow fresh;
  EXPECT_EQ(fresh.headingText(), QString::fromUtf8("正在启动..."));
  SetTextLanguage(0);
}

// Serving, the heading says whether all, some or none of the connections
// gather: a connection not served, one whose items the PLC all refuses, a
// silent one and one after the 100th (no lamp) do not.
TEST_F(StatusWindowTest, HeadingCountsTheConnectionsThatGather) {
  struct Case {
    const char* name;
    std::vector<int32_t> counters;  // connections 1..n
    std::vector<int> unserved, refused;
    int notShown;
    const char* heading;
  };
  const Case cases[] = {
      {"all", {10, 5, 1}, {}, {}, 0, "All data is gathering..."},
      {"one silent", {10, 0, 1}, {}, {}, 0, "2 of 3 gathering..."},
      {"four of six not served", {10, 10, 0, 0, 0, 0}, {3, 4, 5, 6}, {}, 0, "2 of 6 gathering..."},
      {"every item refused", {10, 10}, {}, {1, 2}, 0, "Not gathering"},
      {"none", {0, 0}, {}, {}, 0, "Not gathering"},
      {"900 without a lamp", std::vector<int32_t>(100, 10), {}, {}, 900, "100 of 1000 gathering..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i <= 100; ++i) {
      alive_.value[i] = 0;
      alive_.unserved[i] = false;
      alive_.itemsRefused[i] = false;
    }
    for (std::size_t i = 0; i < c.counters.size(); ++i) alive_.value[i + 1] = c.counters[i];
    for (int i : c.unserved) alive_.unserved[static_cast<std::size_t>(i)] = true;
    for (int i : c.refused) alive_.itemsRefused[static_cast<std::size_t>(i)] = true;
    StatusPicture picture = NextPicture(static_cast<int>(c.counters.size()));
    picture.NotShown = c.notShown;
    EXPECT_EQ(HeadingText(picture), c.heading);
    EXPECT_EQ(AllGathering(picture), std::string(c.heading) == "All data is gathering...");
  }
}

// A connection that is not served is red and steady, one whose items the PLC
// all refuses is amber where a gathering one is green; below the frame one
// line names each, and the window grows to hold them.
TEST_F(StatusWindowTest, UnservedAndRefusedConnectionsHaveLampsAndLinesOfTheirOwn) {
  StatusWindow window;
  for (int i = 1; i <= 3; ++i) alive_.value[i] = 10;
  alive_.unserved[2] = true;
  alive_.itemsRefused[3] = true;
  const std::string longNote(140, 'x');
  std::vector<Rgb> lamp2, lamp3;
  for (int paint = 0; paint < 2; ++paint) {
    StatusPicture picture = NextPicture(3);
    picture.Notes = {"Connection 2 (port 5001) is not served: frame of 32,770 bytes over 32,767.", longNote};
    const QImage image = Paint(window, picture);
    const StatusGeometry g = ComputeStatusGeometry(3, 2, window.width());
    for (auto [j, seen] : {std::pair{2, &lamp2}, std::pair{3, &lamp3}}) {
      const PixelRect r = g.Lamp(j);
      seen->push_back(Pixel(image, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2));
    }
    EXPECT_FALSE(window.headingGreen());
    EXPECT_EQ(window.height(), 25 + 180 + 2 * kNoteLineHeight + 10);
    EXPECT_GT(window.width(), 560) << "the long line widens the window";
    // Each line is drawn: dark pixels on its row.
    for (int k = 0; k < 2; ++k) {
      int dark = 0;
      for (int y = g.NoteY(k); y < g.NoteY(k) + kNoteLineHeight; ++y)
        for (int x = 0; x < image.width(); ++x) dark += Pixel(image, x, y).g < 100;
      EXPECT_GT(dark, 20) << k;
    }
  }
  EXPECT_EQ(lamp2, (std::vector<Rgb>{kLampRed, kLampRed}));
  EXPECT_EQ(lamp3, (std::vector<Rgb>{kWindowGrey, kLampAmber}));
}

// ---- The service and its window, put together as gatherd's main does ----

using testing_support::FreeUdpPort;

void SendFloat(int port, float value) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)!::sendto(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// gatherd's service on its loop thread, its status thread painting into the
// window on this (the GUI) thread: the wiring of gatherd's main.
class ServiceWindow : public StatusWindowTest {
 protected:
  void SetUp() override {
    StatusWindowTest::SetUp();
    dir_ = testing_support::MakeTempDir("zym-gatherd-window-");
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    savedPrefix_ = p ? p : "";
    prefix_ = savedPrefix_ + "gdwin" + std::to_string(::getpid()) + "_";
    ::setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
  }
  void TearDown() override {
    Stop();
    FlushLog();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) std::filesystem::remove(e.path(), ec);
    ::setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    ProgramDir = savedProgramDir_;
    std::filesystem::remove_all(dir_, ec);
    SetTextLanguage(0);
  }
  void Start(const std::string& config) {
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << config << "[Database]\r\nDatabaseType=0\r\n";
    loop_ = std::make_unique<ServiceLoop>();
    ASSERT_TRUE(loop_->Init(false));
    ServiceLoop& loop = *loop_;
    service_ = std::make_unique<GatherService>(nullptr);
    service_->SetSocketWatch([&loop](int fd, std::function<void()> ready) { loop.Watch(fd, std::move(ready)); },
                             [&loop](int fd) { loop.Unwatch(fd); });
    service_->SetServiceLoop([&loop](std::function<void()> work) { loop.Post(std::move(work)); },
                             [&loop](int ms, std::function<void()> tick) { loop.SetTimer(ms, std::move(tick)); });
    window_ = std::make_unique<StatusWindow>();
    StatusWindow& window = *window_;
    service_->SetPaintRequest([&window](const StatusPicture& picture) { window.RequestPaint(picture); });
    loop.Post([this] { outcome_ = service_->FormCreate(dir_.string()); });
    thread_ = std::thread([&loop] { loop.Run(); });
  }
  // The close sequence on the loop's thread, as a stop signal runs it.
  void Stop() {
    if (!thread_.joinable()) return;
    loop_->Post([this] {
      service_->FormClose();
      loop_->Quit();
    });
    thread_.join();
    service_.reset();
    loop_.reset();
  }
  // Runs the GUI thread (and `each`, every 100 ms) until the heading says
  // `heading`, for at most 30 s.
  bool WaitForHeading(const QString& heading, const std::function<void()>& each = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window_->headingText() != heading && std::chrono::steady_clock::now() < end) {
      if (each) each();
      QApplication::processEvents(QEventLoop::AllEvents, 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return window_->headingText() == heading;
  }
  // With ZYM_SHOTS_DIR set, the window as it stands into <name>.png there.
  void Shot(const std::string& name) {
    const char* folder = std::getenv("ZYM_SHOTS_DIR");
    if (!folder || !*folder) return;
    QApplication::processEvents();
    window_->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }
  bool NameExists(const std::string& name) const {
    return std::filesystem::exists("/dev/shm" + platform::SharedMemoryName(name));
  }

  std::filesystem::path dir_;
  std::string savedProgramDir_, savedPrefix_, prefix_;
  std::unique_ptr<StatusWindow> window_;  // a new one each start, as each run of gatherd has
  std::unique_ptr<ServiceLoop> loop_;
  std::unique_ptr<GatherService> service_;
  std::atomic<StartupOutcome> outcome_{StartupOutcome::Ended};
  std::thread thread_;
};

// One connection gathers, the other cannot be served: the heading says how
// many of them gather, in grey; the lamp of the one not served is red and a
// line below the frame names it. The close removes every shared memory name.
TEST_F(ServiceWindow, HeadingWithOneConnectionNotServed) {
  struct Case {
    int language;
    const char* heading;
  };
  for (const Case& c : {Case{0, "1 of 2 gathering..."}, Case{1, "1/2 正在采集..."}}) {
    SCOPED_TRACE(c.language);
    SetTextLanguage(c.language);
    const int good = FreeUdpPort(), bad = FreeUdpPort();
    Start("[" + std::to_string(good) + ",1CH,1.000ms,127.0.0.1,25,Good,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
          "CH1=,s,,,,,,REAL\r\n[" + std::to_string(bad) +
          ",1CH,1.000ms,127.0.0.1,25,Bad,999.1.1.1]\r\nName,Adr/note,Unit\r\nCH1=,s,,,,,,REAL\r\n");
    ASSERT_TRUE(WaitForHeading(QString::fromUtf8(c.heading), [&] { SendFloat(good, 2.5f); }))
        << window_->headingText().toStdString();
    EXPECT_EQ(outcome_.load(), StartupOutcome::Running);
    EXPECT_FALSE(window_->headingGreen());
    Shot("gatherd-one-not-served-" + std::to_string(c.language));
    QImage image(window_->size(), QImage::Format_RGB32);
    window_->render(&image);
    const StatusGeometry g = ComputeStatusGeometry(2, static_cast<int>(window_->picture().Notes.size()), window_->width());
    const PixelRect lamp2 = g.Lamp(2);
    EXPECT_EQ(Pixel(image, (lamp2.x1 + lamp2.x2) / 2, (lamp2.y1 + lamp2.y2) / 2), kLampRed);
    // A loaded machine may add the count of late ticks below it.
    ASSERT_GE(window_->picture().Notes.size(), 1u);
    ASSERT_LE(window_->picture().Notes.size(), 2u);
    EXPECT_NE(window_->picture().Notes[0].find(" " + std::to_string(bad) + ")"), std::string::npos)
        << window_->picture().Notes[0];
    for (const std::string& name : {std::string(kIndexMapName), RingMapName(good)}) EXPECT_TRUE(NameExists(name)) << name;
    Stop();
    for (const std::string& name : {std::string(kIndexMapName), std::string(kCommXMapName), RingMapName(good),
                                    RingMapName(bad)})
      EXPECT_FALSE(NameExists(name)) << name;
  }
}

// More connections than lamps: those after the 100th are counted below the
// frame, and the heading counts them among those that do not gather.
TEST_F(ServiceWindow, ConnectionsAfterTheHundredthAreCountedNotShown) {
  std::string config;
  for (int port = 2001; port <= 2103; ++port)
    config += "[" + std::to_string(port) + ",1CH,1.000ms,127.0.0.1,7,G,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
              "CH1=,s,,,,,,REAL\r\n";
  Start(config);
  const QString note = QStringLiteral("3 connections after the 100th are neither shown nor served (see the log).");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto noted = [&] {
    for (const std::string& n : window_->picture().Notes)
      if (QString::fromStdString(n) == note) return true;
    return false;
  };
  while (!(noted() && window_->picture().Phase == StatusPhase::Serving) && std::chrono::steady_clock::now() < end)
    QApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_TRUE(noted());
  Shot("gatherd-103-connections");
  EXPECT_EQ(window_->picture().ConnectionCount, 100);
  EXPECT_EQ(window_->picture().NotShown, 3);
  EXPECT_EQ(window_->headingText(), QStringLiteral("Not gathering")) << "no connection of this kind delivers";
  // A loaded machine may add the count of late ticks below the note.
  EXPECT_EQ(window_->height(),
            ComputeStatusGeometry(100, static_cast<int>(window_->picture().Notes.size())).ClientHeight);
}

TEST(StatusGeometry, Table) {
  struct Case {
    int connections, lamps, rows, height;
  };
  for (const Case c : {Case{0, 0, 0, 180}, Case{1, 16, 1, 205}, Case{16, 16, 1, 205}, Case{17, 32, 2, 230},
                       Case{100, 112, 7, 355}}) {
    const StatusGeometry g = ComputeStatusGeometry(c.connections);
    EXPECT_EQ(g.LampCount, c.lamps) << c.connections;
    EXPECT_EQ(g.Rows, c.rows) << c.connections;
    EXPECT_EQ(g.ClientHeight, c.height) << c.connections;
    EXPECT_EQ(g.Left, 80);
  }
  const StatusGeometry g = ComputeStatusGeometry(17);
  const PixelRect last = g.Lamp(32);
  EXPECT_EQ(last.x1, 80 + 25 * 15);
  EXPECT_EQ(last.y1, 45);
  EXPECT_EQ(last.x2, last.x1 + 20);
  // Lamps beyond index 100 are grey whatever the picture says.
  StatusPicture p;
  p.ConnectionCount = 112;
  p.Blink = 2;
  p.Alive.fill(true);
  EXPECT_EQ(LampColour(p, 100), kLampGreen);
  EXPECT_EQ(LampColour(p, 101), kWindowGrey);
}

}  // namespace
}  // namespace zym::gatherd
