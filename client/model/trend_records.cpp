/*
 * Describes the three packed trend records as compile-time lists of field name, offset and size,
 * and hands them out as spans. The macros read offset and size from the struct itself, and the
 * Tiles assertions stop the build when a list misses a field, repeats one or has it out of order.
 * Code that walks a list from start to end therefore meets each byte of the record exactly once.
 * Separately, ClampTextLengths limits the length bytes of a record's texts once it has been filled
 * from outside.
 */
#include "client/model/trend_records.h"

namespace zym {
namespace {

// Name, offset and size come from the one member given, so they cannot disagree. The casts lose
// nothing, as the largest record has 714 bytes.
#define ZYM_FIELD(T, f) RecordField{#f, static_cast<uint16_t>(offsetof(T, f)), static_cast<uint16_t>(sizeof(T::f))}
// Differs from ZYM_FIELD in the last initialiser alone, which sets the handle flag; the four bytes
// of a handle still count in the tiling check.
#define ZYM_HANDLE(T, f) RecordField{#f, static_cast<uint16_t>(offsetof(T, f)), static_cast<uint16_t>(sizeof(T::f)), true}

// Reserved stretches are listed like other fields, since leaving one out would break the tiling.
// An array is a single entry: CursorIndex takes 12 bytes from 525, so Reserved537 follows at 537.
constexpr RecordField kAreaCurveFields[] = {
    ZYM_FIELD(TAreaCurve, Name),         ZYM_FIELD(TAreaCurve, Note),
    ZYM_FIELD(TAreaCurve, Reserved225),  ZYM_FIELD(TAreaCurve, GFlag),
    ZYM_FIELD(TAreaCurve, Reserved245),  ZYM_FIELD(TAreaCurve, Unit),
    ZYM_FIELD(TAreaCurve, ChannelCount), ZYM_FIELD(TAreaCurve, Port),
    ZYM_FIELD(TAreaCurve, CurveClass),   ZYM_FIELD(TAreaCurve, Channel),
    ZYM_FIELD(TAreaCurve, SignalIndex),  ZYM_FIELD(TAreaCurve, AxisNo),
    ZYM_FIELD(TAreaCurve, StrLen),       ZYM_FIELD(TAreaCurve, Offset),
    ZYM_FIELD(TAreaCurve, Gain),         ZYM_FIELD(TAreaCurve, Period),
    ZYM_FIELD(TAreaCurve, Reserved290),  ZYM_FIELD(TAreaCurve, ConnKind),
    ZYM_FIELD(TAreaCurve, Reserved300),  ZYM_FIELD(TAreaCurve, ExprFlag),
    ZYM_FIELD(TAreaCurve, Reserved304),  ZYM_FIELD(TAreaCurve, ConnIndex),
    ZYM_FIELD(TAreaCurve, Reserved310),  ZYM_FIELD(TAreaCurve, StatMax),
    ZYM_FIELD(TAreaCurve, StatMin),      ZYM_FIELD(TAreaCurve, Reserved376),
    ZYM_FIELD(TAreaCurve, StatSum),      ZYM_FIELD(TAreaCurve, StatMean),
    ZYM_FIELD(TAreaCurve, StatVariance), ZYM_FIELD(TAreaCurve, StatStdDev),
    ZYM_FIELD(TAreaCurve, StatKurtosis), ZYM_FIELD(TAreaCurve, StatSkewness),
    ZYM_FIELD(TAreaCurve, StatQ1),       ZYM_FIELD(TAreaCurve, StatMedian),
    ZYM_FIELD(TAreaCurve, StatQ3),       ZYM_FIELD(TAreaCurve, StatCount),
    ZYM_FIELD(TAreaCurve, CountAboveHH), ZYM_FIELD(TAreaCurve, CountHHHI),
    ZYM_FIELD(TAreaCurve, CountBelowLL), ZYM_FIELD(TAreaCurve, CountLOLL),
    ZYM_FIELD(TAreaCurve, Reserved476),  ZYM_FIELD(TAreaCurve, Shift),
    ZYM_FIELD(TAreaCurve, CursorIndex),  ZYM_FIELD(TAreaCurve, Reserved537),
    ZYM_FIELD(TAreaCurve, ScaleMax),     ZYM_FIELD(TAreaCurve, ScaleMin),
    ZYM_FIELD(TAreaCurve, Reserved594),  ZYM_FIELD(TAreaCurve, LimitTarget),
    ZYM_FIELD(TAreaCurve, Reserved620),  ZYM_FIELD(TAreaCurve, Alarm),
    ZYM_FIELD(TAreaCurve, HH),           ZYM_FIELD(TAreaCurve, HI),
    ZYM_FIELD(TAreaCurve, LO),           ZYM_FIELD(TAreaCurve, LL),
    ZYM_FIELD(TAreaCurve, Reserved642),  ZYM_FIELD(TAreaCurve, AutoScale),
    ZYM_FIELD(TAreaCurve, Decimals),     ZYM_FIELD(TAreaCurve, FileRow),
};

// A field carved out of a reserved stretch needs its own entry here, in offset order, with the
// stretch shortened or split to match. Reserved77, for instance, has to cover 534 bytes to reach
// Energy at 611.
constexpr RecordField kGraphAreaFields[] = {
    ZYM_FIELD(TGraphArea, BaseView),        ZYM_FIELD(TGraphArea, AltView),
    ZYM_FIELD(TGraphArea, PlainTrend),      ZYM_FIELD(TGraphArea, TimeAlign),
    ZYM_FIELD(TGraphArea, Derivative),      ZYM_FIELD(TGraphArea, XYAlign),
    ZYM_FIELD(TGraphArea, XY),              ZYM_FIELD(TGraphArea, FFTAmplitude),
    ZYM_FIELD(TGraphArea, FFTPhase),        ZYM_FIELD(TGraphArea, FFTdB),
    ZYM_FIELD(TGraphArea, PT1),             ZYM_FIELD(TGraphArea, DT1),
    ZYM_FIELD(TGraphArea, PDT1),            ZYM_FIELD(TGraphArea, LowPass),
    ZYM_FIELD(TGraphArea, HighPass),        ZYM_FIELD(TGraphArea, BandPass),
    ZYM_FIELD(TGraphArea, BandStop),        ZYM_FIELD(TGraphArea, ReservedKinds),
    ZYM_FIELD(TGraphArea, Profile),         ZYM_FIELD(TGraphArea, ProfileXY),
    ZYM_FIELD(TGraphArea, WidthAdjust),     ZYM_FIELD(TGraphArea, AutoScale),
    ZYM_FIELD(TGraphArea, AlignOp),         ZYM_FIELD(TGraphArea, KindParam),
    ZYM_FIELD(TGraphArea, KindParam2),      ZYM_FIELD(TGraphArea, KindParam3),
    ZYM_FIELD(TGraphArea, OwnStart),        ZYM_FIELD(TGraphArea, OwnEnd),
    ZYM_FIELD(TGraphArea, DrawnStart),      ZYM_FIELD(TGraphArea, DrawnEnd),
    ZYM_FIELD(TGraphArea, Reserved77),      ZYM_FIELD(TGraphArea, Energy),
    ZYM_FIELD(TGraphArea, Height),          ZYM_FIELD(TGraphArea, FixedHeight),
    ZYM_FIELD(TGraphArea, FFTType),         ZYM_FIELD(TGraphArea, Column),
    ZYM_FIELD(TGraphArea, LimitsShown),     ZYM_FIELD(TGraphArea, GridOff),
    ZYM_FIELD(TGraphArea, Integral),        ZYM_FIELD(TGraphArea, Reserved620),
    ZYM_FIELD(TGraphArea, CrownByPDI),      ZYM_FIELD(TGraphArea, FlatnessByPDI),
    ZYM_FIELD(TGraphArea, FlatnessMax),     ZYM_FIELD(TGraphArea, FlatnessMin),
    ZYM_FIELD(TGraphArea, FFTLines),        ZYM_FIELD(TGraphArea, CrownUpper),
    ZYM_FIELD(TGraphArea, CrownLower),      ZYM_FIELD(TGraphArea, LimitHH),
    ZYM_FIELD(TGraphArea, LimitHI),         ZYM_FIELD(TGraphArea, LimitLO),
    ZYM_FIELD(TGraphArea, LimitLL),         ZYM_FIELD(TGraphArea, LimitFromCurves),
    ZYM_FIELD(TGraphArea, LimitAbsolute),   ZYM_FIELD(TGraphArea, CrownByValue),
    ZYM_FIELD(TGraphArea, Comment),
};

// Pen and Brush carry the handle flag, while Color just before them is a plain value that stays
// meaningful in a file.
constexpr RecordField kDisplaySignalFields[] = {
    ZYM_FIELD(TDisplaySignal, StartTime),    ZYM_FIELD(TDisplaySignal, Count),
    ZYM_FIELD(TDisplaySignal, ShownMax),     ZYM_FIELD(TDisplaySignal, ShownMin),
    ZYM_FIELD(TDisplaySignal, FullMax),      ZYM_FIELD(TDisplaySignal, FullMin),
    ZYM_FIELD(TDisplaySignal, FirstVisible), ZYM_FIELD(TDisplaySignal, LastVisible),
    ZYM_FIELD(TDisplaySignal, MsPerPixel),   ZYM_FIELD(TDisplaySignal, Reserved60),
    ZYM_FIELD(TDisplaySignal, SpecCount),    ZYM_FIELD(TDisplaySignal, SpecMax),
    ZYM_FIELD(TDisplaySignal, SpecMin),      ZYM_FIELD(TDisplaySignal, Reserved84),
    ZYM_FIELD(TDisplaySignal, SpecMaxFreq),  ZYM_FIELD(TDisplaySignal, Color),
    ZYM_HANDLE(TDisplaySignal, Pen),         ZYM_HANDLE(TDisplaySignal, Brush),
    ZYM_FIELD(TDisplaySignal, LineWidth),
};

#undef ZYM_FIELD
#undef ZYM_HANDLE

// The fields must follow each other without a gap and fill the record.
template <std::size_t N>
constexpr bool Tiles(const RecordField (&fields)[N], std::size_t recordSize) {
  // The end of the fields passed so far, and so the offset the next one must have: StartTime moves
  // it from 0 to 8, Count from 8 to 12, where ShownMax begins.
  std::size_t at = 0;
  for (const auto& f : fields) {
    // Testing for inequality catches a gap, an overlap and a swapped pair alike.
    if (f.offset != at) return false;
    at += f.size;
  }
  // Catches fields missing at the end, which the loop cannot notice: without LineWidth the display
  // signal's list would stop at 120 of 121 bytes.
  return at == recordSize;
}
// These compare positions and sizes, not meaning: two fields of equal size exchanged in both the
// struct and its list would still pass, yet change what a stored record says.
static_assert(Tiles(kAreaCurveFields, sizeof(TAreaCurve)));
static_assert(Tiles(kGraphAreaFields, sizeof(TGraphArea)));
static_assert(Tiles(kDisplaySignalFields, sizeof(TDisplaySignal)));

}  // namespace

// The spans point at arrays with static storage, so callers may keep them for the whole run, and
// their lengths follow the lists.
std::span<const RecordField> AreaCurveFields() { return kAreaCurveFields; }
std::span<const RecordField> GraphAreaFields() { return kGraphAreaFields; }
std::span<const RecordField> DisplaySignalFields() { return kDisplaySignalFields; }

// Covers the four ShortString members of the record. No assertion ties this list to the struct, so
// a text field added there must be added here too.
void ClampTextLengths(TAreaCurve& c) {
  c.Name.ClampLength();
  c.Note.ClampLength();
  c.Unit.ClampLength();
  c.Alarm.ClampLength();
}

// Comment is the area's one text, filling the last 33 bytes of the record: a length byte and 32
// characters.
void ClampTextLengths(TGraphArea& a) { a.Comment.ClampLength(); }

}  // namespace zym
