// Command sockets: the stand-in for a named pipe \\.\Pipe\NAME, a Unix stream
// socket <RuntimeDir()>/NAME. Holding the name is being the one instance: a
// live socket there means another instance has it, a stale file (nobody
// answers) is replaced. The same socket tells whether a program is present
// and carries its requests (gatherd's "close"). Peers of another user are
// refused (SO_PEERCRED) with a log line.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zym::platform {

// <RuntimeDir()>/name; empty without a runtime folder, or for a name with a
// '/' or one that is empty, "." or "..".
std::string CommandSocketPath(std::string_view name);

enum class ListenResult { Listening, InUse, Failed };

// Listens at `path` (mode 0600), non-blocking, replacing a stale socket file.
// -1 when a live socket holds the name (InUse) or on any other failure.
int ListenCommandSocket(const std::string& path, int backlog = 1, ListenResult* result = nullptr);

// Unlinks the socket file of a listening socket, then closes it. Unlinked
// while still bound, so no later holder of the name loses its file.
void CloseCommandSocket(int listenFd, const std::string& path);

// Whether somebody listens at `path` (the presence check).
bool IsCommandSocketLive(const std::string& path);

// Connects (blocking) to `path`; -1 when nobody listens or the listener is
// another user's.
int ConnectCommandSocket(const std::string& path);

// Accepts one pending peer: its descriptor when it runs as this user, else
// -1 (none pending, or a stranger, who is shut and logged).
int AcceptSameUser(int listenFd);

// One connection served on a thread of its own, as the named pipe of a
// single instance with one client per run: it waits for a peer of this user,
// reads what the peer sends at once (up to maxBytes) and hands it to the
// handler on that thread. Right after the accept the socket is closed and its
// file removed, so later connections are refused. A peer that closes without
// sending ends the thread without calling the handler.
class CommandSocketServer {
 public:
  using Handler = std::function<void(std::string_view bytes)>;

  CommandSocketServer() = default;
  CommandSocketServer(const CommandSocketServer&) = delete;
  CommandSocketServer& operator=(const CommandSocketServer&) = delete;
  ~CommandSocketServer() { Stop(); }

  // Takes the name and starts the thread; no thread unless Listening.
  ListenResult Start(const std::string& path, Handler onData, std::size_t maxBytes = 256);
  // Ends the thread when it still waits, and joins it. The handler is not
  // called after Stop returns.
  void Stop();
  // Waits until the thread has ended by itself.
  void Join();
  // The thread has ended (or never ran).
  bool finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  std::jthread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> finished_{true};
};

}  // namespace zym::platform
