#include "gatherd/sampling_tick.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/convert.h"
#include "common/frame_layout.h"

namespace zym::gatherd {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr int32_t kHighRateFrameLen = 80;

}  // namespace

double LocalClock::Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return FromRealtime(ts.tv_sec, ts.tv_nsec);
}

double LocalClock::FromRealtime(int64_t seconds, int64_t nanos) {
  const double local = static_cast<double>(seconds + offsetSeconds_.load(std::memory_order_relaxed)) +
                       static_cast<double>(nanos) * 1e-9;
  return local / 86400.0 + 25569.0;
}

void LocalClock::RefreshOffset() {
  const time_t now = ::time(nullptr);
  tm local{};
  if (::localtime_r(&now, &local)) offsetSeconds_.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void WriteFrameHead(uint8_t* slot, int32_t port, double time) {
  slot[0] = 0xFE;
  slot[1] = 0xFD;
  std::memcpy(slot + 2, &port, 4);
  std::memcpy(slot + 6, &time, 8);
}

SamplingTick::SamplingTick(const TickTiming& timing, int32_t framesPerMap,
                           std::vector<TickConnection> connections, IndexWords index, bool hasIndex,
                           RingSlots commX, bool hasCommX, AliveCounters& alive, TickClock& clock,
                           CardReadFn cardRead)
    : timing_(timing), framesPerMap_(framesPerMap), connections_(std::move(connections)), index_(index),
      hasIndex_(hasIndex), commX_(commX), hasCommX_(hasCommX), alive_(alive), clock_(clock),
      cardRead_(cardRead), runningPeriod_(timing.BasePeriod) {
  kept_.resize(connections_.size());
  for (std::size_t k = 0; k < connections_.size(); ++k) {
    const TickConnection& c = connections_[k];
    // One card read per wake; a late wake's ticks take the read before it.
    if (c.Mode == TickMode::Card && c.ValueFrameLen > kFrameHeadSize)
      kept_[k].card = std::make_unique<FrameBodies>(static_cast<std::size_t>(c.ValueFrameLen - kFrameHeadSize), 4);
  }
}

double SamplingTick::StampOf(int64_t n) const {
  return alignedAt_ + static_cast<double>(n) * timing_.BasePeriod / kMsPerDay;
}

void SamplingTick::Align(double due) {
  const int32_t s = timing_.SamplesPerTick;
  alignedAt_ = due - (s - 1) * timing_.BasePeriod / kMsPerDay;
  nextSample_ = 0;
  aligned_ = true;
}

void SamplingTick::Run(int64_t missed, int64_t lateNanos) {
  const int32_t s = timing_.SamplesPerTick;
  missed = std::max<int64_t>(missed, 0);
  // The local time at which the newest due tick was due: the clock read now,
  // less how late the thread woke for it.
  const double due = clock_.Now() - static_cast<double>(std::max<int64_t>(lateNanos, 0)) / 1e6 / kMsPerDay;
  int64_t ticks = 1 + missed;
  if (!aligned_) {
    Align(due);
    ticks = 1;
  } else {
    // A tick's newest sample carries the time the tick was due. The ticks
    // come on a steady clock and each missed one is caught up, so the stamps
    // keep to the local time; they part from it only when the system clock
    // is set, or after a stall too long to fill. Then the clock is set
    // again, and that is reported with its size.
    const double expected = StampOf(nextSample_ + ticks * s - 1);
    const double offMs = (due - expected) * kMsPerDay;
    const bool stalled = static_cast<double>(missed) * timing_.TickPeriod > kCatchUpLimitMs;
    // A thread held up between its wake and the clock read sees the clock
    // off for one tick only; a clock that was set stays off. So an offset
    // counts when the next tick finds it too.
    const bool off = std::fabs(offMs) > 2 * timing_.TickPeriod;
    const bool offAgain = off && offSeen_ && std::fabs(offMs - offSeenMs_) < timing_.TickPeriod;
    offSeen_ = off && !offAgain;
    offSeenMs_ = offMs;
    if (stalled || offAgain) {
      // The shift is counted from the stamp the next tick would have had.
      const double shiftMs = (due - StampOf(nextSample_ + s - 1)) * kMsPerDay;
      report_.Add({due, shiftMs, stalled ? missed : 0});
      Align(due);
      ticks = 1;
      offSeen_ = false;
    } else if (missed > 0) {
      report_.AddCaughtUp(missed);
    }
  }
  ReadCards();
  // Every tick takes what had arrived by its own time, so the ticks caught
  // up, and a tick held up before it wrote, show nothing that came later.
  const double firstDue = StampOf(nextSample_ + s - 1);
  for (int64_t k = 0; k < ticks; ++k) {
    WriteTick(StampOf(nextSample_));
    nextSample_ += s;
  }
  samplingClock_ = StampOf(nextSample_ - 1);
  // Written this long after the first of these ticks was due.
  const double written = clock_.Now();
  const bool late = (written - firstDue) * kMsPerDay > kStallPeriods * timing_.TickPeriod;
  if (late && stalling_ && firstDue <= stallTo_ + 2 * timing_.TickPeriod / kMsPerDay) {
    stallTo_ = std::max(stallTo_, written);
    return;
  }
  if (stalling_) report_.AddStall({stallFrom_, (stallTo_ - stallFrom_) * kMsPerDay});
  stalling_ = late;
  stallFrom_ = firstDue;
  stallTo_ = written;
}

void SamplingTick::EndStalls() {
  if (stalling_) report_.AddStall({stallFrom_, (stallTo_ - stallFrom_) * kMsPerDay});
  stalling_ = false;
  for (Kept& kept : kept_) {
    if (kept.receiving)
      report_.AddStall({kept.receivingFrom, (kept.receivingTo - kept.receivingFrom) * kMsPerDay,
                        TickClockReport::Side::Receivers});
    kept.receiving = false;
  }
}

void SamplingTick::CheckHandOvers(const FrameBodies& source, Kept& kept, int64_t newest, double t) {
  const double limit = kStallPeriods * timing_.TickPeriod / kMsPerDay;
  FrameBodies::HandedLate late;
  if (kept.looked >= 0) late = source.HandedOverLate(kept.looked, newest, kept.lookedAt, limit);
  kept.looked = std::max(kept.looked, newest);
  kept.lookedAt = t;
  // Frames of one hold-up are handed over together or in a few looks: one
  // stall while each look finds more of them.
  if (late.any && kept.receiving && late.from <= kept.receivingTo + 2 * timing_.TickPeriod / kMsPerDay) {
    kept.receivingFrom = std::min(kept.receivingFrom, late.from);
    kept.receivingTo = std::max(kept.receivingTo, late.to);
    return;
  }
  if (kept.receiving)
    report_.AddStall({kept.receivingFrom, (kept.receivingTo - kept.receivingFrom) * kMsPerDay,
                      TickClockReport::Side::Receivers});
  kept.receiving = late.any;
  kept.receivingFrom = late.from;
  kept.receivingTo = late.to;
}

void SamplingTick::ReadCards() {
  for (std::size_t k = 0; k < connections_.size(); ++k) {
    const TickConnection& c = connections_[k];
    FrameBodies* card = kept_[k].card.get();
    if (c.Mode != TickMode::Card || !card) continue;
    alive_.value[static_cast<std::size_t>(c.Index)].store(10, std::memory_order_relaxed);
    const std::span<uint8_t> body = card->BeginWrite();
    const int32_t n = std::min<int32_t>(c.CardReadLen, static_cast<int32_t>(body.size()));
    // A failed read must not leave an old cycle's values under a new time;
    // its zeros were never on the card, and say so.
    const bool read = n > 0 && cardRead_ && cardRead_(c.Port, body.data(), n) == 1;
    if (n > 0 && !read) std::memset(body.data(), 0, body.size());
    // What the card held at some moment of the read: stamped at its end.
    if (read) card->Publish(clock_.Now());
    else card->PublishWithoutValues(clock_.Now());
  }
}

void SamplingTick::WriteTick(double t) {
  const int32_t s = timing_.SamplesPerTick;
  for (std::size_t k = 0; k < connections_.size(); ++k) {
    const TickConnection& c = connections_[k];
    if (c.Mode == TickMode::HighRate)
      WriteHighRate(c, kept_[k], t);
    else
      WriteConnection(c, kept_[k], t);
  }

  if (hasIndex_) {
    // The frames above are written before the index that names them.
    const int32_t next = writeIndex_ + s;
    if (timing_.Ticks100 > 0 && next % timing_.Ticks100 == 0) {
      index_.Store(0, writeIndex_);
      index_.Store(1, s * 65536 + timing_.Ticks10);
    }
    if (timing_.Ticks10 > 0 && next % timing_.Ticks10 == 0) index_.Store(2, writeIndex_);
  }

  if (hasCommX_) {
    for (int32_t k = 0; k < s; ++k) {
      const std::span<uint8_t> slot = commX_.Write(writeIndex_ + k);
      if (slot.size() < 22) continue;
      const double time = t + k * runningPeriod_ / kMsPerDay;
      slot[0] = 0xFE;
      slot[1] = 0xFD;
      slot[2] = 0;
      slot[3] = 0;
      slot[4] = 0;
      slot[5] = 0x7F;
      const S7DateTime bcd = DateTimeToS7(time);
      std::memcpy(slot.data() + 6, bcd.data(), 8);
      std::memcpy(slot.data() + 14, &time, 8);
    }
  }

  lastIndex_ = writeIndex_;
  written_ = true;
  writeIndex_ = writeIndex_ + s < framesPerMap_ ? writeIndex_ + s : 0;
}

void SamplingTick::WriteConnection(const TickConnection& c, Kept& kept, double t) {
  const int32_t s = timing_.SamplesPerTick;
  const int32_t len = c.ValueFrameLen;
  if (len < kFrameHeadSize) return;
  FrameBodies* source = c.Mode == TickMode::Card ? kept.card.get() : c.Value;
  int64_t& since = c.Mode == TickMode::Card ? kept.cardSince : kept.valueSince;
  FrameBodies::Held held;
  if (source) {
    held = source->BeginReadAt(t, since);
    // The tick's own card reads come in time by design.
    if (c.Mode != TickMode::Card) CheckHandOvers(*source, kept, held.newest, t);
    // Nothing kept that had arrived by then: what the tick before held.
    if (!held.body && written_) {
      HoldConnection(c, kept, t);
      return;
    }
  }
  // The zeros of the start (no body yet, or the body before the first
  // frame) are no value the source sent.
  kept.noValue = !held.body || !held.values;
  const std::span<uint8_t> first = c.Ring.Write(writeIndex_);
  if (first.size() < static_cast<std::size_t>(len)) {
    if (held.body) source->EndRead();
    return;
  }
  uint8_t* slot = first.data();
  WriteFrameHead(slot, c.Port, t);
  const std::size_t body = static_cast<std::size_t>(len - kFrameHeadSize);
  if (held.body) {
    const std::size_t n = std::min(body, source->size());
    std::memcpy(slot + kFrameHeadSize, held.body, n);
    if (n < body) std::memset(slot + kFrameHeadSize + n, 0, body - n);
    source->EndRead();
    since = held.number;
  } else {
    std::memset(slot + kFrameHeadSize, 0, body);
  }
  // Every slot the index passes over holds this tick's frame: a reader never
  // meets a frame of an earlier ring cycle between two of this run.
  for (int32_t k = 1; k < s; ++k) {
    const std::span<uint8_t> more = c.Ring.Write(writeIndex_ + k);
    if (more.size() >= static_cast<std::size_t>(len)) std::memcpy(more.data(), slot, static_cast<std::size_t>(len));
  }
  for (int32_t k = 0; k < s; ++k) c.Marks.Set(writeIndex_ + k, t, kept.noValue);
}

void SamplingTick::WriteHighRate(const TickConnection& c, Kept& kept, double t) {
  const int32_t s = timing_.SamplesPerTick;
  const int32_t len = c.ValueFrameLen;
  if (len < kFrameHeadSize) return;
  FrameBodies::Held held;
  if (c.Raw) {
    held = c.Raw->BeginReadAt(t, kept.rawSince);
    CheckHandOvers(*c.Raw, kept, held.newest, t);
    if (!held.body && written_) {
      HoldConnection(c, kept, t);
      return;
    }
  }
  const uint8_t* raw = held.body;
  // Fast channel 7 at sample S - 1 and the bits at 672..673 must lie inside.
  const bool rawFits = raw && c.Raw->size() >= std::max<std::size_t>(674, 564 + 4 * static_cast<std::size_t>(s));
  // Frames of zeros (no body, the body before the first frame, or one too
  // short to take them from) carry no value the source sent.
  kept.noValue = !rawFits || !held.values;
  // A slot shorter than a high-rate frame takes what fits of it.
  const std::size_t keep = static_cast<std::size_t>(std::min(len, kHighRateFrameLen));
  for (int32_t k = 0; k < s; ++k) {
    const std::span<uint8_t> slot = c.Ring.Write(writeIndex_ + k);
    if (slot.size() < keep) continue;
    uint8_t frame[kHighRateFrameLen] = {};
    const double time = t + k * runningPeriod_ / kMsPerDay;
    WriteFrameHead(frame, c.Port, time);
    if (rawFits) {
      for (int ch = 0; ch < 8; ++ch) std::memcpy(frame + 14 + ch * 4, raw + ch * 80 + k * 4, 4);
      std::memcpy(frame + 46, raw + 640, 32);
      std::memcpy(frame + 78, raw + 672, 2);
    }
    std::memcpy(slot.data(), frame, keep);
    c.Marks.Set(writeIndex_ + k, time, kept.noValue);
  }
  if (held.body) {
    c.Raw->EndRead();
    kept.rawSince = held.number;
  }
}

void SamplingTick::HoldConnection(const TickConnection& c, const Kept& kept, double t) {
  const int32_t s = timing_.SamplesPerTick;
  const std::size_t len = static_cast<std::size_t>(std::max(c.ValueFrameLen, 0));
  if (len < static_cast<std::size_t>(kFrameHeadSize)) return;
  // The previous tick's newest frame, its stamp replaced by each of these;
  // a value, or none, as that frame was.
  const std::span<uint8_t> last = c.Ring.Write(lastIndex_ + s - 1);
  for (int32_t k = 0; k < s; ++k) {
    const std::span<uint8_t> slot = c.Ring.Write(writeIndex_ + k);
    if (slot.size() < len || last.size() < len) continue;
    std::memcpy(slot.data(), last.data(), len);
    const double time = t + k * runningPeriod_ / kMsPerDay;
    WriteFrameHead(slot.data(), c.Port, time);
    c.Marks.Set(writeIndex_ + k, time, kept.noValue);
  }
}

}  // namespace zym::gatherd
