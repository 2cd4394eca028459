#include "datafiles/recording_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "client/datafiles/data_file_header.h"
#include "client/model/sample_slot.h"
#include "samples/data_file_writer.h"

namespace zym::recordings {

namespace {

using sample::Channel1321;
using sample::Connection358;
using sample::Header30;
using sample::Header66;
using sample::Poke;
using sample::PokeShort;
using sample::RecordBytes;

using Rng = std::mt19937_64;

int Pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool Chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

Sample FloatSample(float v) { return Sample(reinterpret_cast<const char*>(&v), 4); }

// A number a plant records: one decimal, never NaN.
float Value(Rng& rng) { return static_cast<float>(Pick(rng, -20000, 20000)) / 10.0f; }

// A text field of `width` bytes: letters, digits, blanks and a few GBK
// bytes, filled with blanks or zeros.
std::string TextField(Rng& rng, int width) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_.:";
  std::string s;
  const int used = Pick(rng, 0, width);
  for (int i = 0; i < used; ++i) {
    if (Chance(rng, 0.05) && i + 1 < used) {
      s += static_cast<char>(0xB0 + Pick(rng, 0, 15));
      s += static_cast<char>(0xA1 + Pick(rng, 0, 90));
      ++i;
      continue;
    }
    s += kChars[Pick(rng, 0, static_cast<int>(sizeof kChars) - 2)];
  }
  s.resize(static_cast<std::size_t>(width), Chance(rng, 0.5) ? ' ' : '\0');
  return s;
}

// A compressed file's text sample as the reader keeps it: the field's first 48 bytes.
Sample KeptText(const std::string& field) { return field.substr(0, std::min<std::size_t>(field.size(), kTextLength)); }

// The content facts of a block that holds `raw` and runs of these values.
void NoteContent(Block& b, const Bytes& raw, const std::vector<std::pair<uint32_t, float>>& runs) {
  b.bytes = raw.size();
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
    float v;
    std::memcpy(&v, raw.data() + i, 4);
    if (v != 0.0f && v != 1.0f) b.binary = false;
  }
  for (const auto& [count, v] : runs)
    if (count > 0 && v != 0.0f && v != 1.0f) b.binary = false;
  for (uint8_t c : raw)
    if (c != 0 && c < 0x20 && c != '\t' && c != '\r' && c != '\n') b.control = true;
}

// What one compressed entry of a channel holds before it is written.
struct Planned {
  enum Kind { kNothing, kRuns, kData } kind = kData;
  int samples = 0;  // data samples (and run samples)
};

// How many samples of `total` each of `parts` gets (each at least `least`).
std::vector<int> Share(Rng& rng, int total, int parts, int least) {
  std::vector<int> out(static_cast<std::size_t>(parts), least);
  int left = total - least * parts;
  for (int i = 0; i < parts && left > 0; ++i) {
    const int take = i + 1 == parts ? left : Pick(rng, 0, left);
    out[static_cast<std::size_t>(i)] += take;
    left -= take;
  }
  return out;
}

struct Layout {
  std::vector<Channel> channels;
  std::vector<int> connectionOf;  // per channel
  std::vector<int32_t> ports;
  std::vector<int> perConnection;  // channels
  std::vector<int> samples;        // per connection: what each channel's read holds
};

Layout MakeLayout(Rng& rng, int version, const Options& o) {
  Layout l;
  const int connections = Pick(rng, 1, 6);
  const int most = Chance(rng, 0.5) ? std::min(o.mostChannels, 24) : o.mostChannels;
  const int total = std::max(connections, Pick(rng, 1, std::max(1, most)));
  l.perConnection = Share(rng, total, connections, 1);
  // Ports one bit apart from the first.
  const int32_t base = Pick(rng, 1, 30000);
  std::vector<int> bits(15);
  std::iota(bits.begin(), bits.end(), 0);
  std::shuffle(bits.begin(), bits.end(), rng);
  for (int c = 0; c < connections; ++c) l.ports.push_back(c == 0 ? base : base ^ (1 << bits[static_cast<std::size_t>(c)]));
  for (int c = 0; c < connections; ++c) {
    l.samples.push_back(Pick(rng, 1, Chance(rng, 0.8) ? 40 : 400));
    const int n = l.perConnection[static_cast<std::size_t>(c)];
    if (version == 70) {
      // Version 70: the words first, then groups of eight bits numbered
      // behind them in the entries.
      int groups = n >= 8 && Chance(rng, 0.6) ? Pick(rng, 1, n / 8) : 0;
      const int words = n - 8 * groups;
      l.perConnection[static_cast<std::size_t>(c)] = words + 8 * groups;
      for (int k = 1; k <= words + 8 * groups; ++k) {
        Channel ch;
        ch.port = l.ports[static_cast<std::size_t>(c)];
        ch.number = k;
        if (k > words) {
          ch.signalClass = kClassBool;
          ch.entryChannel = static_cast<uint16_t>(k - words);
        } else {
          ch.signalClass = Chance(rng, 0.15) ? kClassText : kClassAnalog;
          ch.entryChannel = static_cast<uint16_t>(k);
        }
        if (ch.signalClass == kClassText) ch.width = static_cast<int16_t>(Pick(rng, 1, 60));
        ch.name = "c" + std::to_string(c + 1) + "s" + std::to_string(k);
        l.channels.push_back(ch);
        l.connectionOf.push_back(c);
      }
      continue;
    }
    for (int k = 1; k <= n; ++k) {
      Channel ch;
      ch.port = l.ports[static_cast<std::size_t>(c)];
      ch.number = k;
      ch.entryChannel = static_cast<uint16_t>(k);
      const int kind = Pick(rng, 0, 99);
      ch.signalClass = kind < 60 ? kClassAnalog : kind < 85 ? kClassBool : kClassText;
      if (ch.signalClass == kClassText) ch.width = static_cast<int16_t>(Pick(rng, 1, 60));
      ch.name = "c" + std::to_string(c + 1) + "s" + std::to_string(k);
      l.channels.push_back(ch);
      l.connectionOf.push_back(c);
    }
  }
  return l;
}

std::string RecordsOf(const Layout& l, int version, double start, double period, uint32_t frames) {
  const int connections = static_cast<int>(l.ports.size());
  if (version == 70) {
    RecordBytes head = Header30(70, start, static_cast<int16_t>(connections));
    std::size_t k = 0;
    for (int c = 0; c < connections; ++c) {
      const int n = l.perConnection[static_cast<std::size_t>(c)];
      int words = 0;
      for (std::size_t j = k; j < k + static_cast<std::size_t>(n); ++j) words += l.channels[j].signalClass != kClassBool;
      head.I32(l.ports[static_cast<std::size_t>(c)]).I16(static_cast<int16_t>(words))
          .I16(static_cast<int16_t>((n - words) / 8)).F64(period).U16(1).Zeros(117 - 18);
      for (int j = 0; j < n; ++j, ++k) {
        const Channel& ch = l.channels[k];
        std::string rec(226, '\0');
        PokeShort(rec, 0, ch.name);
        Poke<float>(rec, 127, 1.0f);  // gain
        if (ch.signalClass == kClassText) {
          Poke<int16_t>(rec, 121, ch.width);
          PokeShort(rec, 131, "CHAR");
        } else if (ch.signalClass == kClassAnalog) {
          PokeShort(rec, 131, "REAL");
        }
        head.Raw(rec);
      }
    }
    return head.b;
  }
  RecordBytes head = Header66(version, start, static_cast<int16_t>(connections), period, frames, 2);
  std::size_t k = 0;
  for (int c = 0; c < connections; ++c) {
    const int n = l.perConnection[static_cast<std::size_t>(c)];
    head.Raw(Connection358(l.ports[static_cast<std::size_t>(c)], static_cast<int16_t>(n), period, 1, ""));
    for (int j = 0; j < n; ++j, ++k) {
      const Channel& ch = l.channels[k];
      const char* type = ch.signalClass == kClassText ? "CHAR" : ch.signalClass == kClassBool ? "BIT" : "REAL";
      std::string rec = Channel1321(ch.name, type);
      if (ch.signalClass == kClassText) Poke<int16_t>(rec, 380, ch.width);
      Poke<uint8_t>(rec, 516, ch.signalClass == kClassBool);    // IsBit
      Poke<uint8_t>(rec, 517, ch.signalClass == kClassText);    // IsString
      head.Raw(rec);
    }
  }
  return head.b;
}

uint8_t KindCode(int version, uint8_t signalClass) {
  if (version != 70) return signalClass;
  return signalClass == kClassBool ? 1 : signalClass == kClassText ? 2 : 0;
}

// The entries a channel of a compressed file gets: their kinds and samples,
// its read holding `samples` samples.
std::vector<Planned> PlanCompressed(Rng& rng, int version, bool writers, int samples) {
  if (writers) return {{Planned::kData, samples}};
  if (Chance(rng, 0.1)) return {};  // not recorded
  const int count = Pick(rng, 1, 4);
  std::vector<Planned> p;
  for (int i = 0; i < count; ++i) {
    const int kind = Pick(rng, 0, 9);
    if (kind < 2) p.push_back({Planned::kNothing, 0});
    else if (kind < 4 && version == 88) p.push_back({Planned::kRuns, 0});
    else p.push_back({Planned::kData, 0});
  }
  // The read: runs alone in front of the first data, and that data, hold
  // the connection's samples; later data holds what it will.
  std::vector<std::size_t> read;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].kind == Planned::kNothing) continue;
    read.push_back(i);
    if (p[i].kind == Planned::kData) break;
  }
  if (!read.empty()) {
    const std::vector<int> parts = Share(rng, samples, static_cast<int>(read.size()), 1);
    for (std::size_t j = 0; j < read.size(); ++j) p[read[j]].samples = parts[j];
  }
  // Data no read reaches holds no more samples than the connection either:
  // the file's frame count bounds every block.
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].kind != Planned::kNothing && p[i].samples == 0) p[i].samples = Pick(rng, 1, samples);
  return p;
}

// Writes one compressed entry's block for channel `ch`.
Block WriteCompressed(Rng& rng, sample::CompressedFile& f, int version, const Channel& ch, const Planned& plan) {
  Block b;
  const bool text = ch.signalClass == kClassText;
  const bool bit = ch.signalClass == kClassBool;
  auto number = [&] { return bit ? static_cast<float>(Pick(rng, 0, 1)) : Value(rng); };
  std::vector<std::pair<uint32_t, float>> runs;
  Bytes raw;
  int data = plan.samples;
  if (version == 88 && plan.kind != Planned::kNothing && !text) {
    // Up to three runs in front; runs alone hold every sample of the entry.
    const int runCount = plan.kind == Planned::kRuns ? Pick(rng, 1, 3) : Pick(rng, 0, 2);
    int left = plan.kind == Planned::kRuns ? plan.samples : Pick(rng, 0, std::max(0, plan.samples - 1));
    for (int r = 0; r < runCount && left > 0; ++r) {
      const int take = r + 1 == runCount ? left : Pick(rng, 1, left);
      runs.push_back({static_cast<uint32_t>(take), number()});
      left -= take;
    }
    int inRuns = 0;
    for (const auto& [count, v] : runs) inRuns += static_cast<int>(count);
    data = plan.samples - inRuns;
    if (plan.kind == Planned::kRuns) data = 0;
  }
  if (plan.kind == Planned::kRuns && text) data = 0;
  if (plan.kind == Planned::kNothing) data = 0;
  for (const auto& [count, v] : runs) {
    b.runs += count;
    if (!text) b.samples.insert(b.samples.end(), count, FloatSample(v));
  }
  for (int i = 0; i < data; ++i) {
    if (text) {
      const std::string field = TextField(rng, ch.width);
      raw.insert(raw.end(), field.begin(), field.end());
      b.samples.push_back(KeptText(field));
    } else {
      const float v = number();
      sample::PutF32(raw, v);
      b.samples.push_back(FloatSample(v));
    }
  }
  b.data = plan.kind == Planned::kData && data > 0;
  NoteContent(b, raw, runs);
  b.raw = raw;
  sample::CompressedFile::Block at;
  if (version == 88) {
    at = f.Stream88(runs, raw);
  } else {
    at = f.Stream(raw);
  }
  b.at = at.offset;
  b.length = at.length;
  return b;
}

void RangeOf(const Read& samples, bool text, float& lo, float& hi) {
  lo = 3.4e38f;
  hi = -3.4e38f;
  if (text) {
    lo = hi = 0;
    return;
  }
  for (const Sample& s : samples) {
    float v;
    std::memcpy(&v, s.data(), 4);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// Time arrays of `count` stamps behind the blocks: one per connection the
// generator gives its own clock, and the common one.
struct TimeArray {
  uint32_t port = 0, at = 0, bytes = 0;
};

Bytes Stamps(double start, double period, uint32_t count) {
  Bytes b;
  for (uint32_t i = 0; i < count; ++i) sample::PutF64(b, start + i * period / 86400000.0);
  return b;
}

void Finish(Recording& r) {
  std::vector<std::size_t> owners;
  for (const Entry& e : r.entries) owners.push_back(e.owner);
  r.expected = ReadsOf(r, owners);
  std::sort(r.blockEnds.begin(), r.blockEnds.end());
  r.blockEnds.erase(std::unique(r.blockEnds.begin(), r.blockEnds.end()), r.blockEnds.end());
  int connections = 0;
  std::vector<int32_t> seen;
  for (const Channel& c : r.channels)
    if (std::find(seen.begin(), seen.end(), c.port) == seen.end()) seen.push_back(c.port);
  connections = static_cast<int>(seen.size());
  for (const Channel& c : r.channels) {
    RecordedChannel rc;
    rc.port = c.port;
    rc.kind = c.signalClass;
    rc.channel = c.entryChannel;
    rc.stringLength = c.width;
    rc.maxSamples = ChannelSampleBound(static_cast<int16_t>(r.version), false, r.frames, r.period, r.period);
    if (r.version == 86 && connections == 1 && r.frames > 0) rc.expectedSamples = r.frames;
    r.recorded.push_back(rc);
  }
}

Recording GenerateCompressed(int version, uint64_t seed, const Options& o) {
  Rng rng(seed);
  Recording r;
  r.version = version;
  r.seed = seed;
  const bool writers = version == 86 && o.writersLayout;
  r.family = writers ? "writers" : "tolerated";
  const Layout l = MakeLayout(rng, version, o);
  r.channels = l.channels;
  r.start = sample::Day(2024, 3, 5, 10, 0, 0) + Pick(rng, 0, 86399) / 86400.0;
  // The program's writers of version 86 state the most samples of a
  // channel as the frame count; the forms only its readers take state none.
  r.frames = version != 86 || writers ? static_cast<uint32_t>(*std::max_element(l.samples.begin(), l.samples.end())) : 0;
  const std::string head = RecordsOf(l, version, r.start, r.period, r.frames);
  sample::CompressedFile f(version, head);
  r.bodyStart = head.size();
  // Each channel's entries in the order the writers keep (version 70: any).
  struct Pending {
    std::size_t owner;
    Planned plan;
  };
  std::vector<Pending> pending;
  for (std::size_t k = 0; k < r.channels.size(); ++k)
    for (const Planned& p : PlanCompressed(rng, version, writers, l.samples[static_cast<std::size_t>(l.connectionOf[k])]))
      pending.push_back({k, p});
  if (version == 70) std::shuffle(pending.begin(), pending.end(), rng);
  std::vector<std::tuple<std::size_t, sample::CompressedFile::Block, float, float>> index;
  for (const Pending& p : pending) {
    const Channel& ch = r.channels[p.owner];
    Entry e;
    e.owner = p.owner;
    e.blocks.push_back(WriteCompressed(rng, f, version, ch, p.plan));
    r.blockEnds.push_back(e.blocks[0].at + e.blocks[0].length);
    float lo, hi;
    RangeOf(e.blocks[0].samples, ch.signalClass == kClassText, lo, hi);
    index.push_back({p.owner, {e.blocks[0].at, e.blocks[0].length}, lo, hi});
    r.entries.push_back(e);
  }
  // Time arrays behind the blocks, their entries behind the channels'.
  std::vector<TimeArray> times;
  if (Chance(rng, 0.4)) {
    for (int32_t port : l.ports)
      if (Chance(rng, 0.3)) times.push_back({static_cast<uint32_t>(port), 0, 0});
    times.push_back({0, 0, 0});
    for (TimeArray& t : times) {
      const Bytes stamps = Stamps(r.start, r.period, static_cast<uint32_t>(*std::max_element(l.samples.begin(), l.samples.end())));
      const auto at = f.Put(stamps);
      t.at = at.offset;
      t.bytes = at.length;
      r.blockEnds.push_back(at.offset + at.length);
    }
  }
  // This program's writers put the time entries behind every channel
  // entry; other writers a connection's own behind its last channel entry.
  const bool interleaved = !writers && Chance(rng, 0.5);
  std::vector<bool> timeWritten(times.size(), false);
  std::size_t at = 0;
  auto timeEntry = [&](std::size_t j) {
    const TimeArray& t = times[j];
    f.TimeEntry(t.port, t.bytes, t.at);
    r.timeEntries.push_back({at, 22});
    at += 22;
    timeWritten[j] = true;
  };
  for (std::size_t i = 0; i < index.size(); ++i) {
    const auto& [owner, block, lo, hi] = index[i];
    const Channel& ch = r.channels[owner];
    f.Entry(static_cast<uint32_t>(ch.port), KindCode(version, ch.signalClass), ch.entryChannel, block, lo, hi);
    r.entries[i].at = at;
    r.entries[i].size = 25;
    at += 25;
    if (!interleaved) continue;
    bool lastOfPort = true;
    for (std::size_t k = i + 1; k < index.size() && lastOfPort; ++k)
      lastOfPort = r.channels[std::get<0>(index[k])].port != ch.port;
    for (std::size_t j = 0; j < times.size() && lastOfPort; ++j)
      if (!timeWritten[j] && times[j].port == static_cast<uint32_t>(ch.port)) timeEntry(j);
  }
  for (std::size_t j = 0; j < times.size(); ++j)
    if (!timeWritten[j]) timeEntry(j);
  r.bytes = f.Finish();
  r.tailAt = r.bytes.size() - 4 - at;
  Finish(r);
  return r;
}

// ---- Version 80 ----

Recording Generate80(uint64_t seed, const Options& o) {
  Rng rng(seed);
  Recording r;
  r.version = 80;
  r.seed = seed;
  r.family = "recorder";
  const Layout l = MakeLayout(rng, 80, o);
  r.channels = l.channels;
  r.start = sample::Day(2024, 3, 5, 10, 0, 0) + Pick(rng, 0, 86399) / 86400.0;
  r.frames = static_cast<uint32_t>(*std::max_element(l.samples.begin(), l.samples.end()));
  const std::string head = RecordsOf(l, 80, r.start, r.period, r.frames);
  fixture::ChangeBlockFile f(4, head);
  r.bodyStart = head.size();
  // Each channel's entries and their blocks of items, in time order.
  struct PlannedBlock {
    std::size_t entry;
    std::vector<Bytes> items;
    Read samples;
    uint64_t itemBytes = 0;
  };
  std::vector<std::vector<PlannedBlock>> perChannel(r.channels.size());
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const Channel& ch = r.channels[k];
    if (Chance(rng, 0.1)) {
      // Not recorded: no entry, or the recorder's entry of a channel that
      // received no frame (all but its marker zero, one block of one item
      // repeated 0 times).
      if (Chance(rng, 0.5)) {
        Entry e;
        e.owner = SIZE_MAX;
        r.entries.push_back(e);
        PlannedBlock pb{r.entries.size() - 1, {}, {}, 0};
        pb.items.push_back(ch.signalClass == kClassText  ? fixture::StringItem(0, "")
                           : ch.signalClass == kClassBool ? fixture::BoolItem(0, 0)
                                                          : fixture::FloatItem(0, 0));
        perChannel[k].push_back(pb);
      }
      continue;
    }
    const int entries = Pick(rng, 1, 4);
    std::vector<int> blocksOf;
    int blocks = 0;
    for (int e = 0; e < entries; ++e) {
      blocksOf.push_back(Pick(rng, 1, 3));
      blocks += blocksOf.back();
    }
    const std::vector<int> shares =
        Share(rng, l.samples[static_cast<std::size_t>(l.connectionOf[k])], blocks, 0);
    std::size_t s = 0;
    for (int e = 0; e < entries; ++e) {
      Entry entry;
      entry.owner = k;
      r.entries.push_back(entry);
      for (int b = 0; b < blocksOf[static_cast<std::size_t>(e)]; ++b, ++s) {
        PlannedBlock pb{r.entries.size() - 1, {}, {}, 0};
        int left = shares[s];
        // Items of up to 255 repeats; now and then one repeated 0 times.
        do {
          const int repeat = left == 0 ? 0 : Chance(rng, 0.05) ? 0 : std::min(left, Pick(rng, 1, Chance(rng, 0.2) ? 255 : 4));
          left -= repeat;
          if (ch.signalClass == kClassText) {
            std::string t = TextField(rng, Pick(rng, 0, 48));
            while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
            pb.items.push_back(fixture::StringItem(static_cast<uint8_t>(repeat), t));
            pb.samples.insert(pb.samples.end(), static_cast<std::size_t>(repeat), t);
          } else if (ch.signalClass == kClassBool) {
            // The recorder keeps the masked byte: 1 .. 128 read as 1.
            const uint8_t v = Chance(rng, 0.5) ? 0 : Chance(rng, 0.7) ? 1 : static_cast<uint8_t>(1 << Pick(rng, 1, 7));
            pb.items.push_back(fixture::BoolItem(static_cast<uint8_t>(repeat), v));
            pb.samples.insert(pb.samples.end(), static_cast<std::size_t>(repeat), FloatSample(v ? 1.0f : 0.0f));
          } else {
            const float v = Value(rng);
            pb.items.push_back(fixture::FloatItem(static_cast<uint8_t>(repeat), v));
            pb.samples.insert(pb.samples.end(), static_cast<std::size_t>(repeat), FloatSample(v));
          }
        } while (left > 0 && pb.items.size() < 2900);
        perChannel[k].push_back(pb);
      }
    }
  }
  // The blocks interleaved in the body as they would fill, each channel's
  // in time order.
  std::vector<std::size_t> next(r.channels.size(), 0), order;
  for (std::size_t k = 0; k < r.channels.size(); ++k)
    order.insert(order.end(), perChannel[k].size(), k);
  std::shuffle(order.begin(), order.end(), rng);
  for (std::size_t k : order) {
    PlannedBlock& pb = perChannel[k][next[k]++];
    Block b;
    b.at = f.Block(pb.items);
    b.samples = pb.samples;
    b.data = true;
    for (const Bytes& item : pb.items) b.bytes += item.size();
    b.length = static_cast<uint32_t>(2 + b.bytes);
    r.blockEnds.push_back(b.at + b.length);
    r.entries[pb.entry].blocks.push_back(b);
  }
  // Time arrays: the connections the generator gives their own clock, and
  // the common one, which the recorder always writes.
  std::vector<TimeArray> times;
  for (int32_t port : l.ports)
    if (Chance(rng, 0.3)) times.push_back({static_cast<uint32_t>(port), 0, 0});
  times.push_back({0, 0, 0});
  for (TimeArray& t : times) {
    const Bytes stamps = Stamps(r.start, r.period, Chance(rng, 0.2) ? 0 : r.frames);
    t.at = f.Raw(stamps);
    t.bytes = static_cast<uint32_t>(stamps.size());
    r.blockEnds.push_back(t.at + t.bytes);
  }
  // The book in the order of the channels.
  std::size_t at = 0;
  for (Entry& e : r.entries) {
    std::vector<uint32_t> offsets;
    for (const Block& b : e.blocks) offsets.push_back(b.at);
    e.at = at;
    e.size = 19 + 4 * offsets.size();
    if (e.owner == SIZE_MAX) {
      Bytes& book = f.book();
      book.push_back(17);
      book.insert(book.end(), 16, 0);
      fixture::Put16(book, static_cast<uint16_t>(offsets.size()));
      for (uint32_t o : offsets) fixture::Put32(book, o);
    } else {
      const Channel& ch = r.channels[e.owner];
      // Most entries carry a two-byte block count; the others one byte.
      const uint8_t marker = Chance(rng, 0.8) ? 17 : 254;
      if (marker != 17) e.size = 18 + 4 * offsets.size();
      f.Entry(marker, static_cast<uint32_t>(ch.port), ch.signalClass, ch.entryChannel, offsets);
    }
    at += e.size;
  }
  for (const TimeArray& t : times) {
    f.TimeEntry(t.port, t.bytes, t.at);
    r.timeEntries.push_back({at, 23});
    at += 23;
  }
  r.bytes = f.Finish();
  r.tailAt = r.bytes.size() - 4 - at;
  Finish(r);
  return r;
}

}  // namespace

Recording Generate(int version, uint64_t seed, const Options& options) {
  return version == 80 ? Generate80(seed, options) : GenerateCompressed(version, seed, options);
}

std::vector<Read> ReadsOf(const Recording& r, const std::vector<std::size_t>& owners) {
  std::vector<Read> reads(r.channels.size());
  std::vector<bool> ended(r.channels.size(), false);
  for (std::size_t e = 0; e < r.entries.size(); ++e) {
    const std::size_t k = owners[e];
    if (k == SIZE_MAX || ended[k]) continue;
    const Channel& c = r.channels[k];
    for (const Block& b : r.entries[e].blocks) {
      if (r.version == 80) {
        reads[k].insert(reads[k].end(), b.samples.begin(), b.samples.end());
        continue;
      }
      // Up to the first entry with data; runs alone in front add theirs.
      // A text takes no runs, and splits the bytes by its own width.
      if (c.signalClass == kClassText) {
        const std::size_t width = static_cast<std::size_t>(std::max<int16_t>(c.width, 1));
        for (std::size_t i = 0; i + width <= b.raw.size(); i += width)
          reads[k].push_back(KeptText(std::string(b.raw.begin() + static_cast<std::ptrdiff_t>(i),
                                                  b.raw.begin() + static_cast<std::ptrdiff_t>(i + width))));
      } else {
        reads[k].insert(reads[k].end(), b.samples.begin(), b.samples.end());
      }
      if (b.data) ended[k] = true;
    }
  }
  return reads;
}

bool Intact(const Recording& r, const std::vector<std::size_t>& owners) {
  std::size_t last = 0;
  for (std::size_t e = 0; e < r.entries.size(); ++e) {
    const std::size_t k = owners[e];
    if (k == SIZE_MAX) continue;
    if (r.version != 70) {
      if (k < last) return false;
      last = k;
    }
    const Channel& c = r.channels[k];
    for (const Block& b : r.entries[e].blocks) {
      if (r.version == 80) {
        // Change-block items are of the kind the key names; a block of
        // items of another size does not end where the next one begins.
        const std::size_t was = r.entries[e].owner;
        if (was != SIZE_MAX && r.channels[was].signalClass != c.signalClass && b.bytes > 0) return false;
        continue;
      }
      const uint64_t width = c.signalClass == kClassText ? static_cast<uint64_t>(std::max<int16_t>(c.width, 1)) : 4;
      if (b.bytes % width != 0) return false;
      // No block holds more samples than its channel may have.
      const int64_t most = r.recorded[k].maxSamples;
      const int64_t samples = static_cast<int64_t>(b.bytes / width) + (c.signalClass == kClassText ? 0 : b.runs);
      if (most > 0 && samples > most) return false;
      if (c.signalClass == kClassText && b.control) return false;
      if (c.signalClass == kClassBool && !b.binary) return false;
    }
  }
  return true;
}

std::size_t ChannelOfKey(const Recording& r, uint32_t port, uint8_t kind, uint16_t channel) {
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const Channel& c = r.channels[k];
    if (static_cast<uint32_t>(c.port) == port && KindCode(r.version, c.signalClass) == kind && c.entryChannel == channel)
      return k;
  }
  return SIZE_MAX;
}

}  // namespace zym::recordings
