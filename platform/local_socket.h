// Shared pieces of the local sockets (the message bus and the command
// sockets): addresses, the same-user rule and the report of dropped peers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

struct sockaddr_un;

namespace zym::platform {

// Fills a Unix socket address; false when the path is empty or too long.
bool MakeSocketAddress(const std::string& path, sockaddr_un& addr);

// Whether the peer of a connected stream socket runs as this user (SO_PEERCRED).
bool PeerIsSameUser(int fd, uid_t* peerUid = nullptr);

// Where the local sockets report what they drop (a peer of another user, an
// oversize or malformed datagram): one line per event. Standard error until
// a program installs its log; a null sink goes back to standard error.
void SetIpcLogSink(std::function<void(std::string_view line)> sink);
void IpcLog(std::string_view line);

// What is at a socket path.
enum class SocketState {
  Absent,   // nothing there
  Live,     // a socket that somebody listens on
  Stale,    // a socket file that nobody answers (its owner ended)
  Foreign,  // something else (a regular file, a folder, another user's)
};
SocketState ProbeSocket(const std::string& path, int type);

// Removes the socket file at `path` when nobody answers it, as long as it is
// still the same file that was probed (a new listener there is left alone).
// True when it was removed.
bool RemoveStaleSocket(const std::string& path, int type);

}  // namespace zym::platform
