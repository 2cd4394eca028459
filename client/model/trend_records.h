// The three records of the trend tables. Their byte layout is also the layout
// of the tables inside an analysis template, so every offset is binding; the
// reserved bytes are kept as read and written back unchanged.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/types.h"

namespace zym {

static_assert(std::endian::native == std::endian::little,
              "the trend records are little-endian images");

constexpr int kMaxAreas = 32;            // graph areas 1..32
constexpr int kCurvesPerArea = 116;      // curve slots 1..116 per area
constexpr int kDisplaySignalCount = 3714;  // entries 0..3713; 0 is never used
constexpr int kMaxSignalIndex = kDisplaySignalCount - 1;
constexpr int kMaxLineWidth = 8;
constexpr int kTextLength = 48;          // the texts of a text curve are s[48]

// Curve kinds kept in TAreaCurve::CurveClass.
constexpr uint8_t kClassAnalog = 5;
constexpr uint8_t kClassText = 7;
constexpr uint8_t kClassBool = 9;
// TAreaCurve::ExprFlag of a curve computed from a logical signal.
constexpr int16_t kExprCurve = 1000;

#pragma pack(push, 1)

// One curve slot of a graph area (714 bytes).
struct TAreaCurve {
  ShortString<160> Name;        // 0
  ShortString<63> Note;         // 161
  uint8_t Reserved225[18];      // 225
  uint16_t GFlag;               // 243
  uint8_t Reserved245[1];       // 245
  ShortString<12> Unit;         // 246
  int16_t ChannelCount;         // 259
  int32_t Port;                 // 261: -1 for a logical signal
  uint8_t CurveClass;           // 265: 5 analog, 7 text, 9 Boolean
  int16_t Channel;              // 266
  int16_t SignalIndex;          // 268: display signal 1..3713
  int16_t AxisNo;               // 270
  int16_t StrLen;               // 272
  float Offset;                 // 274
  float Gain;                   // 278
  double Period;                // 282: ms
  uint8_t Reserved290[8];       // 290
  int16_t ConnKind;             // 298
  uint8_t Reserved300[2];       // 300
  int16_t ExprFlag;             // 302
  uint8_t Reserved304[4];       // 304
  int16_t ConnIndex;            // 308
  uint8_t Reserved310[50];      // 310
  double StatMax;               // 360
  double StatMin;               // 368
  uint8_t Reserved376[8];       // 376
  double StatSum;               // 384
  double StatMean;              // 392
  double StatVariance;          // 400
  double StatStdDev;            // 408
  double StatKurtosis;          // 416
  double StatSkewness;          // 424
  double StatQ1;                // 432
  double StatMedian;            // 440
  double StatQ3;                // 448
  int32_t StatCount;            // 456
  int32_t CountAboveHH;         // 460
  int32_t CountHHHI;            // 464
  int32_t CountBelowLL;         // 468
  int32_t CountLOLL;            // 472
  uint8_t Reserved476[45];      // 476
  int32_t Shift;                // 521
  int32_t CursorIndex[3];       // 525: at the mouse, at x1, at x2
  uint8_t Reserved537[49];      // 537
  float ScaleMax;               // 586
  float ScaleMin;               // 590
  uint8_t Reserved594[22];      // 594
  float LimitTarget;            // 616
  uint8_t Reserved620[2];       // 620
  ShortString<3> Alarm;         // 622
  float HH;                     // 626
  float HI;                     // 630
  float LO;                     // 634
  float LL;                     // 638
  uint8_t Reserved642[68];      // 642
  uint8_t AutoScale;            // 710
  uint8_t Decimals;             // 711
  int16_t FileRow;              // 712
};

// One graph area (695 bytes). Flags are bytes: 0 off, anything else on.
struct TGraphArea {
  Bool8 BaseView;               // 0
  Bool8 AltView;                // 1
  Bool8 PlainTrend;             // 2
  Bool8 TimeAlign;              // 3
  Bool8 Derivative;             // 4
  Bool8 XYAlign;                // 5
  Bool8 XY;                     // 6
  Bool8 FFTAmplitude;           // 7
  Bool8 FFTPhase;               // 8
  Bool8 FFTdB;                  // 9
  Bool8 PT1;                    // 10
  Bool8 DT1;                    // 11
  Bool8 PDT1;                   // 12
  Bool8 LowPass;                // 13
  Bool8 HighPass;               // 14
  Bool8 BandPass;               // 15
  Bool8 BandStop;               // 16
  uint8_t ReservedKinds[8];     // 17
  uint8_t Profile;              // 25: 1 flatness, 2 crown
  Bool8 ProfileXY;              // 26
  Bool8 WidthAdjust;            // 27
  Bool8 AutoScale;              // 28
  int32_t AlignOp;              // 29: 1 ">", 2 "<", 3 "="
  float KindParam;              // 33
  float KindParam2;             // 37
  float KindParam3;             // 41
  double OwnStart;              // 45
  double OwnEnd;                // 53
  double DrawnStart;            // 61
  double DrawnEnd;              // 69
  uint8_t Reserved77[534];      // 77
  Bool8 Energy;                 // 611
  int16_t Height;               // 612
  Bool8 FixedHeight;            // 614
  uint8_t FFTType;              // 615
  uint8_t Column;               // 616: 1..4
  Bool8 LimitsShown;            // 617
  Bool8 GridOff;                // 618
  Bool8 Integral;               // 619
  uint8_t Reserved620[1];       // 620
  Bool8 CrownByPDI;             // 621
  Bool8 FlatnessByPDI;          // 622
  float FlatnessMax;            // 623
  float FlatnessMin;            // 627
  int32_t FFTLines;             // 631
  float CrownUpper;             // 635
  float CrownLower;             // 639
  float LimitHH;                // 643
  float LimitHI;                // 647
  float LimitLO;                // 651
  float LimitLL;                // 655
  Bool8 LimitFromCurves;        // 659
  Bool8 LimitAbsolute;          // 660
  Bool8 CrownByValue;           // 661
  ShortString<32> Comment;      // 662
};

// One displayed signal (121 bytes); its samples live in the arrays beside the table.
struct TDisplaySignal {
  TDateTime StartTime;          // 0
  int32_t Count;                // 8
  double ShownMax;              // 12
  double ShownMin;              // 20
  double FullMax;               // 28
  double FullMin;               // 36
  int32_t FirstVisible;         // 44
  int32_t LastVisible;          // 48
  double MsPerPixel;            // 52
  uint8_t Reserved60[4];        // 60
  int32_t SpecCount;            // 64
  double SpecMax;               // 68
  double SpecMin;               // 76
  uint8_t Reserved84[16];       // 84
  double SpecMaxFreq;           // 100
  uint32_t Color;               // 108: 0x00BBGGRR
  uint32_t Pen;                 // 112: handle of this run only
  uint32_t Brush;               // 116: handle of this run only
  uint8_t LineWidth;            // 120
};

#pragma pack(pop)

static_assert(sizeof(TAreaCurve) == 714);
static_assert(sizeof(TGraphArea) == 695);
static_assert(sizeof(TDisplaySignal) == 121);

// One field of a stored record, in file order. Handles name objects of the
// running program: they are written as zeros and never taken from a file.
struct RecordField {
  const char* name;
  uint16_t offset;
  uint16_t size;
  bool handle = false;
};

std::span<const RecordField> AreaCurveFields();
std::span<const RecordField> GraphAreaFields();
std::span<const RecordField> DisplaySignalFields();

// Every text field of each record, so that a length byte read from outside can
// be clamped to its field.
void ClampTextLengths(TAreaCurve& c);
void ClampTextLengths(TGraphArea& a);

// A slot is in use when it names a signal: port -1 (logical) or above, channel above 0.
inline bool IsSlotInUse(const TAreaCurve& c) { return c.Port >= -1 && c.Channel > 0; }
inline bool IsValidSignalIndex(int index) { return index >= 1 && index <= kMaxSignalIndex; }

}  // namespace zym
