#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ipc_fixture.h"
#include "platform/command_socket.h"
#include "platform/local_socket.h"

using namespace zym::platform;
using zym::ipc_test::Helper;
using zym::ipc_test::IpcTest;
namespace fs = std::filesystem;

namespace {

// What the server thread handed on.
struct Calls {
  std::mutex m;
  std::vector<std::string> data;
  std::vector<std::string> Get() {
    std::lock_guard lock(m);
    return data;
  }
  CommandSocketServer::Handler Handler() {
    return [this](std::string_view bytes) {
      std::lock_guard lock(m);
      data.emplace_back(bytes);
    };
  }
};

// A socket file whose listener is gone, as a crash leaves it.
void MakeStaleSocket(const std::string& path) {
  sockaddr_un addr;
  ASSERT_TRUE(MakeSocketAddress(path, addr));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
}

}  // namespace

TEST_F(IpcTest, CommandSocketPathStaysInTheRuntimeFolder) {
  const std::string p = CommandSocketPath("ZymMonitorCmd");
  EXPECT_EQ(fs::path(p).filename(), "ZymMonitorCmd");
  EXPECT_EQ(fs::path(p).parent_path(), base_ / "rt");
  for (const char* bad : {"", ".", "..", "../x", "a/b"}) EXPECT_EQ(CommandSocketPath(bad), "") << bad;
}

// Holding the name is being the one instance: a holder keeps it, a socket
// file left by a holder that ended is replaced, anything else is not touched.
TEST_F(IpcTest, CommandSocketNameHeldByOneInstance) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  CommandSocketListener first;
  ASSERT_EQ(first.Listen(path), ListenResult::Listening);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(IsCommandSocketLive(path));
  CommandSocketListener second;
  EXPECT_EQ(second.Listen(path), ListenResult::InUse);
  EXPECT_EQ(second.fd(), -1);
  EXPECT_TRUE(IsCommandSocketLive(path));  // the second try left the first alone
  // Nobody connected to find that out.
  EXPECT_EQ(AcceptSameUser(first.fd()), -1);
  first.Close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(IsCommandSocketLive(path));

  MakeStaleSocket(path);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(IsCommandSocketLive(path));
  EXPECT_EQ(second.Listen(path), ListenResult::Listening);
  EXPECT_TRUE(IsCommandSocketLive(path));
  const int peer = ConnectCommandSocket(path);
  EXPECT_GE(peer, 0);
  ::close(peer);
  second.Close();

  const std::string file = CommandSocketPath("ZymTestFile");
  std::ofstream(file) << "keep";
  EXPECT_EQ(CommandSocketListener().Listen(file), ListenResult::Failed);
  EXPECT_TRUE(fs::is_regular_file(file));
}

// The name goes with its holder's process, however that ends.
TEST_F(IpcTest, CommandSocketNameFreedWhenItsHolderDiesProcess) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CommandSocketListener l;
    const char r = l.Listen(path) == ListenResult::Listening ? '1' : '0';
    (void)!::write(ready[1], &r, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(r, '1');
  EXPECT_TRUE(IsCommandSocketLive(path));
  EXPECT_EQ(CommandSocketListener().Listen(path), ListenResult::InUse);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(path));  // left behind by the killed holder
  EXPECT_FALSE(IsCommandSocketLive(path));
  CommandSocketListener next;
  EXPECT_EQ(next.Listen(path), ListenResult::Listening);
}

TEST_F(IpcTest, CommandSocketDataGivesOneCallbackThenRefusesProcess) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  Calls calls;
  CommandSocketServer server;
  ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
  EXPECT_FALSE(server.finished());
  // A second instance finds the name taken and gets no thread.
  CommandSocketServer second;
  EXPECT_EQ(second.Start(path, calls.Handler()), ListenResult::InUse);
  EXPECT_TRUE(second.finished());

  Helper client({"connect", path, "toggle"});
  EXPECT_EQ(client.Wait(), 0);
  server.Join();
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(calls.Get(), std::vector<std::string>{"toggle"});
  EXPECT_FALSE(fs::exists(path));

  Helper late({"connect", path, "again"});
  EXPECT_EQ(late.Wait(), 3);  // refused: the socket is gone
  EXPECT_EQ(calls.Get().size(), 1u);
}

TEST_F(IpcTest, CommandSocketWithoutDataEndsTheThreadProcess) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  Calls calls;
  CommandSocketServer server;
  ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
  Helper client({"connect", path});
  EXPECT_EQ(client.Wait(), 0);
  server.Join();  // returns only once the thread has ended
  EXPECT_TRUE(server.finished());
  EXPECT_TRUE(calls.Get().empty());
  Helper late({"connect", path, "again"});
  EXPECT_EQ(late.Wait(), 3);
  EXPECT_TRUE(calls.Get().empty());
}

// A peer gets at most maxBytes across in its one read.
TEST_F(IpcTest, CommandSocketReadIsBoundedThread) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  Calls calls;
  CommandSocketServer server;
  ASSERT_EQ(server.Start(path, calls.Handler(), 256), ListenResult::Listening);
  const int fd = ConnectCommandSocket(path);
  ASSERT_GE(fd, 0);
  const std::string text(1000, 'x');
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  server.Join();
  ::close(fd);
  const auto got = calls.Get();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(got[0].size(), 1u);
  EXPECT_LE(got[0].size(), 256u);
}

// Closing while nobody has connected ends the thread, takes the socket away
// and never calls the handler.
TEST_F(IpcTest, CommandSocketThreadStopsWhileWaiting) {
  const std::string path = CommandSocketPath("ZymTestCmd");
  Calls calls;
  {
    CommandSocketServer server;
    ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
    EXPECT_TRUE(IsCommandSocketLive(path));
    server.Stop();
    EXPECT_TRUE(server.finished());
    EXPECT_FALSE(fs::exists(path));
    // Also when a peer is connected but has not written yet.
    ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
    const int fd = ConnectCommandSocket(path);
    ASSERT_GE(fd, 0);
    server.Stop();
    ::close(fd);
  }  // and a server going out of scope while waiting
  {
    CommandSocketServer server;
    ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(calls.Get().empty());
}

TEST_F(IpcTest, CommandSocketPeerOfAnotherUserIsRefusedProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user; this test runs as uid " << ::geteuid();
  const std::string path = CommandSocketPath("ZymTestCmd");
  Calls calls;
  CommandSocketServer server;
  ASSERT_EQ(server.Start(path, calls.Handler()), ListenResult::Listening);
  // The folder and the socket are opened for the stranger's sake, so that
  // the peer check alone has to keep it out.
  const fs::path rt = base_ / "rt";
  ASSERT_EQ(::chmod(base_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(rt.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    MakeSocketAddress(path, addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    (void)!::send(fd, "stranger", 8, MSG_NOSIGNAL);
    char c;
    (void)!::recv(fd, &c, 1, 0);  // until the server has shut it
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(::chmod(rt.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(base_.c_str(), 0700), 0);
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the stranger could not reach the socket in this system";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Logged("another user (uid 65534)"));
  // The server still waits for its one peer of this user.
  EXPECT_FALSE(server.finished());
  Helper client({"connect", path, "mine"});
  EXPECT_EQ(client.Wait(), 0);
  server.Join();
  EXPECT_EQ(calls.Get(), std::vector<std::string>{"mine"});
}
