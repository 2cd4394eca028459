// gatherd's start-up over a scratch folder: the failure table, the maps it
// creates, the bridge's open and close around the tick.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/service.h"
#include "gatherd/status_picture.h"
#include "gatherd/texts.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "support/connection_config.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;

// A card of 4 KB and the bridge calls the tests watch.
struct FakeCard {
  uint8_t bytes[4096] = {};
  std::atomic<int> opens{0}, closes{0};
  // 1 means opened; FailedBridgeEndsTheStartup sets -1 and 0 to make the start fail.
  int openResult = 1;
  // Starts true so that a close that never ran cannot pass for one that came after the tick.
  std::atomic<bool> tickRanAtClose{true};
  // Not owned. A test sets it while its service lives and clears it before the service is
  // destroyed.
  GatherService* service = nullptr;
};
// The bridge calls are plain function pointers without a context argument, so they find the
// running test's card through this global.
FakeCard* g_card = nullptr;

int FakeOpen() {
  ++g_card->opens;
  return g_card->openResult;
}
// Notes whether the tick is still running at the moment of the close, which is how the shutdown
// order is checked afterwards. Without a service it records false.
int FakeClose() {
  ++g_card->closes;
  g_card->tickRanAtClose = g_card->service && g_card->service->tickRunning();
  return 1;
}
int FakeRead(int offset, void* buffer, int length) {
  // The range must lie wholly inside the card: 4092 + 4 is accepted, 4093 + 4 is refused and
  // copies nothing.
  if (offset < 0 || length < 0 || offset + length > 4096) return -1;
  std::memcpy(buffer, g_card->bytes + offset, static_cast<std::size_t>(length));
  return 1;
}

class FakeLoader : public BridgeLoader {
 public:
  explicit FakeLoader(bool loads) : loads_(loads) {}
  bool Load(BridgeApi& api) override {
    // A failed load leaves api as it was, so none of the fake calls is bound.
    if (!loads_) return false;
    api.Open5565 = FakeOpen;
    api.Close5565 = FakeClose;
    api.Read5565 = FakeRead;
    api.Write5565 = FakeRead;
    return true;
  }
  void Unload() override {}

 private:
  bool loads_;
};

// Runs the real start-up against a scratch folder, shared-memory names of its own, a fake card and
// a sink that collects message boxes in boxes_. All of this is process-wide state, so TearDown has
// to put it back for the next test.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-gatherd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* programDir = getenv("ZYM_PROGRAM_DIR");
    // An unset variable is kept apart from an empty one, so TearDown can unset it again. The value
    // is copied because setenv may invalidate the pointer.
    savedProgramDir_ = programDir ? std::optional<std::string>(programDir) : std::nullopt;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    // Names of this test alone, so that runs side by side never meet.
    prefix_ = std::string(getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "") + "st" +
              std::to_string(::getpid()) + "_";
    savedPrefix_ = getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "";
    setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
    // The sink captures this fixture, so TearDown must remove it before the fixture is gone.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    SetTextLanguage(0);
    card_.service = nullptr;
    g_card = &card_;
  }
  void TearDown() override {
    // The maps are closed first, then their objects are deleted by name. Matching on the prefix
    // leaves objects of other processes alone.
    CloseAllMaps();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path());
    setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    SetMessageSink(nullptr);
    FlushLog();
    // The program's folder is the one it was before: a later test that
    // starts from it must not make this one again once it is gone.
    if (savedProgramDir_) setenv("ZYM_PROGRAM_DIR", savedProgramDir_->c_str(), 1);
    else unsetenv("ZYM_PROGRAM_DIR");
    // Called after the variable is back, so that the program folder no longer points at the
    // scratch folder deleted next.
    InitProgramDir();
    fs::remove_all(dir_);
    // The published configuration outlives the service; an empty one keeps the next test from
    // seeing this test's connections.
    PublishConnectionConfig(ConnectionConfig{});
  }
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // service reads it.
  void WriteConfig(const std::string& text) { std::ofstream(dir_ / "Config.csv", std::ios::binary) << text; }
  // Builds one connection section with CRLF line ends and signals numbered from 1, all REAL:
  // signal 2 becomes "CH2=,s2,,,,,,REAL". In the header the first field is the port and the fifth
  // the kind.
  static std::string Section(const std::string& header, int signals = 1) {
    std::string s = "[" + header + "]\r\nName,Adr/note,Unit\r\n";
    for (int j = 1; j <= signals; ++j) s += "CH" + std::to_string(j) + "=,s" + std::to_string(j) + ",,,,,,REAL\r\n";
    return s;
  }
  // Size of a shared object, -1 when it does not exist.
  off_t ShmSize(const std::string& name) const {
    struct stat st;
    const std::string path = "/dev/shm" + platform::SharedMemoryName(name);
    // No object can have the size -1, so tests use it to check that a map was not created.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  // Flushes first so that lines still pending are included, then joins the .log files of the
  // scratch folder, in no fixed order.
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") {
        std::ifstream f(e.path());
        std::stringstream s;
        s << f.rdbuf();
        all += s.str();
      }
    return all;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Comparing the whole list checks the number and order of the boxes as well as their wording.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.text);
    return out;
  }

  fs::path dir_;
  std::string prefix_, savedPrefix_;
  std::optional<std::string> savedProgramDir_;
  std::vector<MessageBoxRequest> boxes_;
  FakeCard card_;
};

TEST_F(StartupTest, NoConfigurationEndsWithNotice) {
  GatherService service(nullptr);
  EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "There is no configuration (online.cfg or Config.csv) in this folder, or it holds no connection.\r\r"
            "gatherd ends.");
  EXPECT_EQ(boxes_[0].caption, "gatherd");
  EXPECT_EQ(service.phase(), StatusPhase::Ended);
  EXPECT_NE(LogText().find("gatherd, 1002, The \"online.cfg\" or \"Config.csv\" was not loaded successfully."),
            std::string::npos);
  // The start ended before any communication map was made.
  EXPECT_EQ(ShmSize(kCommXMapName), -1);
}

// A configuration that is there but cannot be read is named with the reason
// (here a link that names itself), not taken for a missing one.
TEST_F(StartupTest, UnreadableConfigurationIsNamedWithTheReason) {
  // Opening a link to itself fails with ELOOP, also for root, whom a removed read permission would
  // not stop.
  fs::create_symlink("Config.csv", dir_ / "Config.csv");
  GatherService service(nullptr);
  EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
  const std::string path = (dir_ / "Config.csv").string();
  EXPECT_EQ(Texts(), std::vector<std::string>{"The configuration " + path +
                                              " cannot be read: Too many levels of symbolic links.\r\rgatherd ends."});
  // The log entry is a single line: the box's two carriage returns appear here as one space.
  EXPECT_EQ(Count(LogText(), "gatherd, 1003, The configuration " + path +
                                 " cannot be read: Too many levels of symbolic links. gatherd ends."),
            1u);
  EXPECT_EQ(service.phase(), StatusPhase::Ended);
}

// The boxes speak the language of the locale: Chinese on a Chinese system.
TEST_F(StartupTest, BoxesFollowTheLanguage) {
  struct Case {
    int language;
    std::string text;
  };
  for (const Case& c : {Case{1, "此文件夹中没有组态(online.cfg 或 Config.csv)，或组态中没有连接。\r\rgatherd 即将退出。"},
                        Case{2, "此資料夾中沒有組態(online.cfg 或 Config.csv)，或組態中沒有連接。\r\rgatherd 即將退出。"}}) {
    // The boxes pile up in the fixture, so each round starts from an empty list.
    boxes_.clear();
    SetTextLanguage(c.language);
    GatherService service(nullptr);
    EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(boxes_.at(0).caption, "gatherd");
  }
  SetTextLanguage(0);
  // The log stays English whatever the boxes say.
  EXPECT_EQ(Count(LogText(), "gatherd, 1003, There is no configuration (online.cfg or Config.csv) in this folder"), 2u);
}

TEST_F(StartupTest, OnlyUnservedKindsCreateNothing) {
  // Kinds 6, 50, 51 and 52 on ports 5 to 8. The file itself is good, so the log reports a
  // successful load before the start ends.
  WriteConfig(Section("5,1CH,1.000ms,1.1.1.1,6,A,1.1.1.2") + Section("6,1CH,1.000ms,1.1.1.1,50,B,1.1.1.2") +
              Section("7,1CH,1.000ms,1.1.1.1,51,C,1.1.1.2") + Section("8,1CH,1.000ms,1.1.1.1,52,D,1.1.1.2") +
              "[Database]\r\nDatabaseType=0\r\n");
  GatherService service(nullptr);
  EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
  EXPECT_EQ(Texts(), std::vector<std::string>{"The configuration has no connection that gatherd serves.\r\rgatherd ends."});
  EXPECT_NE(LogText().find("gatherd, 1001, Load \"Config.csv\" successfully."), std::string::npos);
  for (const std::string& name : {std::string(kIndexMapName), std::string(kCommStatusMapName),
                                 std::string(kCommXMapName), RingMapName(5)})
    EXPECT_EQ(ShmSize(name), -1) << name;
}

TEST_F(StartupTest, EveryConnectionGetsItsRingAndStaleMapsAreReplaced) {
  WriteConfig(Section("21,2CH,1.000ms,1.1.1.1,7,Gdm,1.1.1.2", 2) + Section("22,1CH,1.000ms,1.1.1.1,6,Six,1.1.1.2") +
              Section("23,3CH,1.000ms,1.1.1.1,21,Plc,1.1.1.2", 3) + "[Database]\r\nDatabaseType=0\r\n");
  // A CommXFileMap of another size, left by an earlier run.
  {
    // 22 bytes is the size of a single entry, while the service needs FramesPerMap of them. The
    // start must replace the object instead of keeping the small one.
    auto stale = platform::SharedMemory::CreateOrOpen(kCommXMapName, 22, platform::MapAccess::ReadWrite,
                                                      platform::OnOtherSize::Replace);
    ASSERT_TRUE(stale.valid());
  }
  GatherService service(nullptr);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  // Of the three kinds used here, 7, 6 and 21, kind 7 alone raises a notice.
  EXPECT_EQ(Texts(), std::vector<std::string>{"The configuration has a GDM connection."});
  const ConnectionConfigPtr cfg = CurrentConnectionConfig();
  ASSERT_EQ(cfg->ConnectionCount, 3);
  EXPECT_EQ(ShmSize(kIndexMapName), 200);
  EXPECT_EQ(ShmSize(kCommStatusMapName), 404);
  EXPECT_EQ(ShmSize(kCommStatus3rdMapName), 404);
  EXPECT_EQ(ShmSize(kCommXMapName), cfg->FramesPerMap * 22);
  for (int i = 1; i <= 3; ++i) {
    const TConnection& c = cfg->Connections[i];
    // Rings are named by port, not by index, and the unserved connection gets one too. The cast
    // makes the product be computed in off_t.
    EXPECT_EQ(ShmSize("ConnectionFileMapStr" + std::to_string(c.Port)),
              static_cast<off_t>(c.ValueFrameLen) * cfg->FramesPerMap)
        << i;
  }
  EXPECT_NE(service.ValueBodies(1), nullptr);
  EXPECT_EQ(service.ValueBodies(2), nullptr);  // kind 6 is not served
  EXPECT_EQ(service.ValueBodies(3)->size(), cfg->Connections[3].ValueFrameLen + 1600u);
  // The tick writes the served ring, and only that one.
  for (int n = 0; n < 2000 && !LoadIndexWord(2).value_or(0); ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ReadRingSlot(1, 0)[0], 0xFE);
  // The unserved ring exists but stays zero, as nothing fills it.
  EXPECT_EQ(ReadRingSlot(2, 0)[0], 0);
  service.FormClose();
  EXPECT_FALSE(service.tickRunning());
}

TEST_F(StartupTest, CardConnectionReadsAtPortAndClosesAfterTheTick) {
  // Gives the card a recognisable pattern: byte 300 is 0x2C ^ 0x5A = 0x76, while byte 0 is 0x5A,
  // so a read from the wrong offset shows.
  for (int k = 0; k < 4096; ++k) card_.bytes[k] = static_cast<uint8_t>(k ^ 0x5A);
  // For the card connection the port, 300, is also the offset in the card where its data starts.
  WriteConfig(Section("300,2CH,1.000ms,1.1.1.1,11,Card,1.1.1.2", 2) + Section("31,1CH,1.000ms,1.1.1.1,7,G,1.1.1.2") +
              "[Database]\r\nDatabaseType=0\r\n");
  {
    GatherService service(std::make_unique<FakeLoader>(true));
    // Set before the start, so that a close at any later point can ask about the tick.
    card_.service = &service;
    ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"The configuration has a reflective memory (RFM) connection.",
                                                 "The configuration has a GDM connection.", "rfmbridge is open."}));
    EXPECT_EQ(card_.opens.load(), 1);
    for (int n = 0; n < 2000 && service.alive().value[1].load() != 10; ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(service.alive().value[1].load(), 10);
    EXPECT_EQ(service.alive().value[2].load(), 0);
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    // The first 14 bytes of the raw frame are its head; the rest comes from the card.
    const int readLen = cfg->Connections[1].RawFrameLen - 14;
    // A negative length would turn into a huge size in the memcmp below.
    ASSERT_GT(readLen, 0);
    // The first tick comes before the first read: the second holds it.
    for (int n = 0; n < 2000 && (ReadRingSlot(1, 1).empty() || ReadRingSlot(1, 1)[0] != 0xFE); ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto slot = ReadRingSlot(1, 1);
    ASSERT_FALSE(slot.empty());
    EXPECT_EQ(std::memcmp(slot.data() + 14, card_.bytes + 300, static_cast<std::size_t>(readLen)), 0);
    service.FormClose();
    // A second close must do nothing: the card's close count stays at 1.
    service.FormClose();
    EXPECT_EQ(card_.closes.load(), 1);
    // The tick has to stop before the bridge closes, or it could still be running while the card
    // goes away.
    EXPECT_FALSE(card_.tickRanAtClose.load());
    // Cleared before the service is destroyed at the end of the block, so that a close from its
    // destructor would not query a dying object.
    card_.service = nullptr;
  }
  // Checked again outside the block, because the destructor must not close the card a second time.
  EXPECT_EQ(card_.closes.load(), 1);
}

TEST_F(StartupTest, FailedBridgeEndsTheStartup) {
  WriteConfig(Section("300,1CH,1.000ms,1.1.1.1,11,Card,1.1.1.2") + "[Database]\r\nDatabaseType=0\r\n");
  struct Case {
    bool loads;
    int openResult;
  };
  // A library that does not load, then an open that returns -1, then one that returns 0: anything
  // but 1 has to end the start. In the first case openResult plays no part, since FakeOpen is
  // never bound.
  for (const Case c : {Case{false, 1}, Case{true, -1}, Case{true, 0}}) {
    SCOPED_TRACE(c.openResult);
    boxes_.clear();
    card_.openResult = c.openResult;
    // The fake card is shared by the rounds, so its count is reset for each.
    card_.closes = 0;
    {
      // The inner block destroys the service before the close count is checked, so a close in its
      // destructor would be caught too.
      GatherService service(std::make_unique<FakeLoader>(c.loads));
      EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
      EXPECT_FALSE(service.tickRunning());
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"The configuration has a reflective memory (RFM) connection.",
                                                 "rfmbridge cannot be opened.\r\rgatherd ends."}));
    EXPECT_EQ(card_.closes.load(), 0);  // never closed what did not open
    CloseAllMaps();
  }
}

// The configuration text as a Linux editor writes it (line feeds alone)
// loads "successfully"; one with a line that cannot be read does not say so:
// the log names the line, the box and the status window's notes name it
// with the cause, and the good connection is served.
TEST_F(StartupTest, ALineThatCannotBeReadIsNamedAndTheLoadNotCalledSuccessful) {
  struct Case {
    const char* name;
    std::string secondLine;  // of connection 24, its signal 2
    // True when both connections are expected to load.
    bool whole;
  } cases[] = {{"every line read", "CH2=,s2,,,,,,INT", true}, {"a line refused", "CH2,s2,,,,,,INT", false}};
  // The refused line differs from the good one by the missing "=" after CH2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    // The checks below count log lines exactly and look for the absence of "successfully", so the
    // first round's log must not remain.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") fs::remove(e.path());
    // Lines 1 to 5 are connection 23's; 24's name is line 6, its signal 2 line 9.
    WriteConfig("[23,3CH,1.000ms,1.1.1.1,21,Plc,1.1.1.2]\nName,Adr/note,Unit\nCH1=,a,,,,,,REAL\nCH2=,b,,,,,,INT\n"
                "CH3=,c,,,,,,REAL\n[24,3CH,1.000ms,1.1.1.1,21,Two,1.1.1.2]\nName,Adr/note,Unit\nCH1=,s1,,,,,,REAL\n" +
                c.secondLine + "\nCH3=,s3,,,,,,REAL\n[Database]\nDatabaseType=0\n");
    GatherService service(nullptr);
    // With the status thread off, the test makes the passes itself and the picture changes at
    // known points.
    service.SetStatusThreadEnabled(false);
    StatusPicture painted;
    service.SetPaintRequest([&painted](const StatusPicture& p) { painted = p; });
    ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    // One unreadable signal line drops its whole connection, not just that signal.
    ASSERT_EQ(cfg->ConnectionCount, c.whole ? 2 : 1);
    EXPECT_EQ(cfg->Connections[1].Vars[2].Type.str(), "INT");
    // Positions add up the sizes before them: a REAL takes 4 bytes and an INT 2, so signal 3
    // starts at 6.
    EXPECT_EQ(cfg->Connections[1].Vars[3].FramePosRecv, 6);
    // A picture is painted once in this many passes, so fewer could leave painted empty.
    for (int k = 0; k < kPassesPerPaint; ++k) service.StatusPass();
    const std::string log = LogText();
    const std::string path = (dir_ / "Config.csv").string();
    const std::string header = "24,3CH,1.000ms,1.1.1.1,21,Two,1.1.1.2";
    std::vector<std::string> configNotes;
    // Other notes may be present, so those that name the file are picked out.
    for (const std::string& n : painted.Notes)
      if (n.find("Config.csv") != std::string::npos) configNotes.push_back(n);
    if (c.whole) {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(Count(log, "gatherd, 1001, Load \"Config.csv\" successfully."), 1u) << log;
      EXPECT_TRUE(configNotes.empty());
    } else {
      EXPECT_EQ(log.find("successfully"), std::string::npos) << log;
      EXPECT_EQ(Count(log, "gatherd, 1008, Load \"Config.csv\" with 1 connection section(s) left out (line 9)."), 1u)
          << log;
      EXPECT_EQ(Count(log, path + ": line 9: the line is no signal line"), 1u) << log;
      ASSERT_EQ(boxes_.size(), 1u);
      // rfind with position 0 tests for a prefix, so the wording after it is left open. The box
      // gives the full path, the note below just the file name.
      EXPECT_EQ(boxes_[0].text.rfind(path + ", line 9: [" + header + "]\r\rThe line cannot be read", 0), 0u)
          << boxes_[0].text;
      ASSERT_EQ(configNotes.size(), 1u);
      EXPECT_EQ(configNotes[0].rfind("Config.csv, line 9: [" + header + "] The line cannot be read", 0), 0u)
          << configNotes[0];
    }
    service.FormClose();
    // Lets the next round create its maps anew.
    CloseAllMaps();
  }
}

// What the reader does not take as a section is named with its line: a
// title line above the first section (the connection is served, the load is
// not called successful), and a file whose section lines are no sections
// (gatherd ends, and its log says where and why).
TEST_F(StartupTest, LinesOutsideEverySectionAreNamed) {
  {
    WriteConfig("Mill 3 gatherd\n[23,1CH,1.000ms,1.1.1.1,21,Plc,1.1.1.2]\nCH1=,a,,,,,,REAL\n[Database]\nDatabaseType=0\n");
    GatherService service(nullptr);
    service.SetStatusThreadEnabled(false);
    StatusPicture painted;
    service.SetPaintRequest([&painted](const StatusPicture& p) { painted = p; });
    ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
    EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 1);
    for (int k = 0; k < kPassesPerPaint; ++k) service.StatusPass();
    const std::string log = LogText();
    EXPECT_EQ(log.find("successfully"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "gatherd, 1008, Load \"Config.csv\" with 1 line(s) above the first section not read (line 1)."),
              1u)
        << log;
    bool noted = false;
    for (const std::string& n : painted.Notes)
      noted |= n.rfind("Config.csv, line 1: The line stands above the first section", 0) == 0;
    EXPECT_TRUE(noted);
    service.FormClose();
    CloseAllMaps();
  }
  // The second part counts its own log line, so the first part's log is removed.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".log") fs::remove(e.path());
  {
    // A spreadsheet's semicolons: no name holds two commas.
    WriteConfig("[23;1CH;1.000ms;1.1.1.1;21;Plc;1.1.1.2]\nCH1=;a;;;;;;REAL\n");
    GatherService service(nullptr);
    service.SetStatusThreadEnabled(false);
    EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Ended);
    const std::string log = LogText();
    // The text stops inside the parenthesis, leaving the rest of the reason open.
    EXPECT_EQ(Count(log, "gatherd, 1002, The \"online.cfg\" or \"Config.csv\" was not loaded successfully (Config.csv, "
                         "line 1: No line of the file is a section"),
              1u)
        << log;
    // Closing is also called after a start that ended early, so it has to cope with a service that
    // never ran.
    service.FormClose();
    CloseAllMaps();
  }
}

TEST_F(StartupTest, StartupStatusShowsItsBox) {
  struct Case {
    int status;
    // text goes into StatusText; shown is the box expected from it.
    std::string text, shown;
  };
  // Status 1 puts the text, an address, into a sentence. Status 3 shows the text as it is,
  // including its trailing space before the carriage returns.
  for (const Case& c :
       {Case{1, "10.0.0.9", "No network adapter has the IP address \"10.0.0.9\".\r\rgatherd ends."},
        Case{3, "No network adapter is found! ", "No network adapter is found! \r\rgatherd ends."}}) {
    boxes_.clear();
    GatherService service(nullptr);
    // Set by hand without FormCreate, so FormShow alone is tested. It returns true when it has
    // shown a box.
    service.StartupStatus = c.status;
    service.StatusText = c.text;
    EXPECT_TRUE(service.FormShow());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.shown);
    EXPECT_EQ(boxes_[0].caption, "gatherd");
    EXPECT_EQ(boxes_[0].icon, MessageIcon::Warning);
  }
  // A new service has no status to report, so no box is due.
  GatherService fine(nullptr);
  EXPECT_FALSE(fine.FormShow());
}

}  // namespace
}  // namespace zym::gatherd
