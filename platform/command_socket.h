// Command sockets: the stand-in for a named pipe \\.\Pipe\NAME, a Unix stream
// socket <RuntimeDir()>/NAME. Holding the name is being the one instance: a
// held name means another instance has it, a socket file whose holder ended
// is replaced. The same name tells whether a program is present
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

// The listening end. The name is held by a lock on <path>.lock (an open-file
// lock, released by the system when the holder ends however it ends), not by
// connecting to the socket: a probe connection would be taken for a client
// by a server that serves one client per run. The lock file stays in place
// (removing it would let two holders lock two different files).
class CommandSocketListener {
 public:
  CommandSocketListener() = default;
  CommandSocketListener(CommandSocketListener&& other) noexcept;
  CommandSocketListener& operator=(CommandSocketListener&& other) noexcept;
  ~CommandSocketListener() { Close(); }

  // Takes the name and listens at `path` (mode 0600), non-blocking; a socket
  // file left there by a holder that ended is replaced. InUse when another
  // holder has the name; Failed on any other failure, or when something else
  // than a socket is at `path`.
  ListenResult Listen(const std::string& path, int backlog = 1);
  // Removes the socket file, closes the socket, lets go of the name.
  void Close();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  int lockFd_ = -1;
  std::string path_;
};

// Whether somebody holds the name of `path` (the presence check); nothing
// is connected, so no server takes it for a client.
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
  std::jthread thread_;  // owns the listener while it runs
  int wakeFd_ = -1;
  std::atomic<bool> finished_{true};
};

}  // namespace zym::platform
