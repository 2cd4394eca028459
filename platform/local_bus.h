// The local message bus: the stand-in for registered window messages,
// broadcasts, WM_COPYDATA and finding a window by its class.
//
// A window that listens binds a datagram socket <RuntimeDir()>/bus/<class>.<handle>;
// its handle is what other programs are given as the "window handle" (the
// main window uses its pid). A message is a registered name and two 32-bit
// values, posted to one window or broadcast to every listener; copy-data
// carries a text of at most 64 KiB to one window. Posting never blocks: a
// receiver whose queue is full misses that post. A socket that nobody
// answers any more (its process died) is removed by the next post that meets
// it. Only datagrams of this user are taken (the kernel's credentials), and
// every datagram is decoded with its lengths checked.
//
// No event loop here: a listener exposes its descriptor, and whoever watches
// it (a QSocketNotifier, poll) calls DispatchPending when it is readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zym::platform {

// ---- registered messages ----

// A stable id for a message name in this process (0xC000..0xFFFF, as the
// system gives them); the same name always gives the same id. The name
// travels with every message, so other processes match it by name. 0 for a
// name that is empty, longer than kMaxMessageName or holds a zero byte.
constexpr std::size_t kMaxMessageName = 255;
uint32_t RegisterMessage(std::string_view name);
// The id of a name registered in this process, else 0.
uint32_t FindRegisteredMessage(std::string_view name);
// The name of a registered id, else empty.
std::string RegisteredMessageName(uint32_t id);

// The message that asks a window to come to the front ("raise"); any
// listener may honour it.
inline constexpr const char* kRaiseWindowMessage = "ZymRaiseWindow";

// ---- the datagrams ----

enum class BusKind : uint16_t { Message = 1, CopyData = 2 };

constexpr uint32_t kBusMagic = 0x42'4D'59'5A;  // "ZYMB" in memory
constexpr std::size_t kBusHeaderSize = 20;
constexpr std::size_t kMaxCopyData = 64 * 1024;
constexpr std::size_t kMaxBusDatagram = kBusHeaderSize + kMaxCopyData;

// A decoded datagram. For a message: name, value1 = wParam, value2 = lParam.
// For copy-data: value1 = the sender's handle, value2 = the sender's tag
// (dwData), text = the data up to its first zero byte.
struct BusDatagram {
  BusKind kind = BusKind::Message;
  std::string name;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  std::string text;
};

// Encoders; an empty result for a name or text the decoder would refuse.
std::vector<uint8_t> EncodeBusMessage(std::string_view name, uint32_t wParam, uint32_t lParam);
std::vector<uint8_t> EncodeCopyData(std::string_view text, uint32_t sender, uint32_t tag);
// Nothing unless the bytes are exactly one well-formed datagram: the magic,
// a known kind, and lengths that add up to the size received.
std::optional<BusDatagram> DecodeBusDatagram(std::span<const uint8_t> bytes);

// ---- windows on the bus ----

struct BusWindow {
  std::string windowClass;
  uint32_t handle = 0;
  bool operator==(const BusWindow&) const = default;
};

// <RuntimeDir()>/bus, made 0700 when missing; empty when there is no usable
// runtime folder.
std::string BusDir();
// The socket path of a window; empty for a class name that is not 1-64 of
// [A-Za-z0-9_-] or without a bus folder.
std::string BusSocketPath(const BusWindow& window);

// The live listeners of a class, by handle. Dead sockets met on the way are
// removed.
std::vector<BusWindow> FindWindowByClass(std::string_view windowClass);
// The live listener with this handle, whatever its class.
std::optional<BusWindow> FindWindowByHandle(uint32_t handle);

enum class PostResult {
  Sent,
  Full,        // the receiver's queue is full: this post is lost
  NoListener,  // no socket of that window
  Removed,     // the socket was dead and is gone now
  Invalid,     // an unregistered id, a bad class name, a text over 64 KiB
  Failed,      // any other error of the system
};

// Posts a registered message to one window; never waits.
PostResult PostBusMessage(const BusWindow& to, uint32_t messageId, uint32_t wParam, uint32_t lParam);

struct BroadcastResult {
  int sent = 0;
  int missed = 0;   // full receivers and other errors
  int removed = 0;  // dead sockets removed
};
// Posts to every listener on the bus (this process's own included). A bus
// without listeners is no error.
BroadcastResult BroadcastBusMessage(uint32_t messageId, uint32_t wParam, uint32_t lParam);

// Sends a text to one window. Texts from one sender arrive in the order sent.
// A full receiver is given up to waitMs to make room before the text counts
// as lost (Full); 0 never waits.
PostResult SendCopyData(const BusWindow& to, std::string_view text, uint32_t sender = 0, uint32_t tag = 0,
                        int waitMs = 1000);

// A window's end of the bus.
class BusListener {
 public:
  using MessageHandler = std::function<void(uint32_t id, const BusDatagram& message)>;
  using CopyDataHandler = std::function<void(const BusDatagram& copyData)>;

  BusListener() = default;
  BusListener(const BusListener&) = delete;
  BusListener& operator=(const BusListener&) = delete;
  ~BusListener() { Close(); }

  // Binds <bus>/<class>.<handle> (handle 0: this process's pid), replacing a
  // dead socket there. False when the name is taken by a live listener or the
  // socket cannot be made; error() tells why.
  bool Listen(std::string_view windowClass, uint32_t handle = 0);
  // Handlers run on the thread that calls DispatchPending. A message's id is
  // its name's id in this process (0 when this process never registered it).
  void SetHandlers(MessageHandler onMessage, CopyDataHandler onCopyData);
  // Receives what is queued without blocking, at most maxDatagrams of them,
  // and hands the well-formed ones of this user to the handlers. Returns how
  // many were handed on.
  int DispatchPending(int maxDatagrams = 64);
  // Unbinds and removes the socket file.
  void Close();

  int fd() const { return fd_; }
  const BusWindow& window() const { return window_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  BusWindow window_;
  std::string path_;
  std::string error_;
  std::vector<uint8_t> buffer_;
  MessageHandler onMessage_;
  CopyDataHandler onCopyData_;
};

}  // namespace zym::platform
