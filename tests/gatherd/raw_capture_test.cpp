// The capture path of the raw-Ethernet links with libpcap: a capture file
// written here is replayed through the capture loop in place of an adapter,
// with and without the links' filter.
#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/raw_iso_link.h"
#include "support/raw_plc.h"
#include "support/temp_dir.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing_support::RawPlc;

constexpr MacAddress kLocal = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

class FixedClock final : public TickClock {
 public:
  double Now() override { return 45000; }
};

void WriteCaptureFile(const std::string& path, const std::vector<Bytes>& frames) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  ASSERT_NE(dead, nullptr);
  pcap_dumper_t* out = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(out, nullptr) << pcap_geterr(dead);
  for (const Bytes& f : frames) {
    pcap_pkthdr h{};
    h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
    pcap_dump(reinterpret_cast<u_char*>(out), &h, f.data());
  }
  pcap_dump_close(out);
  pcap_close(dead);
}

class RawCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramDir = "/nonexistent-zym-raw/";
    dir_ = testing_support::MakeTempDir("zym-rawcap-");
    // Connection 1 listens to the PLC, connection 2 to a peer that uses our own MAC.
    for (int i = 1; i <= 2; ++i) {
      TConnection c;
      c.Port = 4500 + i;
      c.Kind = kKindRawIsoPassive;
      c.Swap = 1;
      c.TBase = 1;
      c.Note = i == 1 ? "PLCTSAP" : "ECHO";
      c.PLC_Mac = i == 1 ? "02-00-00-00-00-09" : "02-00-00-00-00-01";
      c.CH = 1;
      c.Vars.resize(2);
      c.Vars[1].Type = "REAL";
      config_.Connections.push_back(std::move(c));
    }
    config_.ConnectionCount = 2;
    ComputeFrameLayout(config_);
    for (int i = 1; i <= 2; ++i) {
      const TConnection& c = config_.Connections[static_cast<std::size_t>(i)];
      raw_[i] = std::make_unique<FrameBodies>(1700);
      value_[i] = std::make_unique<FrameBodies>(1700);
      converter_.Prepare(i, c, raw_[i].get(), value_[i].get());
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replays the file through a fresh capture loop; returns the frames the links sent.
  std::vector<Bytes> Replay(bool filtered, uint64_t& oversized) {
    RawEthernet eth(converter_, alive_, clock_);
    eth.links().SetLocalMac(kLocal);
    for (int i = 1; i <= 2; ++i) {
      eth.links().PreparePassive(i, config_.Connections[static_cast<std::size_t>(i)], 1700);
      eth.links().SetAdapter(i, 0);
    }
    std::vector<Bytes> sent;
    eth.links().SetSend([&](int, std::span<const uint8_t> f) { sent.emplace_back(f.begin(), f.end()); });
    std::string error;
    std::unique_ptr<CaptureHandle> file = OpenCaptureFile((dir_ / "wire.pcap").string(), error);
    EXPECT_NE(file, nullptr) << error;
    if (!file) return sent;
    if (filtered) {
      EXPECT_TRUE(file->SetFilter(RawIsoFilter(kLocal), error)) << error;
    }
    eth.RunCapture(0, *file);  // returns at the end of the file
    oversized = eth.OversizedFrames();
    return sent;
  }

  fs::path dir_;
  ConnectionConfig config_;
  std::array<std::unique_ptr<FrameBodies>, 3> raw_{}, value_{};
  FrameConverter converter_;
  AliveCounters alive_;
  FixedClock clock_;
};

TEST_F(RawCaptureTest, TheFilterAndTheLengthLimitKeepForeignFramesFromTheHandler) {
  RawPlc plc({2, 0, 0, 0, 0, 9});
  RawPlc self(kLocal);
  std::vector<Bytes> frames;
  // An IPv4 frame, our own request coming back, an oversized unit.
  Bytes ip(60, 0);
  ip[12] = 0x08;
  frames.push_back(ip);
  frames.push_back(self.ConnectionRequest(kLocal, "ECHO", 0x0202));
  frames.push_back(plc.ConnectionRequest(kLocal, "PLCTSAP", 0x0101));
  Bytes big = plc.DataUnits(kLocal, 1, Bytes(1500 - 12, 0x77), 1, 0)[0];
  big.resize(2001, 0);
  frames.push_back(big);
  for (Bytes& u : plc.DataUnits(kLocal, 1, {0x40, 0x20, 0x00, 0x00}, 1, 5)) frames.push_back(u);
  WriteCaptureFile((dir_ / "wire.pcap").string(), frames);

  uint64_t oversized = 0;
  const std::vector<Bytes> sent = Replay(true, oversized);
  // The confirm of the PLC's request and one AK: the echo, the IP frame and
  // the long frame never reached the handler.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][19], 0xD1);
  EXPECT_EQ(sent[0][23], 1);
  EXPECT_EQ(sent[1][19], 0x60);
  EXPECT_EQ(sent[1][25], 6);
  EXPECT_EQ(oversized, 0u) << "the filter already dropped it";
  EXPECT_EQ(alive_.value[1].load(), kRawAlive);
  const uint8_t* body = value_[1]->BeginRead();
  float v;
  std::memcpy(&v, body, 4);
  value_[1]->EndRead();
  EXPECT_EQ(v, 2.5f);

  // Without the filter the loop still drops the long frame itself; the echo
  // then does reach the handler, which is what the filter is there for.
  alive_.value[1] = 0;
  const std::vector<Bytes> unfiltered = Replay(false, oversized);
  EXPECT_EQ(oversized, 1u);
  ASSERT_EQ(unfiltered.size(), 3u);
  EXPECT_EQ(unfiltered[0][23], 2);
}

TEST(RawIsoFilterText, CompilesForEthernet) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 2048);
  ASSERT_NE(dead, nullptr);
  bpf_program program{};
  EXPECT_EQ(pcap_compile(dead, &program, RawIsoFilter(kLocal).c_str(), 1, PCAP_NETMASK_UNKNOWN), 0)
      << pcap_geterr(dead);
  pcap_freecode(&program);
  pcap_close(dead);
}

}  // namespace
}  // namespace zym::gatherd
