// What the tracking refresh reads signals through and what it keeps between
// refreshes: the live state of each tracking shape, the strip summaries and
// the latches the trace labels share. Plain values, owned by the refresh
// worker's TrackingPass. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "client/meters/tracking_records.h"

namespace zym {

// The value of one bound signal (connection index, channel); the refresh
// decodes it from the online buffer, 0 when it cannot be decoded.
using TrackingSignal = std::function<double(int16_t connectionNo, int32_t channel)>;

// Whether the online buffer holds a value of a connection (by its index):
// not while its frame there is one gatherd wrote before the connection's
// first datagram. Without it every connection holds values.
using TrackingHas = std::function<bool(int16_t connectionNo)>;

// The value and, with `decimals`, the text of one bound signal. Without a
// Text reader the text is the value as the meters show a decoded number.
// A signal of a connection without a value has no text, and its value (the
// 0 of the buffer) is no value: the tracking takes nothing from it.
struct TrackingReader {
  TrackingSignal Value;
  std::function<std::string(int16_t connectionNo, int32_t channel, uint8_t decimals)> Text;
  TrackingHas Has;
  bool Sent(const TZymVar& v) const { return !Has || Has(v.ConnectionNo); }
  double Of(const TZymVar& v) const { return Value ? Value(v.ConnectionNo, v.Channel) : 0.0; }
  std::string TextOf(const TZymVar& v, uint8_t decimals) const;
};

// What the refresh keeps per shape, 0 or empty at creation. Which of the
// values follow a datagram: a shape the pass creates (Unsent) has none, and
// shows no trace id, speed or strip, until its signals bring them (its
// trace id from the first value of the signal it is taken by: RM's own, FM's
// LR, DC's positions); a value held from a datagram stays while its
// connection has none.
struct TraceShapeLive {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  float EdgeState = 0;  // FM: last LR; DC: last occupied flag
  bool IdSent = true, SpeedSent = true, PosSent = true;
  static TraceShapeLive Unsent() {
    TraceShapeLive l;
    l.IdSent = l.SpeedSent = l.PosSent = false;
    return l;
  }
  bool operator==(const TraceShapeLive&) const = default;
};

// One strip of a family as the trace labels show it (the trace id and the
// speed of its shape as sent: none shown where no datagram gave them).
struct StripSummary {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  int16_t FirstZone = -1, LastZone = -1;
  bool IdSent = true, SpeedSent = true;
  bool operator==(const StripSummary&) const = default;
};

// The summaries every trace label of a family recomputes (four for RM, two
// for FM and DC).
struct StripSummaries {
  std::array<StripSummary, 4> RM{};
  std::array<StripSummary, 2> FM{}, DC{};
  bool operator==(const StripSummaries&) const = default;
};

// The latches shared by every trace label: set by S3 (S7) above 0.5, cleared
// by a falling S4 (S8).
struct TraceLatches {
  int16_t Latch3 = 0, Latch7 = 0;
  void Update(const std::array<float, 8>& s, const std::array<float, 8>& previous);
};

}  // namespace zym
