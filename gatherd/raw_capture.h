// Raw Ethernet frames in and out of a network adapter. The links see only
// this small interface; the libpcap implementation is one driver, and tests
// bring their own (frames handed over in memory, or a capture file).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zym::gatherd {

using MacAddress = std::array<uint8_t, 6>;

// The longest frame a raw link takes; longer ones never reach its handler.
inline constexpr std::size_t kRawFrameLimit = 2000;
// Frames go out at least this long, zero padded.
inline constexpr std::size_t kRawMinFrame = 60;

// A network adapter as the operating system lists it.
struct NetAdapter {
  std::string Name;
  MacAddress Mac{};
  bool HasMac = false;   // a 6-byte hardware address
  bool Loopback = false;
  std::vector<std::string> Ipv4;  // dotted texts
};

// What a capture driver lists: the adapter's name and its IPv4 addresses.
struct CaptureAdapterInfo {
  std::string Name;
  std::vector<std::string> Addresses;
};

enum class CaptureRole { Capture, Send };

// One open adapter (or capture file).
class CaptureHandle {
 public:
  virtual ~CaptureHandle() = default;
  // Waits up to `timeoutMs` for the next frame. 1: `frame` holds it (valid
  // until the next call) and `wireLength` its length on the wire; 0: none
  // came; -1: a read error (the caller waits and tries again); -2: the end
  // of a capture file.
  virtual int NextPacket(int timeoutMs, std::span<const uint8_t>& frame, uint32_t& wireLength) = 0;
  virtual bool Send(std::span<const uint8_t> frame, std::string& error) = 0;
  // A BPF expression; frames that fail it are not delivered.
  virtual bool SetFilter(const std::string& expression, std::string& error) = 0;
  virtual void Close() = 0;
};

class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;
  // The adapters that can capture, with their IPv4 addresses.
  virtual std::vector<CaptureAdapterInfo> ListAdapters(std::string& error) = 0;
  // A capture handle (promiscuous, immediate delivery, snapshot of at least
  // kRawFrameLimit bytes, incoming frames only) or a send handle; null with
  // `error` when the adapter cannot be activated.
  virtual std::unique_ptr<CaptureHandle> Open(const std::string& adapter, CaptureRole role, std::string& error) = 0;
  // The machine's adapters with their hardware addresses.
  virtual std::vector<NetAdapter> LocalAdapters();
};

// The libpcap driver.
std::shared_ptr<CaptureDriver> MakePcapDriver();
// A capture file read through libpcap as if it were an adapter.
std::unique_ptr<CaptureHandle> OpenCaptureFile(const std::string& path, std::string& error);

// Adapters from getifaddrs, in the order the system lists them.
std::vector<NetAdapter> ListNetAdapters();

// The hardware address of the last adapter holding exactly `ipv4`; all zero
// when none does. Loopback adapters and adapters without a hardware address
// are no adapters; `anyAdapter` tells whether any other exists.
MacAddress FindLocalMac(const std::string& ipv4, const std::vector<NetAdapter>& adapters, bool& anyAdapter);

// The filter of the raw links: 802.3 frames (length field up to 1500) with
// LLC FE FE 03, at most kRawFrameLimit bytes, not sent by `own`.
std::string RawIsoFilter(const MacAddress& own);

std::string MacText(const MacAddress& mac);

}  // namespace zym::gatherd
