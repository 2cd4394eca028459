/*
 * Derives an identifier from the host name and the local time, and removes the file named by
 * MonitorFilePath. MakeClientId gathers the inputs; MakeClientIdFrom is a pure function of them,
 * so equal name and time give an equal identifier.
 */
#include "common/client_id.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace zym {

std::string ClientId;
std::string MonitorFilePath;

namespace {

// Positions (a, b) into the expanded text and an 8-bit constant, one triple
// per output byte. Arbitrary but fixed: the identifier only has to be stable
// within the program.
struct Mix {
  // a and b index the expanded text and must stay below kExpandedLength; the largest in use is 80.
  uint8_t a, b, c;
};
constexpr Mix kMix[15] = {
    {0, 41, 0x5A},  {3, 57, 0x17},  {7, 22, 0xC3},  {11, 68, 0x8E}, {16, 35, 0x21},
    {19, 80, 0xF4}, {24, 9, 0x6B},  {28, 47, 0x90}, {33, 62, 0x3D}, {38, 13, 0xA7},
    {44, 75, 0x52}, {51, 30, 0xE9}, {59, 5, 0x0C},  {66, 53, 0xB6}, {72, 18, 0x7F},
};
constexpr int kExpandedLength = 81;
constexpr std::size_t kMaxComputerName = 15;

}  // namespace

std::string MakeClientIdFrom(std::string_view computerName, const LogTime& when) {
  char stamp[96];
  const std::tm& tm = when.local;
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, when.millisecond);
  const std::string s = std::string(computerName.substr(0, kMaxComputerName)) + stamp;
  uint8_t expanded[kExpandedLength];
  // Repeats the text to fill the buffer: "PC" plus 17 digits is 19 long, so position 19 holds "P"
  // again. The stamp keeps the divisor above zero.
  for (int k = 0; k < kExpandedLength; ++k) expanded[k] = static_cast<uint8_t>(s[k % s.size()]);
  std::string id;
  for (const Mix& m : kMix) {
    char hex[4];
    // No zero padding: 0x05 adds "5" and 0xA7 adds "a7", hence the varying length.
    std::snprintf(hex, sizeof hex, "%x", expanded[m.a] ^ expanded[m.b] ^ m.c);
    id += hex;
  }
  return id;
}

std::string MakeClientId() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return MakeClientIdFrom(name, LogTime::Now());
}

void DeleteMonitorFile() {
  if (MonitorFilePath.empty()) return;
  struct stat st;
  if (::stat(MonitorFilePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (true) {
    if (::unlink(MonitorFilePath.c_str()) == 0) return;
    // Checked after an attempt, so at least one is made; any unlink error is retried alike.
    if (Clock::now() - start >= std::chrono::seconds(1)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zym
