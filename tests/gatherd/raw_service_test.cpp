// The raw-Ethernet links inside the service: prepared at start-up, their
// adapters opened through a capture driver whose wire is in memory, the
// read cycle driven by the raw PLC stand-in on the capture thread, values
// in the ring, the stall watch, and the start-up's refusals.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/memory_capture.h"
#include "gatherd/service.h"
#include "support/raw_plc.h"
#include "support/temp_dir.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::MemoryWire;
using testing_support::RawPlc;

// Gives the float's four bytes in the machine's own order, the form in which the tests compare
// channel values taken from the ring.
Bytes F(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kKindOne = "[4301,3CH,1.000ms,10.1.0.9,1S,Line R,10.1.0.1,2,,,,,02-00-00-00-00-09]\r\n"
                             "Name,Adr/note,Unit\r\nCH1=,a,IW2,,,,,INT\r\nCH2=,b,DB7.DBD4,,,,,REAL\r\n"
                             "CH3=,c,MW10,,,,,WORD\r\n";
// These channels carry no address, because here the PLC sends the data unasked. Their values are
// taken from the body in channel order, four bytes for the REAL and four for the DINT.
const std::string kKind54 = "[4302,2CH,1.000ms,10.1.0.9,54S,PLCTSAP,10.1.0.1,,,,,,02-00-00-00-00-09]\r\n"
                            "Name,Adr/note,Unit\r\nCH1=,a,,,,,,REAL\r\nCH2=,b,,,,,,DINT\r\n";

// The machine's adapters as the wire has them, but a capture that lists none.
class ListsNothing final : public CaptureDriver {
 public:
  // Keeps only a reference, so the wire must outlive this driver; the fixture's wire_ does.
  explicit ListsNothing(MemoryWire& wire) : wire_(wire) {}
  std::vector<CaptureAdapterInfo> ListAdapters(std::string&) override { return {}; }
  std::vector<NetAdapter> LocalAdapters() override { return wire_.LocalAdapters(); }
  std::unique_ptr<CaptureHandle> Open(const std::string& a, CaptureRole r, std::string& e) override {
    return wire_.Open(a, r, e);
  }

 private:
  MemoryWire& wire_;
};

class RawServiceTest : public ::testing::Test {
 protected:
  // Runs before a service exists. The program folder variable is set before InitProgramDir, and
  // both old values are copied into strings first, since a pointer from getenv may not survive a
  // later setenv.
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-rawsvc-");
    savedProgramDir_ = getenv("ZYM_PROGRAM_DIR") ? getenv("ZYM_PROGRAM_DIR") : "";
    // Tells an unset variable from an empty one, which savedProgramDir_ alone cannot do, so that
    // TearDown can unset it again.
    hadProgramDir_ = getenv("ZYM_PROGRAM_DIR") != nullptr;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    savedPrefix_ = getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "";
    // The process id keeps the shared memory names of test programs running side by side apart,
    // and lets TearDown find its own leftovers by prefix.
    prefix_ = savedPrefix_ + "raw" + std::to_string(::getpid()) + "_";
    setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
    SetMessageSink([](const MessageBoxRequest&) {});
    wire_->Peer = [this](const Bytes& f) { return plc_.Handle(f); };
    // IW2 is bytes 2 and 3, high byte first: 0xFFF6 is 65526, which as a signed 16-bit INT is
    // 65526 - 65536 = -10.
    plc_.SetArea(0x81, {0, 0, 0xFF, 0xF6});             // -10
    // DBD4 starts at byte 4, so the REAL is 0x41200000 and the four zeros before it only fill the
    // space.
    plc_.SetDb(7, {0, 0, 0, 0, 0x41, 0x20, 0x00, 0x00});  // 10.0
    // MW10 needs bytes 10 and 11, hence a size of 12. They read 0x1234, which is 4660 as a WORD.
    Bytes m(12, 0);
    m[10] = 0x12;
    m[11] = 0x34;
    plc_.SetArea(0x83, m);
  }
  // The maps are closed before their files are removed, and the log is flushed before its folder
  // goes. Publishing an empty configuration at the end keeps this test's connections from showing
  // up in the next one.
  void TearDown() override {
    CloseAllMaps();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path());
    setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    SetMessageSink(nullptr);
    FlushLog();
    // A later test of this program must not make this folder again as its
    // program folder once it is gone.
    if (hadProgramDir_) setenv("ZYM_PROGRAM_DIR", savedProgramDir_.c_str(), 1);
    else unsetenv("ZYM_PROGRAM_DIR");
    fs::remove_all(dir_);
    PublishConnectionConfig(ConnectionConfig{});
  }
  // Replaces the whole file, so a test can call it again in a loop. The caller's sections come
  // first and therefore get the connection numbers from 1 upwards in the order written.
  void WriteConfig(const std::string& sections) {
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << sections << "[Database]\r\nDatabaseType=0\r\n";
  }
  // The driver, the status thread switch and the loop are set before FormCreate, because start-up
  // already opens the adapters.
  StartupOutcome Start(GatherService& service) {
    service.SetCaptureDriver(wire_);
    service.SetStatusThreadEnabled(false);  // the test runs the status passes
    // The stall watch's immediate pass runs at once, on the calling thread.
    service.SetServiceLoop([](std::function<void()> work) { work(); }, nullptr);
    return service.FormCreate(dir_.string());
  }
  // Joins the log files lying directly in the test folder, after a flush so that lines still
  // waiting are included. The directory order is unspecified, so positions in the result are only
  // comparable within one file.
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
  // Takes the newest slot number from index word 2, reads connection i's slot and skips its first
  // 14 bytes. For n = 12 the slot must hold at least 26 bytes. With no slot yet or too few bytes
  // the result is empty, which never equals a wanted body, so it can be polled from WaitFor.
  Bytes NewestBody(int i, std::size_t n) {
    const std::optional<int32_t> slot = LoadIndexWord(2);
    if (!slot) return {};
    const auto held = ReadRingSlot(static_cast<int16_t>(i), *slot);
    if (held.size() < 14 + n) return {};
    return Bytes(held.data() + 14, held.data() + 14 + n);
  }
  // Polls up to 1000 times with 10 ms between, so it gives up after roughly ten seconds. It is
  // needed because answers are handled on another thread.
  bool WaitFor(const std::function<bool()>& done) {
    for (int n = 0; n < 1000; ++n) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path dir_;
  std::string prefix_, savedPrefix_, savedProgramDir_;
  bool hadProgramDir_ = false;
  // Shared with the service as its capture driver, while the tests keep this handle to inject
  // frames and to look at those sent.
  std::shared_ptr<MemoryWire> wire_ = std::make_shared<MemoryWire>();
  RawPlc plc_{{2, 0, 0, 0, 0, 9}};
};

TEST_F(RawServiceTest, CyclesFillTheRingAndASilentPlcIsRestarted) {
  WriteConfig(kKindOne);
  GatherService service(nullptr);
  ASSERT_EQ(Start(service), StartupOutcome::Running);
  // One capture and one send handle on the adapter holding PC_IP, filtered.
  EXPECT_EQ(wire_->openedNames, (std::vector<std::string>{"mem0", "mem0"}));
  // Bytes 14 and 15 are the first two after the Ethernet header; the filter lets through only
  // frames with FE in both.
  EXPECT_NE(wire_->Filter().find("ether[14:2] = 0xfefe"), std::string::npos);
  // Keeps the service from capturing the frames it sent itself.
  EXPECT_NE(wire_->Filter().find("not ether src 02:00:00:00:00:01"), std::string::npos);
  EXPECT_EQ(service.raw().links().Adapter(1), 0);

  service.SuperviseLinks();  // silent at start: restart, the request goes out
  // INT, REAL and WORD all reach the ring as floats, so three channels make 12 bytes: -10, 10 and
  // 4660.
  const Bytes want = Cat({F(-10), F(10.0f), F(0x1234)});
  EXPECT_TRUE(WaitFor([&] { return NewestBody(1, 12) == want; }));
  EXPECT_TRUE(WaitFor([&] { return service.alive().value[1].load() == kRawAlive; }));
  const auto sent = wire_->Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].size(), 60u) << "frame 0 padded to 60 bytes";
  // Byte 19 holds the transport unit's code. As in ISO 8073, E in the upper half is a connection
  // request and D a connection confirm.
  EXPECT_EQ(sent[0][19], 0xE1);

  // The PLC falls silent mid-cycle: the stall watch notices within two passes.
  plc_.SetSilent(true);
  // Gives answers already under way time to be handled, so that the passes below find a link
  // without progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  service.StatusPass();
  service.StatusPass();
  const std::string log = LogText();
  const auto stall = log.find("5000, tag=1 S7ReqIndex=");
  // Searches from the stall entry onwards, because the restart at the start of the test has
  // already logged a 3001 line.
  const auto restart = log.find("3001, tag=1 S7ReqIndex=", stall);
  ASSERT_NE(stall, std::string::npos) << log;
  EXPECT_NE(restart, std::string::npos) << log;
  // The restart's request gets no answer from the silent PLC, so the link does not become alive
  // again.
  EXPECT_EQ(service.alive().value[1].load(), 0);
  EXPECT_EQ(wire_->Sent().back()[19], 0xE1) << "the restart sent the connection request";

  // Back again: the next pass restarts and the cycle resumes.
  plc_.SetSilent(false);
  service.SuperviseLinks();
  EXPECT_TRUE(WaitFor([&] { return service.alive().value[1].load() == kRawAlive; }));
  service.FormClose();
  // The count is taken after FormClose has returned; a cycle still running would raise it during
  // the sleep.
  const std::size_t after = wire_->Sent().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(wire_->Sent().size(), after) << "no frame after the close";
}

// A PLC that lacks one DB of the read answers its item with a length word of
// 4 and no data: the other items reach the ring, every cycle keeps the alive
// counter up and the supervision never sends the connection request again.
TEST_F(RawServiceTest, ARefusedItemNeitherStopsTheCycleNorRestartsTheLink) {
  WriteConfig("[4331,3CH,1.000ms,10.1.0.9,1S,Line Q,10.1.0.1,2,,,,,02-00-00-00-00-09]\r\n"
              "Name,Adr/note,Unit\r\nCH1=,a,DB1.DBW0,,,,,INT\r\nCH2=,b,DB2.DBW0,,,,,INT\r\n"
              "CH3=,c,DB3.DBD0,,,,,REAL\r\n");
  // DB1.DBW0 is 0x0102 = 258, and DB3.DBD0 is 0xC0200000 = -2.5.
  plc_.SetDb(1, {0x01, 0x02});
  plc_.SetDb(3, {0xC0, 0x20, 0x00, 0x00});  // -2.5; DB2 is missing
  plc_.SetRefusal(0x84, 2, testing_support::S7Refusal::kLengthFour);
  GatherService service(nullptr);
  ASSERT_EQ(Start(service), StartupOutcome::Running);
  service.SuperviseLinks();
  // The refused channel in the middle keeps its place with the value 0, so CH3 still starts at
  // byte 8.
  const Bytes want = Cat({F(258), F(0), F(-2.5f)});
  EXPECT_TRUE(WaitFor([&] { return NewestBody(1, 12) == want; }));
  for (int pass = 0; pass < 20; ++pass) {
    const int answers = plc_.ReadAnswers();
    // Waits for at least one further read answer before each pass, so that the supervision always
    // judges a link that has worked since the last one.
    ASSERT_TRUE(WaitFor([&] { return plc_.ReadAnswers() > answers; }));
    service.SuperviseLinks();
    EXPECT_GT(service.alive().value[1].load(), 0) << pass;
  }
  service.FormClose();
  const auto sent = wire_->Sent();
  // The length test comes first because byte 19 exists only in frames of 20 bytes or more. One
  // request in total means the link was opened once and kept.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Bytes& f) { return f.size() > 19 && f[19] == 0xE1; }),
            1);
  const std::string log = LogText();
  const auto first = log.find("3001, tag=1 ");
  EXPECT_NE(first, std::string::npos) << log;
  // Starting one character after the first match makes this find a second restart, if there was
  // one.
  EXPECT_EQ(log.find("3001, tag=1 ", first + 1), std::string::npos) << "one restart: the first one" << log;
  // DBW0 is two bytes long, hence bytes 0 to 1.
  EXPECT_NE(log.find("3187, Connection 1, Id=4331, Line Q: the PLC refused DB2 bytes 0 to 1 (return code 0A)"),
            std::string::npos)
      << log;
}

// Here the PLC opens the connection: its request is answered with a confirm, after which the data
// units it sends are put together and written to the ring.
TEST_F(RawServiceTest, PassiveUnitsReachTheRing) {
  WriteConfig(kKind54 + "[4303,1CH,1.000ms,10.9.9.1,5,Other,10.9.9.9]\r\nName,Adr/note,Unit\r\nCH1=,a,,,,,,REAL\r\n");
  GatherService service(nullptr);
  ASSERT_EQ(Start(service), StartupOutcome::Running);
  // The kind-5 connection's adapter is opened too, but no frame is taken for it.
  EXPECT_EQ(wire_->openedNames.size(), 4u);
  EXPECT_EQ(service.raw().links().Adapter(1), 1);
  // The name PLCTSAP is the one configured in the section, by which the request can be matched to
  // connection 1.
  wire_->Inject(plc_.ConnectionRequest(MemoryWire::kLocalMac, "PLCTSAP", 0x0505));
  ASSERT_TRUE(WaitFor([&] { return wire_->Sent().size() == 1; }));
  EXPECT_EQ(wire_->Sent()[0][19], 0xD1);
  // The first four bytes are 0x40200000 = 2.5 for the REAL, the last four 0x00000102 = 258 for the
  // DINT, high byte first.
  const Bytes body = {0x40, 0x20, 0, 0, 0, 0, 0x01, 0x02};
  for (Bytes& u : plc_.DataUnits(MemoryWire::kLocalMac, 1, body, 2, 0)) wire_->Inject(std::move(u));
  EXPECT_TRUE(WaitFor([&] { return NewestBody(1, 8) == Cat({F(2.5f), F(258)}); }));
  EXPECT_EQ(service.alive().value[1].load(), kRawAlive);
}

// Runs once with the capture handle failing and once with the send handle; both must end in the
// same status and text. The text names connection 1, Id 4302, because its section is written
// first.
TEST_F(RawServiceTest, AnAdapterThatCannotBeActivatedEndsTheStartup) {
  for (const char* role : {"capture", "send"}) {
    SCOPED_TRACE(role);
    wire_->FailRole = role;
    WriteConfig(kKind54 + kKindOne);
    GatherService service(nullptr);
    EXPECT_EQ(Start(service), StartupOutcome::Failed);
    EXPECT_EQ(service.StartupStatus, 2);
    const std::string text =
        "Tag=1, Port=4302, raw Ethernet on adapter mem0 cannot be opened (socket: Operation not permitted); "
        "raw Ethernet needs CAP_NET_RAW, for example setcap cap_net_raw+ep on the program";
    EXPECT_EQ(service.StatusText, text);
    EXPECT_NE(LogText().find("3180, " + text), std::string::npos);
    EXPECT_FALSE(service.tickRunning());
    // The closing here and the maps below leave nothing open for the second round, which starts a
    // new service in the same folder.
    service.FormClose();
    CloseAllMaps();
  }
}

TEST_F(RawServiceTest, NoCaptureAdapterForAnyLinkEndsTheStartup) {
  // The address is on an adapter of the machine, but the capture lists it nowhere.
  wire_->AdapterName = "mem1";
  wire_->Address = "10.1.0.1";
  WriteConfig(kKind54);
  GatherService service(nullptr);
  auto driver = std::make_shared<ListsNothing>(*wire_);
  // Start is not used here, since it would install the wire itself as driver, and that one does
  // list its adapter.
  service.SetCaptureDriver(driver);
  service.SetStatusThreadEnabled(false);
  EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Failed);
  EXPECT_EQ(service.StartupStatus, 2);
  // Searching backwards from position 0 can match only at the start, so whatever follows the
  // address in the text is left open.
  EXPECT_EQ(service.StatusText.rfind("Tag=1, Port=4302, raw Ethernet finds no capture adapter holding 10.1.0.1", 0), 0u)
      << service.StatusText;
}

// Status 0 goes with a found address, 1 with an address no adapter holds, which is then the status
// text, and 3 with a machine without adapters.
TEST_F(RawServiceTest, TheFirstRawConnectionsAddressDecidesTheLocalMac) {
  struct Case {
    std::string pcIp;
    bool noAdapter;
    int status;
    std::string text;
  } cases[] = {
      {"10.1.0.1", false, 0, ""},
      {"10.1.0.2", false, 1, "10.1.0.2"},
      {"10.1.0.1", true, 3, "No network adapter is found! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pcIp);
    wire_->NoAdapterAtAll = c.noAdapter;
    // The second raw connection's address is on no adapter: it does not count.
    WriteConfig("[4311,1CH,1.000ms,10.1.0.9,54,A," + c.pcIp + ",,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\n" +
                "CH1=,a,,,,,,REAL\r\n[4312,1CH,1.000ms,10.1.0.9,54,B,10.7.7.7,,,,,,02-00-00-00-00-09]\r\n" +
                "Name,Adr/note,Unit\r\nCH1=,a,,,,,,REAL\r\n");
    GatherService service(nullptr);
    Start(service);
    EXPECT_EQ(service.StartupStatus, c.status);
    EXPECT_EQ(service.StatusText, c.text);
    // The local MAC stays all zero unless the first raw connection's address was found.
    EXPECT_EQ(service.raw().links().LocalMac(), c.status == 0 ? MemoryWire::kLocalMac : MacAddress{});
    service.FormClose();
    CloseAllMaps();
  }
}

// The first section's MAC ends in a single digit. The whole address then becomes zero rather than
// just its last byte, while start-up goes on and connection 2 keeps its own.
TEST_F(RawServiceTest, AShortPlcMacBecomesAllZeroInTheRecord) {
  WriteConfig("[4321,1CH,1.000ms,10.1.0.9,1,R,10.1.0.1,2,,,,,02-00-00-00-00-9]\r\nName,Adr/note,Unit\r\n"
              "CH1=,a,MW0,,,,,INT\r\n"
              "[4322,1CH,1.000ms,10.1.0.9,1,R,10.1.0.1,2,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\n"
              "CH1=,a,MW0,,,,,INT\r\n");
  GatherService service(nullptr);
  ASSERT_EQ(Start(service), StartupOutcome::Running);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].PLC_Mac.str(), "00-00-00-00-00-00");
  EXPECT_EQ(CurrentConnectionConfig()->Connections[2].PLC_Mac.str(), "02-00-00-00-00-09");
  service.SuperviseLinks();
  // Waits until two frames have gone out; the first is then taken as connection 1's.
  ASSERT_TRUE(WaitFor([&] { return wire_->Sent().size() >= 2; }));
  const Bytes first = wire_->Sent()[0];
  // The first six bytes of an Ethernet frame are the destination, so the request really leaves
  // with the zero address.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), Bytes(6, 0));
  EXPECT_EQ(first[23], 0x89);
}

// Connections count from 1 and the raw links end at 48. One more does not fail the start-up: it
// gets no link, a log line says so, and the supervision passes over it.
TEST_F(RawServiceTest, IndexFortyNineHasNoLink) {
  std::string sections;
  // Connection i gets Id 4400 + i and the name R followed by i, so the last one is Id 4449, R49,
  // as the log check below expects.
  for (int i = 1; i <= 49; ++i)
    sections += "[" + std::to_string(4400 + i) + ",1CH,1.000ms,10.1.0.9,1,R" + std::to_string(i) +
                ",10.1.0.1,2,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\nCH1=,a,MW0,,,,,INT\r\n";
  WriteConfig(sections);
  GatherService service(nullptr);
  ASSERT_EQ(Start(service), StartupOutcome::Running);
  EXPECT_NE(service.Link(48), nullptr);
  EXPECT_EQ(service.Link(49), nullptr);
  service.SuperviseLinks();
  const std::string log = LogText();
  EXPECT_NE(log.find("Connection 49, Id=4449, R49: raw Ethernet links exist for connections 1 to 48 only"),
            std::string::npos);
  EXPECT_EQ(log.find("3001, tag=49 "), std::string::npos);
  EXPECT_NE(log.find("3001, tag=48 "), std::string::npos);
}

}  // namespace
}  // namespace zym::gatherd
