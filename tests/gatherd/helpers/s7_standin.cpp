// The S7 stand-in as a process of its own, so that a test can kill it hard:
// s7_standin PORT1 PORT2 VALUE serves two PLCs (the stand-in takes one
// connection at a time) on 127.0.0.1:PORT1 and :PORT2 (0: a free port), each
// with IW0 and MW0 = VALUE (16 bits), prints both ports on a line and waits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/s7_server.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int value = std::atoi(argv[3]);
  const std::vector<uint8_t> word = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  zym::testing_support::S7Server plc[2];
  for (int k = 0; k < 2; ++k) {
    plc[k].SetArea(0x81, word);
    plc[k].SetArea(0x83, word);
    if (!plc[k].Start("127.0.0.1", std::atoi(argv[1 + k]))) return 1;
  }
  std::printf("%d %d\n", plc[0].Port(), plc[1].Port());
  std::fflush(stdout);
  for (;;) ::pause();
}
