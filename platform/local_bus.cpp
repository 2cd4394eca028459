/*
 * Carries short datagrams between programs of one user over Unix sockets whose file names are the
 * addresses. A sender turns a message id into its name, encodes it and sends it from an unbound
 * socket to the file of a window; BusListener binds such a file, and DispatchPending receives,
 * checks the sender, decodes and calls the handlers. The folder listing is the directory of
 * windows, so lookup and broadcast both start from ListSocketFiles. The two registry maps are the
 * state shared between threads, under one mutex. A listener needs Listen before DispatchPending,
 * and its handlers set before that too.
 */
#include "platform/local_bus.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/local_socket.h"
#include "platform/paths.h"
#include "platform/thread_annotations.h"

namespace zym::platform {

namespace {

// ---- registry ----

constexpr uint32_t kFirstMessageId = 0xC000;
// Ids run from 0xC000 + 0 to 0xC000 + 0x3FFF = 0xFFFF, so 0 is free to mean "no id".
constexpr uint32_t kMessageIdCount = 0x4000;

Mutex g_registryMutex;
// The two maps mirror each other: RegisterMessage adds to both under one lock and nothing erases,
// so an id stays good for the life of the process. The transparent less<> lets a string_view be
// looked up without building a string.
std::map<std::string, uint32_t, std::less<>> g_idsByName GUARDED_BY(g_registryMutex);
std::map<uint32_t, std::string> g_namesById GUARDED_BY(g_registryMutex);

// The cap also keeps the length within the u16 field of the header. Registry, encoder and decoder
// share this test, so a name that registers can also be sent and received.
bool ValidMessageName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxMessageName && name.find('\0') == std::string_view::npos;
}

uint32_t Fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  // Unsigned overflow wraps by definition here, which the hash relies on. Bytes are taken as
  // unsigned char so that values above 127 give the same hash whether char is signed or not.
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// ---- datagram layout (native byte order: both ends are on this machine) ----
//   0 u32 magic, 4 u16 kind, 6 u16 name length, 8 u32 value1, 12 u32 value2,
//  16 u32 data length, then the name, then the data.

template <typename T>
void Put(std::vector<uint8_t>& out, std::size_t at, T v) {
  // Copied bytewise because a field need not be aligned for T in the buffer. There is no bounds
  // check: the caller sizes the buffer first.
  std::memcpy(out.data() + at, &v, sizeof v);
}
// The caller must have checked that at + sizeof(T) lies within the input; DecodeBusDatagram does
// so once, for the whole header.
template <typename T>
T Get(std::span<const uint8_t> in, std::size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

std::vector<uint8_t> Encode(BusKind kind, std::string_view name, uint32_t v1, uint32_t v2, std::string_view data) {
  // The exact size is allocated up front, so the writes below stay inside. "ZymRaiseWindow" with
  // no data gives 20 + 14 = 34 bytes, with 14 at offset 6 and 0 at offset 16.
  std::vector<uint8_t> out(kBusHeaderSize + name.size() + data.size());
  Put(out, 0, kBusMagic);
  Put(out, 4, static_cast<uint16_t>(kind));
  Put(out, 6, static_cast<uint16_t>(name.size()));
  Put(out, 8, v1);
  Put(out, 12, v2);
  Put(out, 16, static_cast<uint32_t>(data.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!name.empty()) std::memcpy(out.data() + kBusHeaderSize, name.data(), name.size());
  if (!data.empty()) std::memcpy(out.data() + kBusHeaderSize + name.size(), data.data(), data.size());
  return out;
}

// ---- windows ----

bool ValidClassName(std::string_view c) {
  if (c.empty() || c.size() > 64) return false;
  return std::all_of(c.begin(), c.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-';
  });
}

// "<class>.<handle>" -> the window; nothing for other names.
std::optional<BusWindow> ParseSocketName(std::string_view name) {
  // "Main.4242" gives class "Main" and handle 4242. "a.b.7" splits at the last dot and then fails,
  // because "a.b" is no valid class; "." and ".." fail on an empty class.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view cls = name.substr(0, dot), digits = name.substr(dot + 1);
  // Refusing a leading zero excludes handle 0 and gives each handle one spelling, so BusSocketPath
  // rebuilds exactly the name that was read. Ten digits are enough for 4294967295.
  if (!ValidClassName(cls) || digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  uint32_t handle = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), handle);
  // Catches trailing non-digits, as in "12x", and ten-digit values beyond 32 bits, such as
  // 4294967296.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return BusWindow{std::string(cls), handle};
}

// Every window with a socket file on the bus, live or not.
std::vector<BusWindow> ListSocketFiles() {
  // The folder is read to its end before callers probe or remove files, so removals don't disturb
  // the reading. No bus folder, or one that can't be opened, looks the same as an empty bus.
  std::vector<BusWindow> out;
  const std::string dir = BusDir();
  if (dir.empty()) return out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d))
    if (auto w = ParseSocketName(e->d_name)) out.push_back(std::move(*w));
  ::closedir(d);
  // readdir gives no useful order. Sorting by handle and then class makes results repeatable, and
  // decides which window FindWindowByHandle tries first when two classes share a handle.
  std::sort(out.begin(), out.end(),
            [](const BusWindow& a, const BusWindow& b) { return std::tie(a.handle, a.windowClass) < std::tie(b.handle, b.windowClass); });
  return out;
}

// Left unbound, as a sender needs no address of its own; non-blocking, so a full receiver shows up
// as EAGAIN.
int SenderSocket() { return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// What a failed send or connect to `path` means; a dead socket is removed.
PostResult FromErrno(int err, const std::string& path) {
  switch (err) {
    case EAGAIN: return PostResult::Full;
    case ENOENT: return PostResult::NoListener;
    // Refused means that the file exists but no socket is bound to it any more. RemoveStaleSocket
    // probes again before it unlinks, so a listener that has just come back gives Failed here and
    // keeps its file.
    case ECONNREFUSED: return RemoveStaleSocket(path, SOCK_DGRAM) ? PostResult::Removed : PostResult::Failed;
    case EMSGSIZE: return PostResult::Invalid;
    default: return PostResult::Failed;
  }
}

// The address goes with each call and the socket stays unconnected, which lets a broadcast use one
// descriptor for all receivers.
PostResult SendTo(int fd, const std::string& path, const std::vector<uint8_t>& bytes) {
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return PostResult::Invalid;
  for (;;) {
    if (::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr) == static_cast<ssize_t>(bytes.size()))
      return PostResult::Sent;
    // A signal is no answer from the receiver, so the send is repeated; other errors end the loop.
    if (errno != EINTR) return FromErrno(errno, path);
  }
}

// Owns a descriptor for one scope, so early returns close it. A negative value from a failed
// socket call may be held and is not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The id starts from the hash of the name and moves on by linear probing. As a collision is
// settled by the order of registration, two processes can hold different ids for one name, which
// is why names and not ids travel in the datagrams.
uint32_t RegisterMessage(std::string_view name) {
  if (!ValidMessageName(name)) return 0;
  MutexLock lock(g_registryMutex);
  if (auto it = g_idsByName.find(name); it != g_idsByName.end()) return it->second;
  // Two names of one hash: the later one takes the next free id.
  uint32_t slot = Fnv1a(name) % kMessageIdCount;
  // At most one full turn over the slots. The modulo wraps the search: after slot 0x3FFF (id
  // 0xFFFF) comes slot 0 (id 0xC000).
  for (uint32_t n = 0; n < kMessageIdCount; ++n, slot = (slot + 1) % kMessageIdCount) {
    const uint32_t id = kFirstMessageId + slot;
    if (g_namesById.count(id)) continue;
    g_namesById.emplace(id, std::string(name));
    g_idsByName.emplace(std::string(name), id);
    return id;
  }
  // All 0x4000 ids are taken.
  return 0;
}

uint32_t FindRegisteredMessage(std::string_view name) {
  MutexLock lock(g_registryMutex);
  const auto it = g_idsByName.find(name);
  return it == g_idsByName.end() ? 0 : it->second;
}

std::string RegisteredMessageName(uint32_t id) {
  MutexLock lock(g_registryMutex);
  const auto it = g_namesById.find(id);
  return it == g_namesById.end() ? std::string() : it->second;
}

std::vector<uint8_t> EncodeBusMessage(std::string_view name, uint32_t wParam, uint32_t lParam) {
  // The caller gets an empty vector rather than a datagram that the receiver would drop.
  if (!ValidMessageName(name)) return {};
  return Encode(BusKind::Message, name, wParam, lParam, {});
}

std::vector<uint8_t> EncodeCopyData(std::string_view text, uint32_t sender, uint32_t tag) {
  if (text.size() > kMaxCopyData) return {};
  return Encode(BusKind::CopyData, {}, sender, tag, text);
}

// Accepts a datagram only if its length fields account for each byte received. A message of 34
// bytes must state name length 14 and data length 0; copy-data must state name length 0.
std::optional<BusDatagram> DecodeBusDatagram(std::span<const uint8_t> bytes) {
  // Must come before the first Get, which reads without a bounds check. The upper limit is 20 +
  // 65536 = 65556 bytes.
  if (bytes.size() < kBusHeaderSize || bytes.size() > kMaxBusDatagram) return std::nullopt;
  if (Get<uint32_t>(bytes, 0) != kBusMagic) return std::nullopt;
  const uint16_t kind = Get<uint16_t>(bytes, 4);
  const std::size_t nameLength = Get<uint16_t>(bytes, 6);
  const std::size_t dataLength = Get<uint32_t>(bytes, 16);
  BusDatagram d;
  d.value1 = Get<uint32_t>(bytes, 8);
  d.value2 = Get<uint32_t>(bytes, 12);
  const auto* body = reinterpret_cast<const char*>(bytes.data() + kBusHeaderSize);
  const std::size_t bodySize = bytes.size() - kBusHeaderSize;
  if (kind == static_cast<uint16_t>(BusKind::Message)) {
    // Equality, not "at most": trailing bytes make the datagram malformed, and the view below
    // can't run past the input.
    if (dataLength != 0 || nameLength != bodySize) return std::nullopt;
    const std::string_view name(body, nameLength);
    if (!ValidMessageName(name)) return std::nullopt;
    d.kind = BusKind::Message;
    d.name = std::string(name);
    return d;
  }
  if (kind == static_cast<uint16_t>(BusKind::CopyData)) {
    if (nameLength != 0 || dataLength != bodySize || dataLength > kMaxCopyData) return std::nullopt;
    // The text ends at its first zero, else at its length.
    const std::string_view data(body, dataLength);
    d.kind = BusKind::CopyData;
    // Without a zero byte find gives npos, and substr then takes the whole text.
    d.text = std::string(data.substr(0, data.find('\0')));
    return d;
  }
  return std::nullopt;
}

std::string BusDir() {
  const std::string runtime = RuntimeDir();
  if (runtime.empty()) return {};
  const std::string dir = runtime + "/bus";
  // The folder is made on demand, so even a lookup on an unused bus creates it. One that exists
  // already is fine, subject to the check below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  // lstat does not follow links, so a symbolic link in this place is refused, as is a folder of
  // another user.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  return dir;
}

std::string BusSocketPath(const BusWindow& window) {
  // Handle 0 is never an address: ParseSocketName would not list such a file again, and Listen
  // replaces 0 by the pid first.
  if (!ValidClassName(window.windowClass) || window.handle == 0) return {};
  const std::string dir = BusDir();
  if (dir.empty()) return {};
  return dir + "/" + window.windowClass + "." + std::to_string(window.handle);
}

std::vector<BusWindow> FindWindowByClass(std::string_view windowClass) {
  std::vector<BusWindow> out;
  for (BusWindow& w : ListSocketFiles()) {
    if (w.windowClass != windowClass) continue;
    // Built before the move below, which empties w.
    const std::string path = BusSocketPath(w);
    const SocketState state = ProbeSocket(path, SOCK_DGRAM);
    if (state == SocketState::Live) out.push_back(std::move(w));
    else if (state == SocketState::Stale) RemoveStaleSocket(path, SOCK_DGRAM);
  }
  return out;
}

std::optional<BusWindow> FindWindowByHandle(uint32_t handle) {
  for (BusWindow& w : ListSocketFiles()) {
    if (w.handle != handle) continue;
    const std::string path = BusSocketPath(w);
    const SocketState state = ProbeSocket(path, SOCK_DGRAM);
    // The first live match in listing order wins; stale files met before it are removed and the
    // search goes on.
    if (state == SocketState::Live) return std::move(w);
    if (state == SocketState::Stale) RemoveStaleSocket(path, SOCK_DGRAM);
  }
  return std::nullopt;
}

PostResult PostBusMessage(const BusWindow& to, uint32_t messageId, uint32_t wParam, uint32_t lParam) {
  // The id has meaning only in this process, so it is turned back into the name that the receiver
  // can look up.
  const std::string name = RegisteredMessageName(messageId);
  const std::string path = BusSocketPath(to);
  if (name.empty() || path.empty()) return PostResult::Invalid;
  Fd fd(SenderSocket());
  if (fd.get() < 0) return PostResult::Failed;
  return SendTo(fd.get(), path, EncodeBusMessage(name, wParam, lParam));
}

// Sends one encoded datagram to each listed file in turn and sorts the outcomes. With two live
// windows, one full and one dead, the result is sent 2, missed 1, removed 1. An unregistered id
// gives all zeros.
BroadcastResult BroadcastBusMessage(uint32_t messageId, uint32_t wParam, uint32_t lParam) {
  BroadcastResult result;
  const std::string name = RegisteredMessageName(messageId);
  if (name.empty()) return result;
  Fd fd(SenderSocket());
  if (fd.get() < 0) return result;
  const std::vector<uint8_t> bytes = EncodeBusMessage(name, wParam, lParam);
  for (const BusWindow& w : ListSocketFiles()) {
    switch (SendTo(fd.get(), BusSocketPath(w), bytes)) {
      case PostResult::Sent: ++result.sent; break;
      case PostResult::Removed: ++result.removed; break;
      case PostResult::NoListener: break;  // went away since the listing
      default: ++result.missed; break;
    }
  }
  return result;
}

// Unlike a post, this may wait, but at most once: after a full queue it polls for room, tries
// again and then reports whatever that second try gave.
PostResult SendCopyData(const BusWindow& to, std::string_view text, uint32_t sender, uint32_t tag, int waitMs) {
  const std::string path = BusSocketPath(to);
  if (path.empty() || text.size() > kMaxCopyData) return PostResult::Invalid;
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return PostResult::Invalid;
  Fd fd(SenderSocket());
  if (fd.get() < 0) return PostResult::Failed;
  // Room for the largest text, whatever the system's default.
  const int sendBuffer = static_cast<int>(4 * kMaxBusDatagram);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // Connected, so that poll can wait for room in the receiver's queue.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return FromErrno(errno, path);
  const std::vector<uint8_t> bytes = EncodeCopyData(text, sender, tag);
  for (bool waited = false;;) {
    if (::send(fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
        static_cast<ssize_t>(bytes.size()))
      return PostResult::Sent;
    if (errno == EINTR) continue;
    // A second EAGAIN ends here as Full. An interrupted send does not use up the one wait.
    if (errno != EAGAIN || waited || waitMs <= 0) return FromErrno(errno, path);
    waited = true;
    pollfd p{fd.get(), POLLOUT, 0};
    // Both a timeout and a writable socket leave this loop, and the next send decides which it
    // was.
    while (::poll(&p, 1, waitMs) < 0 && errno == EINTR) {
    }
  }
}

bool BusListener::Listen(std::string_view windowClass, uint32_t handle) {
  Close();
  error_.clear();
  // Set before the socket exists, because the path is derived from it; window() therefore names
  // the requested address even when Listen fails.
  window_ = BusWindow{std::string(windowClass), handle ? handle : static_cast<uint32_t>(::getpid())};
  const std::string path = BusSocketPath(window_);
  sockaddr_un addr;
  if (path.empty() || !MakeSocketAddress(path, addr)) {
    error_ = path.empty() ? "no bus folder, or a bad class name" : "the socket path is too long";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // The kernel then attaches every sender's credentials to its datagrams.
  const int on = 1;
  // Done before bind, so that no datagram can reach the socket while credentials are still off.
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
  if (ok && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ok = false;
    // bind fails on an existing file even if its owner is dead. It is tried again only after the
    // stale file is really gone; a live listener keeps its name.
    if (errno == EADDRINUSE && RemoveStaleSocket(path, SOCK_DGRAM))
      ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok) error_ = errno == EADDRINUSE ? "the name is taken by a live listener" : std::strerror(errno);
  }
  // bind creates the file with a mode shaped by the umask; this narrows it to the owner.
  if (ok && ::chmod(path.c_str(), 0600) != 0) {
    error_ = std::string("chmod: ") + std::strerror(errno);
    ::unlink(path.c_str());
    ok = false;
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  // Set only when everything worked, so fd_ >= 0 means that path_ is bound by this object and
  // Close may unlink it.
  fd_ = fd;
  path_ = path;
  buffer_.resize(kMaxBusDatagram);
  return true;
}

void BusListener::SetHandlers(MessageHandler onMessage, CopyDataHandler onCopyData) {
  // Either handler may be empty. Datagrams of that kind are then still taken from the queue, but
  // dropped and not counted.
  onMessage_ = std::move(onMessage);
  onCopyData_ = std::move(onCopyData);
}

// Each datagram passes its checks in a fixed order: credentials, user, size, layout. A failure at
// one of them logs a line and goes on to the next datagram.
int BusListener::DispatchPending(int maxDatagrams) {
  int delivered = 0;
  // Dropped datagrams use up the limit too, so a stream of bad ones can't hold the caller here.
  // fd_ is tested each time because a handler may call Close.
  for (int n = 0; n < maxDatagrams && fd_ >= 0; ++n) {
    iovec iov{buffer_.data(), buffer_.size()};
    // Aligned because the kernel's control headers are read in place through cmsghdr pointers.
    alignas(cmsghdr) char control[256];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC: the real size of a datagram longer than the buffer.
    const ssize_t got = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more queued
    }
    const ucred* cred = nullptr;
    bool rights = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET) continue;
      if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
        cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
      } else if (c->cmsg_type == SCM_RIGHTS) {
        // Descriptors are no part of the bus: close what came along.
        rights = true;
        // The header length is taken off first: with CMSG_LEN(0) = 16 and 4-byte ints, a cmsg_len
        // of 24 means two descriptors.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(c) + k * sizeof(int), sizeof passed);
          ::close(passed);
        }
      }
    }
    const std::string where = " on " + window_.windowClass + "." + std::to_string(window_.handle);
    // Tested after the loop, so descriptors that came along are already closed when the datagram
    // is dropped.
    if (!cred || (msg.msg_flags & MSG_CTRUNC) || rights) {
      IpcLog("bus: a datagram without plain credentials dropped" + where);
      continue;
    }
    if (cred->uid != ::geteuid()) {
      IpcLog("bus: a datagram of another user (uid " + std::to_string(cred->uid) + ", pid " +
             std::to_string(cred->pid) + ") dropped" + where);
      continue;
    }
    // With MSG_TRUNC got may exceed what was stored, say 70000 against a buffer of 65556. This
    // must precede the span below, which would otherwise reach past the buffer.
    if (static_cast<std::size_t>(got) > buffer_.size()) {
      IpcLog("bus: a datagram of " + std::to_string(got) + " bytes, over the limit of " +
             std::to_string(buffer_.size()) + ", dropped" + where);
      continue;
    }
    // The result holds its own strings, so a handler that calls back into this listener can't
    // change it by reusing buffer_.
    const auto decoded = DecodeBusDatagram(std::span<const uint8_t>(buffer_.data(), static_cast<std::size_t>(got)));
    if (!decoded) {
      IpcLog("bus: a malformed datagram of " + std::to_string(got) + " bytes dropped" + where);
      continue;
    }
    // Copies: a handler may replace the handlers.
    if (decoded->kind == BusKind::Message) {
      if (MessageHandler h = onMessage_) {
        // An id of 0 reaches the handler too; it can still tell the message by its name.
        h(FindRegisteredMessage(decoded->name), *decoded);
        ++delivered;
      }
    } else if (CopyDataHandler h = onCopyData_) {
      h(*decoded);
      ++delivered;
    }
  }
  return delivered;
}

void BusListener::Close() {
  // Makes a second call harmless, and keeps a listener that never bound from unlinking anything.
  if (fd_ < 0) return;
  // Unlinked while still bound: nobody can have taken the name over yet.
  ::unlink(path_.c_str());
  ::close(fd_);
  // Handlers and buffer stay, so a later Listen goes on with the same handlers.
  fd_ = -1;
  path_.clear();
}

}  // namespace zym::platform
