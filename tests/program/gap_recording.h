// A recording whose clock stood still for 20 s: the sample line's four
// signals on the real-time clock, from 08:00:00.000 to 08:00:29.990 at 10 ms,
// then nothing until 08:00:50.000, then on to 08:01:29.990. The sine (bar)
// swings +-50 with a 7-s period. Tests work out what they expect from the
// arrays kept here, not from what the program read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "samples/data_file_writer.h"

namespace zym::testing_support {

// Writes a version-86 recording of the sample line's four signals (Sine,
// Ramp, Steps: REAL; Running: BOOL) on the real-time clock: `records` are
// their channel records, `ms` each sample's stamp in ms after `start`.
inline void WriteSampleLineOnItsClock(const std::string& path, double start, const std::string (&records)[4],
                                      const std::vector<double>& ms, const std::vector<float>* const (&channels)[4]) {
  const int samples = static_cast<int>(ms.size());
  sample::RecordBytes head = sample::Header66(86, start, 1, 10, samples, 2);
  head.Raw(sample::Connection358(1, 4, 10, 1, "Sample line"));
  for (const std::string& record : records) head.Raw(record);
  sample::CompressedFile file(86, head.b);
  sample::Bytes stamps;
  for (double t : ms) sample::PutF64(stamps, start + t / 86400000.0);
  const uint32_t clock = file.Put(stamps).offset;
  for (int c = 1; c <= 4; ++c) {
    const std::vector<float>& v = *channels[c - 1];
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, c == 4 ? 9 : 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  file.TimeEntry(0, static_cast<uint32_t>(samples) * 8, clock);
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

struct GapRecording {
  static constexpr int kBefore = 3000, kAfter = 4000, kSamples = kBefore + kAfter;
  double start = sample::Day(2024, 3, 5, 8, 0, 0);
  std::vector<double> ms;  // each sample's stamp, ms after the start
  std::vector<float> sine, ramp, steps, running;

  GapRecording() {
    for (int i = 0; i < kSamples; ++i) {
      const double t = i < kBefore ? i * 10.0 : 50000.0 + (i - kBefore) * 10.0;
      ms.push_back(t);
      sine.push_back(static_cast<float>(50 * std::sin(2 * M_PI * t / 7000.0)));
      ramp.push_back(static_cast<float>(std::fmod(t / 1000.0, 20.0) * 5));
      steps.push_back(static_cast<float>(100 * ((i / 1000) % 4)));
      running.push_back(((i / 700) % 2) ? 1.0f : 0.0f);
    }
  }
  void Write(const std::string& path) const {
    const std::string records[] = {sample::Channel1321("Sine", "REAL", "bar"), sample::Channel1321("Ramp", "REAL", "mm"),
                                   sample::Channel1321("Steps", "REAL", "kN"), sample::Channel1321("Running", "BOOL", "")};
    WriteSampleLineOnItsClock(path, start, records, ms, {&sine, &ramp, &steps, &running});
  }
};

}  // namespace zym::testing_support
