// Real-time priorities of gatherd's threads under SCHED_FIFO. The whole
// service runs at real-time priority where it may: the tick above ordinary
// real-time helpers and below the kernel's own threads, the threads that
// receive PLC data (the service loop, raw Ethernet capture) below the tick,
// so that a datagram is taken in as it comes however busy the machine is.
#pragma once

namespace zym::gatherd {

inline constexpr int kTickPriority = 80;
inline constexpr int kReceiverPriority = 70;

}  // namespace zym::gatherd
