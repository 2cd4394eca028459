// One refresh of a screen of 500 meters (EditA on REAL, RectangleA on BIT,
// RectangleC, ButtonA) on one connection, every value changed each round:
// the refresh pass alone and the pass plus its application to the widgets,
// each beside a plain decode of the same values (read, scale, FormatValueDec).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <memory>

#include "client/meters/meter_refresh.h"
#include "client/meters/ui/meter_apply.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/convert.h"

namespace {

using namespace zym;

// Creates the application on the first call and returns the same one afterwards. QApplication
// keeps references to argc and argv, so both are static and outlive it; it is never deleted.
QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_meters_refresh";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt picks its platform plugin while the application is constructed, so the variable must be
    // set first. This replaces a value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int kPerKind = 125;
constexpr int kReals = 2 * kPerKind;  // EditA and RectangleC
constexpr int kBits = 2 * kPerKind;   // RectangleA and ButtonA
// The bits start right after the reals: 4 x 250 = 1000.
constexpr int kBitBase = 4 * kReals;
// 14 + 1000 + 31 + 1 = 1046 bytes. The last 1 makes up for the division rounding down, as 250 bits
// need 32 bytes.
constexpr int kFrameLen = 14 + kBitBase + kBits / 8 + 1;

// Channels 1..250 REAL at 4 x (k - 1), 251..500 BIT packed from byte 1000.
ConnectionConfigPtr Config() {
  TConnection c;
  c.Port = 1;
  c.Kind = 1;
  c.CH = kReals + kBits;
  c.ValueFrameLen = kFrameLen;
  c.Vars.resize(static_cast<std::size_t>(kReals + kBits + 1));
  for (int k = 1; k <= kReals; ++k) {
    TVar& v = c.Vars[static_cast<std::size_t>(k)];
    v.TypeCode = 5;
    // Channel 1 sits at 0 and channel 250 at 996, just below the first bit byte.
    v.ValuePos = static_cast<int16_t>(4 * (k - 1));
    v.Offset = 1;
    v.Gain = 0.5f;
  }
  for (int b = 0; b < kBits; ++b) {
    TVar& v = c.Vars[static_cast<std::size_t>(kReals + 1 + b)];
    v.TypeCode = 9;
    v.IsBit = 1;
    // For the last bit, b = 249, this gives byte 1000 + 31 = 1031 and bit index 1.
    v.ValuePos = static_cast<int16_t>(kBitBase + b / 8);
    v.BitIndex = static_cast<uint8_t>(b % 8);
  }
  ConnectionConfig config;
  config.ConnectionCount = 1;
  // PlainDecode looks this connection up at index 1 and the meters carry ConnectionNo 1, so the
  // push relies on a new ConnectionConfig already holding entry 0.
  config.Connections.push_back(c);
  return std::make_shared<const ConnectionConfig>(std::move(config));
}

// Binds every meter to a channel of its own: EditA takes 1 to 125, RectangleC 126 to 250,
// RectangleA 251 to 375 and ButtonA 376 to 500. These ranges must agree with the types set in
// Config and the values written by NextRound.
void FillScreen(MeterModel& m) {
  for (int n = 0; n < kPerKind; ++n) {
    auto place = [&](int list, int16_t channel) {
      MeterObject o = DefaultMeter(MeterListKind(list));
      o.ConnectionNo = 1;
      o.Channel = channel;
      o.dec = 2;
      o.Left = (n % 10) * 100;
      // Ten meters to a row: n = 37 lands at Left 700, 75 below the top of its list's band. The 13
      // rows end 321 pixels down, so bands 400 apart do not overlap.
      o.Top = (n / 10) * 25 + list * 400;
      o.Width = 90;
      o.Height = 21;
      if (list == RectangleC) {
        // Seven limits, 0 to 6, go with eight texts, one more than the limits.
        for (int k = 0; k < 7; ++k) o.Values[static_cast<std::size_t>(k)] = static_cast<float>(k);
        for (int k = 0; k < 8; ++k) o.Strings[static_cast<std::size_t>(k)] = "state " + std::to_string(k);
      }
      m.Place(list, n, o);
    };
    place(EditA, static_cast<int16_t>(1 + n));
    place(RectangleC, static_cast<int16_t>(1 + kPerKind + n));
    place(RectangleA, static_cast<int16_t>(kReals + 1 + n));
    place(ButtonA, static_cast<int16_t>(kReals + 1 + kPerKind + n));
  }
}

// Every value changes: reals move on, RectangleC walks its states, bits flip.
void NextRound(std::vector<uint8_t>& buffer, int round) {
  // Values start 22 bytes into the buffer: 8 before the frame and 14 at its head, the same steps
  // PlainDecode takes.
  uint8_t* body = buffer.data() + 8 + 14;
  for (int k = 0; k < kReals; ++k) {
    // Raw values of RectangleC's channels land on whole states after scaling.
    const float v = k < kPerKind ? 1.0f + 0.37f * static_cast<float>(round + k)
                                 : 1.0f + 2.0f * static_cast<float>((round + k) % 8);
    // With Offset 1 and Gain 0.5, a remainder of 3 gives the raw value 7, which scales back to (7
    // - 1) x 0.5 = 3. The copy goes through memcpy because these addresses need not be aligned for
    // a float.
    std::memcpy(body + 4 * k, &v, 4);
  }
  std::memset(body + kBitBase, round % 2 ? 0xFF : 0x00, kBits / 8 + 1);
}

// The reference: read, scale and format every bound value.
std::size_t PlainDecode(const std::vector<uint8_t>& buffer, const MeterBindings& b, const ConnectionConfig& config) {
  std::size_t chars = 0;
  const uint8_t* frame = buffer.data() + 8;
  for (const MeterBinding& o : b.Objects) {
    const TVar& v = config.Connections[1].Vars[static_cast<std::size_t>(o.Channel)];
    const uint8_t* at = frame + 14 + v.ValuePos;
    if (v.IsBit) {
      // A bit adds a length of 4 or 5 without any text being built, so the formatting cost here
      // comes from the reals.
      chars += ((*at >> v.BitIndex) & 1) ? 4 : 5;
      continue;
    }
    float raw;
    std::memcpy(&raw, at, 4);
    // Offset and gain are applied in long double and rounded to float once, at the end.
    const float value = static_cast<float>((static_cast<long double>(raw) - v.Offset) * v.Gain);
    chars += FormatValueDec(static_cast<int8_t>(o.Decimals), value, 1e12f).size();
  }
  // The total gives the caller a result that depends on every value, which keeps the compiler from
  // dropping the decode.
  return chars;
}

void BM_MetersRefresh(benchmark::State& state) {
  App();
  const ConnectionConfigPtr config = Config();
  const MeterFrameLayoutPtr layout = ComputeMeterFrameLayout(config);
  MeterScreen screen;
  FillScreen(screen.Meters);
  const MeterBindingsPtr bindings = BuildMeterBindings(screen.Meters);
  const MeterRefreshPlan plan = PlanMeterRefresh(bindings, layout);
  QWidget parent;
  parent.resize(1000, 2000);
  MeterWidgetTable table;
  for (const int list : {EditA, RectangleA, RectangleC, ButtonA}) {
    auto& row = table[static_cast<std::size_t>(list)];
    // Widgets are appended in order of n, so a widget's place in its row equals the number
    // FillScreen gave its meter.
    for (int n = 0; n < kPerKind; ++n) row.emplace_back(CreateMeterWidget(&parent, &screen, list, n));
  }
  parent.show();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(layout->SnapshotSize) + 100, 0);
  double decodeNs = 0, passNs = 0, refreshNs = 0;
  int round = 0;
  using Clock = std::chrono::steady_clock;
  auto ns = [](Clock::time_point a, Clock::time_point b) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
  };
  for (auto _ : state) {
    NextRound(buffer, round++);
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(PlainDecode(buffer, *bindings, *config));
    auto t1 = Clock::now();
    MeterResults passOnly = RunMeterRefreshPass(plan, buffer);
    benchmark::DoNotOptimize(passOnly.Items.data());
    auto t2 = Clock::now();
    NextRound(buffer, round++);
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(PlainDecode(buffer, *bindings, *config));
    auto t4 = Clock::now();
    const MeterResults results = RunMeterRefreshPass(plan, buffer);
    // No Qt events are processed inside the loop, so painting left to the event loop is not part
    // of this time.
    ApplyMeterResults(results, screen, table);
    auto t5 = Clock::now();
    decodeNs += ns(t0, t1) + ns(t3, t4);
    passNs += ns(t1, t2);
    refreshNs += ns(t4, t5);
  }
  // decodeNs holds two decodes per iteration but passNs one pass, hence the factor 2: decodes of
  // 10 and 10 with a pass of 15 give 30 / 20 = 1.5.
  state.counters["pass_over_decode"] = 2 * passNs / decodeNs;
  state.counters["refresh_over_decode"] = 2 * refreshNs / decodeNs;
}
BENCHMARK(BM_MetersRefresh);

}  // namespace
