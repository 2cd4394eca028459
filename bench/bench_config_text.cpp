// The configuration text export of 100 connections x 1000 signals beside a
// loop that writes the same fields unpadded with std::to_chars, and the WinCC
// tag import of 100,000 tags beside writing the bytes of the records it makes
// (goals: the whole import within half a second, at most 3 times the writing).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/config/config_export.h"
#include "client/config/tag_import.h"
#include "common/records.h"

namespace {

using namespace zym;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<TConnection> ExportConnections() {
  std::vector<TConnection> list(100);
  for (int c = 0; c < 100; ++c) {
    TConnection& con = list[static_cast<std::size_t>(c)];
    con.Port = 1000 + c;
    con.TBase = 10;
    con.Kind = 21;
    con.Note = "Connection " + std::to_string(c);
    con.CH = 1000;
    con.Vars.resize(1001);
    for (int s = 1; s <= 1000; ++s) {
      TVar& v = con.Vars[static_cast<std::size_t>(s)];
      v.Name = "signal_" + std::to_string(c) + "_" + std::to_string(s);
      v.Note = "DB" + std::to_string(c) + ".DBD" + std::to_string(s * 4);
      v.Unit = "bar";
      v.Type = "REAL";
      v.Len = 4;
      v.Gain = 1.5f;
      v.HH = 100;
      v.LL = -5.25f;
      v.Group = "group" + std::to_string(s % 7);
      v.jPort = 0xFFFFFFFFu;
      v.Rate = 1;
    }
  }
  return list;
}

template <typename T>
void Num(std::string& out, T value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
  out += ',';
}

void Fixed(std::string& out, double value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
  out += ',';
}

void Text(std::string& out, std::string_view s) {
  out.append(s);
  out += ',';
}

// Reference: the 48 fields of every channel, unpadded, one line each.
void FormatLoop(const std::vector<TConnection>& list, std::string& out) {
  for (const TConnection& c : list) {
    for (int s = 1; s <= c.CH; ++s) {
      const TVar& v = c.Vars[static_cast<std::size_t>(s)];
      out += "CH";
      Num(out, s);
      Text(out, v.Name.str());
      Text(out, v.Note.str());
      Text(out, v.Unit.str());
      Num(out, v.Len);
      Fixed(out, v.Offset, 6);
      Fixed(out, v.Gain, 6);
      Text(out, v.Type.str());
      Num(out, v.ALM);
      for (float f : {v.HH, v.HI, v.LO, v.LL}) Fixed(out, f, 3);
      Num(out, v.Opr);
      Text(out, v.Zym_symbol.str());
      Num(out, v.Area);
      Num(out, static_cast<int32_t>(v.jPort));
      Num(out, v.jCH);
      Text(out, ">");
      Fixed(out, v.jValue, 3);
      Num(out, static_cast<int32_t>(v.vPort));
      Num(out, v.vCH);
      Num(out, static_cast<int32_t>(v.tPort));
      Num(out, v.tCH);
      Num(out, v.Rev);
      Num(out, v.Syn);
      Num(out, v.PLCBit);
      for (float f : {v.sHead, v.sTail, v.mHead, v.mTail}) Fixed(out, f, 3);
      Num(out, v.Dec);
      Num(out, v.Stat);
      Num(out, v.Rate);
      Text(out, v.ModbusAdr.str());
      Text(out, v.Group.str());
      Num(out, v.GFlag);
      Num(out, v.Trend);
      Num(out, v.sChk);
      Text(out, v.TableName.str());
      Text(out, v.TableNote.str());
      Text(out, v.CodeA.str());
      Text(out, v.NameA.str());
      Text(out, v.CodeB.str());
      Text(out, v.NameB.str());
      Text(out, v.CodeC.str());
      Text(out, v.NameC.str());
      Text(out, v.id.str());
      out.append(v.Expressions.str());
      out += "\r\n";
    }
  }
}

void BM_ExportConfigurationText(benchmark::State& state) {
  std::vector<TConnection> list = ExportConnections();
  double ours = 0, reference = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string out;
    for (TConnection& c : list) AppendConnectionSection(out, c);
    benchmark::DoNotOptimize(out.data());
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    bytes = out.size();
    t0 = std::chrono::steady_clock::now();
    std::string plain;
    FormatLoop(list, plain);
    benchmark::DoNotOptimize(plain.data());
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["export_over_format_loop"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_ExportConfigurationText)->Unit(benchmark::kMillisecond);

// Ten connections of 10,000 tags each.
const std::string& CexText() {
  static const std::string text = [] {
    std::string s = "'Connection,Unit,Other,Parameter\r\n";
    for (int c = 0; c < 10; ++c) s += "PLC" + std::to_string(c) + ",TCP/IP,x,\"S7,10.1.1." + std::to_string(c) + ",x,x,3\"\r\n";
    return s;
  }();
  return text;
}

const std::string& VexText() {
  static const std::string text = [] {
    std::string s = "'Name,Connection,Symbol,Address,Other,Type,Length\r\n";
    for (int t = 0; t < 100000; ++t)
      s += "Tag_" + std::to_string(t) + ",PLC" + std::to_string(t % 10) + ",sym,\"DB" + std::to_string(t % 50) +
           ",DD" + std::to_string(t % 4000) + "\",x,8,0\r\n";
    return s;
  }();
  return text;
}

// Reference: the records the import makes, written as bytes into new
// arrays of the same lengths and let go again, as an import's records are
// made and a later one's let go. Cutting the lines at their commas costs next
// to nothing beside 100,000 records of 1321 bytes: the records are the floor.
std::size_t WriteRecords(const ConnectionConfig& config) {
  std::vector<std::unique_ptr<std::byte[]>> copies;
  std::size_t bytes = 0;
  for (int i = 1; i <= config.ConnectionCount; ++i) {
    const std::vector<TVar>& vars = config.Connections[static_cast<std::size_t>(i)].Vars;
    const std::size_t n = vars.size() * sizeof(TVar);
    copies.push_back(std::make_unique_for_overwrite<std::byte[]>(n));
    std::memcpy(copies.back().get(), vars.data(), n);
    bytes += n;
  }
  benchmark::DoNotOptimize(copies.data());
  benchmark::ClobberMemory();
  return bytes;
}

double Seconds(std::chrono::steady_clock::time_point t0) { return Seconds(std::chrono::steady_clock::now() - t0); }

// CPU time of this thread, page faults included: the machine is shared, and
// both sides run on this thread.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_ImportWinCCTags(benchmark::State& state) {
  const std::string& cex = CexText();
  const std::string& vex = VexText();
  // Every block of a megabyte or more comes new from the system and goes
  // back to it, in every round, as for an import that a user starts once:
  // the allocator would otherwise keep some rounds' memory for the next and
  // not others', and the rounds would measure its luck.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The first import of the run, as a user meets it (wall time): nothing of
  // an earlier one is left to reuse.
  auto t0 = std::chrono::steady_clock::now();
  TagImport first;
  ParseWinCCExport(cex, vex, WinCCAccess::S7, first);
  state.counters["first_import_s"] = Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  WriteRecords(first.config);
  state.counters["first_write_s"] = Seconds(t0);
  double ours = 0, reference = 0;
  int signals = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    double c0 = ThreadSeconds();
    {
      TagImport t;
      ParseWinCCExport(cex, vex, WinCCAccess::S7, t);
      signals = 0;
      for (int i = 1; i <= t.config.ConnectionCount; ++i) signals += t.config.Connections[static_cast<std::size_t>(i)].CH;
    }
    ours += ThreadSeconds() - c0;
    c0 = ThreadSeconds();
    bytes = WriteRecords(first.config);
    reference += ThreadSeconds() - c0;
  }
  state.counters["signals"] = signals;
  state.counters["record_bytes"] = static_cast<double>(bytes);
  state.counters["import_over_write"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_ImportWinCCTags)->Unit(benchmark::kMillisecond);

}  // namespace
