// The configuration text as editors write it, through the real gatherd and
// the composed program: the README's UDP example (its PLC and PC addresses
// on loopback) with CR LF, with line feeds alone and with both mixed is
// served with the values its PLC sends and shown in the signal tree; a line
// that cannot be read leaves its connection out, named with its number in
// the program's box and in gatherd's log, which then does not call the load
// successful.
#include <QApplication>
#include <QTreeWidgetItem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/shell/ui/main_window.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "program/program_fixture.h"
#include "support/child_process.h"
#include "support/loopback_port.h"

#ifdef ZYM_GATHERD_PATH

namespace zym {
namespace config_text_journey {  // named: its helpers meet others of their names in a unity batch

namespace fs = std::filesystem;

using testing_support::FreeUdpPort;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every log file gatherd wrote in its program folder.
std::string LogText(const fs::path& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".log") all += FileText(e.path());
  return all;
}

// Big-endian bytes of a value, as the "S" connection's PLC sends them.
template <typename T>
std::string BigEndian(T value) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  return std::string(std::rbegin(b), std::rend(b));
}

std::string Floats(std::initializer_list<float> values) {
  std::string s;
  for (float f : values) s.append(reinterpret_cast<const char*>(&f), 4);
  return s;
}

// The README's section of port `port` with the addresses on loopback; its
// CH2 line as given.
std::string ReadmeSection(int port, const std::string& ch2) {
  return "[" + std::to_string(port) + ",3CH,10.000ms,127.0.0.1,25S,Line 1,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
         "CH1=,Temperature,,degC,,,,REAL\r\n" + ch2 + "\r\nCH3=,Speed,,m/s,,,,REAL\r\n";
}

// `text` with its k-th line end replaced by ends[k mod the count].
std::string WithLineEnds(const std::string& crlf, const std::vector<const char*>& ends) {
  std::string out;
  std::size_t k = 0, start = 0;
  for (std::size_t p; (p = crlf.find("\r\n", start)) != std::string::npos; start = p + 2)
    out += crlf.substr(start, p - start) + ends[k++ % ends.size()];
  return out + crlf.substr(start);
}

class ConfigTextJourney : public ProgramTest {
 protected:
  void SetUp() override {
    names_.Enter("cfgtext");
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

  // The values of the newest frame of ring `port` as gatherd wrote it, read
  // as a client does; empty while the ring is not there.
  static std::string NewestValues(int port, std::size_t n) {
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    const int16_t i = PortIndex(*config, port);
    if (i < 1 || !CreateIndexMap(MapRole::Reader) || !OpenConnectionMap(*config, i, MapRole::Reader)) return {};
    const std::optional<int32_t> slot = LoadIndexWord(2);
    if (!slot) return {};
    const auto held = ReadRingSlot(i, *slot);
    if (held.size() < 14 + n || held[0] != 0xFE || held[1] != 0xFD) return {};
    return std::string(reinterpret_cast<const char*>(held.data()) + 14, n);
  }

  // Sends `body` to `port` every few milliseconds until the newest frame of
  // its ring holds `values` (bounded); whether it did.
  bool SendUntilTheRingHolds(int port, const std::string& body, const std::string& values) {
    return WaitFor([&] {
      Send(port, body);
      return NewestValues(port, values.size()) == values;
    });
  }

  // The texts of the signals under connection `port` in the signal tree.
  static std::vector<std::string> SignalTexts(TForm1& w, int port) {
    std::vector<std::string> out;
    if (QTreeWidgetItem* c = ExplorerConnection(w, port))
      for (int k = 0; k < c->childCount(); ++k) out.push_back(c->child(k)->text(0).toStdString());
    return out;
  }

  OwnSharedMemoryNames names_;
  int sender_ = -1;
};

// The README's datagram: REAL 21.5, INT 120, REAL 3.25, big-endian, in the
// ring as the three values.
const std::string kReadmeBody = BigEndian(21.5f) + BigEndian(int16_t{120}) + BigEndian(3.25f);
const std::string kReadmeValues = Floats({21.5f, 120.0f, 3.25f});

TEST_F(ConfigTextJourney, TheReadmesUdpExampleWithEveryLineEndIsServedAndShown) {
  struct Case {
    const char* name;
    std::vector<const char*> ends;
  } cases[] = {{"CR LF", {"\r\n"}}, {"LF", {"\n"}}, {"mixed", {"\n", "\r\n", "\r\n", "\n", "\n"}}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = FreeUdpPort();
    std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
        << WithLineEnds(ReadmeSection(port, "CH2=,Pressure,,bar,,,,INT") + "[Database]\r\nDatabaseType=0\r\n", c.ends);
    const std::string programDir = Path("gatherd-" + std::to_string(++run));
    fs::create_directories(programDir);
    testing_support::ChildProcess gatherd({ZYM_GATHERD_PATH, "--headless"}, {"ZYM_PROGRAM_DIR=" + programDir},
                                          Folder(), Path("gatherd-output-" + std::to_string(run) + ".txt"));
    ASSERT_TRUE(gatherd.started());
    Modals().Forget();
    TForm1& w = Start();
    ASSERT_TRUE(WaitFor([&] { return SignalTexts(w, port).size() == 3; })) << "the connection is not in the tree";
    const std::vector<std::string> shown = SignalTexts(w, port);
    EXPECT_NE(shown[0].find("Temperature"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("Pressure"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("Speed"), std::string::npos) << shown[2];
    EXPECT_FALSE(Modals().Saw("QMessageBox"));
    EXPECT_TRUE(SendUntilTheRingHolds(port, kReadmeBody, kReadmeValues))
        << "the ring holds other values than the PLC sent";
    CloseAllMaps();
    Stop();
    gatherd.Stop(std::chrono::seconds(10));
    const std::string log = LogText(programDir);
    EXPECT_NE(log.find("Load \"Config.csv\" successfully."), std::string::npos) << log;
  }
}

// The README's section and a second connection as editors save them: with
// Notepad's byte-order mark, or copied from the README's source with its
// indentation. gatherd serves both connections and calls the load
// successful; the client's tree shows both, without a box.
TEST_F(ConfigTextJourney, AMarkedOrIndentedConfigurationServesEverySection) {
  struct Case {
    const char* name;
    std::string lead;    // before the text
    std::string indent;  // before every line
  } cases[] = {{"UTF-8 mark", "\xEF\xBB\xBF", ""}, {"four blanks", "", "    "}, {"mark and a tab, LF", "\xEF\xBB\xBF", "\t"}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = FreeUdpPort(), other = FreeUdpPort();
    const std::string text = ReadmeSection(port, "CH2=,Pressure,,bar,,,,INT") + "[" + std::to_string(other) +
                             ",1CH,10.000ms,127.0.0.1,25S,Line 2,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
                             "CH1=,Level,,m,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
    std::string indented = c.indent;
    for (std::size_t i = 0; i < text.size(); ++i)
      indented += text[i] + std::string(text[i] == '\n' && i + 1 < text.size() ? c.indent : "");
    if (c.name == std::string("mark and a tab, LF")) indented = WithLineEnds(indented, {"\n"});
    std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary) << c.lead + indented;
    const std::string programDir = Path("gatherd-marked-" + std::to_string(++run));
    fs::create_directories(programDir);
    testing_support::ChildProcess gatherd({ZYM_GATHERD_PATH, "--headless"}, {"ZYM_PROGRAM_DIR=" + programDir},
                                          Folder(), Path("gatherd-marked-output-" + std::to_string(run) + ".txt"));
    ASSERT_TRUE(gatherd.started());
    Modals().Forget();
    TForm1& w = Start();
    ASSERT_TRUE(WaitFor([&] { return SignalTexts(w, port).size() == 3 && SignalTexts(w, other).size() == 1; }))
        << "not every connection is in the tree";
    EXPECT_NE(SignalTexts(w, port)[0].find("Temperature"), std::string::npos);
    EXPECT_NE(SignalTexts(w, other)[0].find("Level"), std::string::npos);
    EXPECT_FALSE(Modals().Saw("QMessageBox"));
    EXPECT_TRUE(SendUntilTheRingHolds(port, kReadmeBody, kReadmeValues)) << "the first section is not served";
    EXPECT_TRUE(SendUntilTheRingHolds(other, BigEndian(7.25f), Floats({7.25f}))) << "the second is not served";
    CloseAllMaps();
    Stop();
    gatherd.Stop(std::chrono::seconds(10));
    const std::string log = LogText(programDir);
    EXPECT_NE(log.find("Load \"Config.csv\" successfully."), std::string::npos) << log;
    EXPECT_EQ(log.find("gatherd, 1003,"), std::string::npos) << log;
  }
}

// The README's section with its CH2 line missing its "=", written with line
// feeds alone, beside a second connection: the section is left out, the
// program's box and gatherd's log name its line (the fourth) and the cause,
// gatherd's log does not call the load successful, and the second
// connection is served and shown.
TEST_F(ConfigTextJourney, ALineThatCannotBeReadIsRefusedWithItsNumber) {
  const int port = FreeUdpPort(), other = FreeUdpPort();
  const std::string text = ReadmeSection(port, "CH2,Pressure,,bar,,,,INT") + "[" + std::to_string(other) +
                           ",1CH,10.000ms,127.0.0.1,25S,Line 2,127.0.0.1]\r\nCH1=,Level,,m,,,,REAL\r\n"
                           "[Database]\r\nDatabaseType=0\r\n";
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary) << WithLineEnds(text, {"\n"});
  const std::string programDir = Path("gatherd");
  fs::create_directories(programDir);
  testing_support::ChildProcess gatherd({ZYM_GATHERD_PATH, "--headless"}, {"ZYM_PROGRAM_DIR=" + programDir},
                                        Folder(), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());
  Modals().Forget();
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return SignalTexts(w, other).size() == 1; })) << "the good connection is not in the tree";
  EXPECT_TRUE(SignalTexts(w, port).empty());
  const auto box = [&] {
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox" && s.text.contains("Config.csv, line 4:")) return s.text.toStdString();
    return std::string();
  };
  ASSERT_TRUE(WaitFor([&] { return !box().empty(); }));
  EXPECT_NE(box().find("The line cannot be read"), std::string::npos) << box();
  EXPECT_TRUE(SendUntilTheRingHolds(other, BigEndian(1.5f), Floats({1.5f})));
  CloseAllMaps();
  Stop();
  gatherd.Stop(std::chrono::seconds(10));
  const std::string log = LogText(programDir);
  EXPECT_EQ(log.find("successfully"), std::string::npos) << log;
  EXPECT_NE(log.find("Config.csv: line 4: the line is no signal line"), std::string::npos) << log;
  EXPECT_NE(log.find("Load \"Config.csv\" with 1 connection section(s) left out (line 4)."), std::string::npos) << log;
  // Without a window gatherd writes its boxes to its output: the line is named there too.
  const std::string output = FileText(Path("gatherd-output.txt"));
  EXPECT_NE(output.find("Config.csv, line 4: [" + std::to_string(port) + ",3CH"), std::string::npos) << output;
}

}  // namespace config_text_journey
}  // namespace zym

#endif
