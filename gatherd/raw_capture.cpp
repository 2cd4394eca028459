/*
 * Wraps libpcap behind the capture interface and reads the machine's adapters from getifaddrs.
 * PcapDriver opens a live adapter and hands its pcap_t to a PcapHandle, which owns it from then
 * on; OpenCaptureFile does the same for a file, without polling and with an end of input. The
 * helpers after them need no open handle: ListNetAdapters merges the system's entries,
 * FindLocalMac picks a hardware address from such a list, and RawIsoFilter puts one into the
 * filter text.
 */
#include "gatherd/raw_capture.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <pcap/pcap.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zym::gatherd {

namespace {

// Room above the frame limit, so that a longer frame shows as longer.
constexpr int kSnapshot = 2048;
constexpr int kReadTimeoutMs = 100;

class PcapHandle final : public CaptureHandle {
 public:
  // A file has no descriptor to poll, and pcap may give -1 for a live adapter too; with fd_ at -1
  // NextPacket goes straight to pcap and its own read timeout.
  PcapHandle(pcap_t* p, bool live) : p_(p), live_(live) { fd_ = live ? pcap_get_selectable_fd(p) : -1; }
  ~PcapHandle() override { Close(); }

  int NextPacket(int timeoutMs, std::span<const uint8_t>& frame, uint32_t& wireLength) override {
    if (!p_) return -2;
    if (live_ && fd_ >= 0) {
      pollfd pf{fd_, POLLIN, 0};
      const int r = ::poll(&pf, 1, timeoutMs);
      if (r < 0) return -1;
      if (r == 0) return 0;
    }
    pcap_pkthdr* h = nullptr;
    const u_char* data = nullptr;
    const int r = pcap_next_ex(p_, &h, &data);
    if (r == 1 && h && data) {
      // The span borrows pcap's buffer. caplen is cut at the snapshot length while len is not: a
      // 3000-byte frame gives 2048 bytes here and 3000 in wireLength.
      frame = std::span<const uint8_t>(data, h->caplen);
      wireLength = h->len;
      return 1;
    }
    if (r == 0) return 0;
    // pcap reports the end of a file with this code; on a live adapter it only means a broken-off
    // read, so the caller just tries again.
    if (r == PCAP_ERROR_BREAK) return live_ ? 0 : -2;
    return -1;
  }

  bool Send(std::span<const uint8_t> frame, std::string& error) override {
    if (!p_) {
      error = "closed";
      return false;
    }
    if (pcap_sendpacket(p_, frame.data(), static_cast<int>(frame.size())) != 0) {
      error = pcap_geterr(p_);
      return false;
    }
    return true;
  }

  bool SetFilter(const std::string& expression, std::string& error) override {
    if (!p_) return false;
    bpf_program program{};
    if (pcap_compile(p_, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
      error = pcap_geterr(p_);
      return false;
    }
    const bool ok = pcap_setfilter(p_, &program) == 0;
    if (!ok) error = pcap_geterr(p_);
    // pcap_compile allocated the program's instructions, and an installed filter no longer needs
    // them, so they are freed on success and failure alike.
    pcap_freecode(&program);
    return ok;
  }

  void Close() override {
    if (p_) pcap_close(p_);
    p_ = nullptr;
    fd_ = -1;
  }

 private:
  pcap_t* p_;
  bool live_;
  int fd_ = -1;
};

// pcap keeps the detail text inside the handle, so this must run before pcap_close.
std::string Status(pcap_t* p, int code) {
  std::string text = pcap_statustostr(code);
  const char* detail = pcap_geterr(p);
  if (detail && *detail) text += std::string(": ") + detail;
  return text;
}

class PcapDriver final : public CaptureDriver {
 public:
  std::vector<CaptureAdapterInfo> ListAdapters(std::string& error) override {
    std::vector<CaptureAdapterInfo> out;
    char buffer[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, buffer) != 0) {
      error = buffer;
      return out;
    }
    for (pcap_if_t* d = all; d; d = d->next) {
      CaptureAdapterInfo info;
      info.Name = d->name ? d->name : "";
      for (pcap_addr_t* a = d->addresses; a; a = a->next) {
        if (!a->addr || a->addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) info.Addresses.emplace_back(text);
      }
      out.push_back(std::move(info));
    }
    pcap_freealldevs(all);
    return out;
  }

  std::unique_ptr<CaptureHandle> Open(const std::string& adapter, CaptureRole role, std::string& error) override {
    char buffer[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(adapter.c_str(), buffer);
    if (!p) {
      error = buffer;
      return nullptr;
    }
    // Snapshot length, promiscuous mode, timeout and immediate mode can be set only before
    // pcap_activate, the direction only after it.
    pcap_set_snaplen(p, role == CaptureRole::Capture ? kSnapshot : 65535);
    pcap_set_promisc(p, 1);
    pcap_set_timeout(p, role == CaptureRole::Capture ? kReadTimeoutMs : 1);
    if (role == CaptureRole::Capture) pcap_set_immediate_mode(p, 1);
    const int code = pcap_activate(p);
    // Positive codes are warnings: the adapter works, so only negative ones end the attempt.
    if (code < 0) {
      error = Status(p, code);
      pcap_close(p);
      return nullptr;
    }
    if (role == CaptureRole::Capture && pcap_setdirection(p, PCAP_D_IN) != 0) {
      error = std::string("incoming-only capture refused: ") + pcap_geterr(p);
      pcap_close(p);
      return nullptr;
    }
    return std::make_unique<PcapHandle>(p, true);
  }
};

}  // namespace

std::vector<NetAdapter> CaptureDriver::LocalAdapters() { return ListNetAdapters(); }

std::shared_ptr<CaptureDriver> MakePcapDriver() { return std::make_shared<PcapDriver>(); }

std::unique_ptr<CaptureHandle> OpenCaptureFile(const std::string& path, std::string& error) {
  char buffer[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_open_offline(path.c_str(), buffer);
  if (!p) {
    error = buffer;
    return nullptr;
  }
  return std::make_unique<PcapHandle>(p, false);
}

std::vector<NetAdapter> ListNetAdapters() {
  std::vector<NetAdapter> out;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return out;
  // getifaddrs lists one entry per address, so an adapter with a hardware address and two IPv4
  // addresses comes three times; this finds its one record by name or adds it. The reference lasts
  // only until the next new name, since push_back may move the vector.
  auto entry = [&out](const char* name) -> NetAdapter& {
    for (NetAdapter& a : out)
      if (a.Name == name) return a;
    NetAdapter fresh;
    fresh.Name = name;
    out.push_back(std::move(fresh));
    return out.back();
  };
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    NetAdapter& a = entry(i->ifa_name);
    if (i->ifa_flags & IFF_LOOPBACK) a.Loopback = true;
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      if (ll->sll_halen == 6) {
        std::memcpy(a.Mac.data(), ll->sll_addr, 6);
        a.HasMac = true;
      }
    } else if (i->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) a.Ipv4.emplace_back(text);
    }
  }
  ::freeifaddrs(all);
  return out;
}

MacAddress FindLocalMac(const std::string& ipv4, const std::vector<NetAdapter>& adapters, bool& anyAdapter) {
  MacAddress mac{};
  anyAdapter = false;
  for (const NetAdapter& a : adapters) {
    if (a.Loopback || !a.HasMac) continue;
    anyAdapter = true;
    // No break here: when two adapters hold the address, the later one overwrites the earlier.
    if (std::find(a.Ipv4.begin(), a.Ipv4.end(), ipv4) != a.Ipv4.end()) mac = a.Mac;
  }
  return mac;
}

std::string RawIsoFilter(const MacAddress& own) {
  // Offsets count from the start of the Ethernet frame: 12 is the length field, 14 and 15 the LLC
  // addresses, 16 the control byte, the same positions IsoPacketArrived checks.
  return "ether[12:2] <= 1500 and ether[14:2] = 0xfefe and ether[16] = 3 and len <= " +
         std::to_string(kRawFrameLimit) + " and not ether src " + MacText(own);
}

std::string MacText(const MacAddress& mac) {
  // Six pairs and five colons make 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace zym::gatherd
