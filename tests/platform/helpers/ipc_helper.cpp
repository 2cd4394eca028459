// The other process of the bus and command-socket tests.
//   ipc_helper listen <class>        listens as <class>.<pid>, prints "ready",
//                                    then one line per message or text it is
//                                    handed; ends on the message "zym_test_quit"
//   ipc_helper connect <path> [text] connects to a command socket, sends the
//                                    text when there is one, closes; exit 3
//                                    when the connection is refused
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_socket.h"
#include "platform/local_bus.h"

using namespace zym::platform;

namespace {

int Listen(const char* windowClass) {
  const uint32_t quit = RegisterMessage("zym_test_quit");
  RegisterMessage("zym_test_ping");
  BusListener listener;
  if (!listener.Listen(windowClass)) {
    std::printf("failed %s\n", listener.error().c_str());
    return 2;
  }
  bool done = false;
  listener.SetHandlers(
      [&](uint32_t id, const BusDatagram& m) {
        if (id == quit) {
          done = true;
          return;
        }
        std::printf("msg %s %u %u\n", m.name.c_str(), m.value1, m.value2);
      },
      [](const BusDatagram& c) {
        std::printf("copy %zu %u %u %.16s\n", c.text.size(), c.value1, c.value2, c.text.c_str());
      });
  std::printf("ready\n");
  std::fflush(stdout);
  while (!done) {
    pollfd p{listener.fd(), POLLIN, 0};
    // Nobody left to talk to after a minute of silence: a test that failed.
    if (::poll(&p, 1, 60000) <= 0) return 4;
    listener.DispatchPending();
    std::fflush(stdout);
  }
  return 0;
}

int Connect(const char* path, const char* text) {
  const int fd = ConnectCommandSocket(path);
  if (fd < 0) return 3;
  if (text && ::send(fd, text, std::strlen(text), MSG_NOSIGNAL) < 0) return 5;
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the test that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listen" && argc == 3) return Listen(argv[2]);
  if (mode == "connect" && (argc == 3 || argc == 4)) return Connect(argv[2], argc == 4 ? argv[3] : nullptr);
  std::fprintf(stderr, "usage: ipc_helper listen <class> | connect <path> [text]\n");
  return 1;
}
