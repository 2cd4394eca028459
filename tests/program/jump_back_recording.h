// A recording whose clock was set back by 10 s: the sample line's four
// signals on the real-time clock, from 08:00:00.000 to 08:00:39.990 at
// 10 ms, then from 08:00:30.000 once more up to 08:01:09.990 (8000 samples,
// 4000 each side of the jump). Sine swings +-50 with a 7-s period and has
// its alarm checking on with the limits HH 40, HI 30, LO -30 and LL -40;
// Ramp is the sample's own index (0 .. 7999), its alarm checking off and no
// limit set; Steps is -150 before the jump and +150 after it, its alarm
// checking on but no limit set. Tests work out what they expect from the
// arrays kept here, not from what the program read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "program/gap_recording.h"
#include "samples/data_file_writer.h"

namespace zym::testing_support {

struct JumpBackRecording {
  static constexpr int kBefore = 4000, kAfter = 4000, kSamples = kBefore + kAfter;
  static constexpr double kJumpMs = 10000;  // how far the clock went back
  double start = sample::Day(2024, 3, 5, 8, 0, 0);
  std::vector<double> ms;  // each sample's stamp, ms after the start
  std::vector<float> sine, ramp, steps, running;

  JumpBackRecording() {
    for (int i = 0; i < kSamples; ++i) {
      const double t = i * 10.0 - (i < kBefore ? 0 : kJumpMs);
      ms.push_back(t);
      sine.push_back(static_cast<float>(50 * std::sin(2 * M_PI * t / 7000.0)));
      ramp.push_back(static_cast<float>(i));
      steps.push_back(i < kBefore ? -150.0f : 150.0f);
      running.push_back(((i / 700) % 2) ? 1.0f : 0.0f);
    }
  }
  void Write(const std::string& path) const {
    std::string sineRecord = sample::Channel1321("Sine", "REAL", "bar");
    sample::Poke<uint8_t>(sineRecord, 431, 1);  // alarm checking on
    sample::Poke<float>(sineRecord, 432, 40);   // HH
    sample::Poke<float>(sineRecord, 436, 30);   // HI
    sample::Poke<float>(sineRecord, 440, -30);  // LO
    sample::Poke<float>(sineRecord, 444, -40);  // LL
    std::string stepsRecord = sample::Channel1321("Steps", "REAL", "kN");
    sample::Poke<uint8_t>(stepsRecord, 431, 1);  // checked, but no limit set
    const std::string records[] = {sineRecord, sample::Channel1321("Ramp", "REAL", "mm"), stepsRecord,
                                   sample::Channel1321("Running", "BOOL", "")};
    WriteSampleLineOnItsClock(path, start, records, ms, {&sine, &ramp, &steps, &running});
  }
};

}  // namespace zym::testing_support
