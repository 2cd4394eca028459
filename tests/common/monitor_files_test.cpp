/*
 * Pins down the byte images of the monitor list and the subscriber value file, and how readers
 * treat short, cut or repeated ones. Both images begin with a plain 32-bit seed, which also
 * selects where in the fixed key table the XOR of the body starts. The encoders build an image,
 * ReplaceSharedFile puts it on disk, the decoders check and unscramble it, and
 * WalkSubscriberPayload splits a value payload into runs. The seed doubles as a version mark: a
 * reader that passes the last seed it saw is told when nothing changed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "common/monitor_files.h"
#include "common/scramble.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

// The span only borrows the string's bytes. A temporary such as file.substr(0, 47) lives to the
// end of the full expression, which is long enough for a decode call but not for keeping the span.
std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Gives a test a fresh folder on disk and removes it with its contents when the object goes out of
// scope, also when an ASSERT leaves the test early.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "zym-monfiles-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The other side of these files (the recording server) holds the same table:
// it may never change.
TEST(KeyStream, TableAndConstantsAreFixed) {
  const auto& key = KeyStream();
  const uint8_t head[8] = {0xA3, 0xC2, 0xC5, 0xE3, 0x96, 0x01, 0x3F, 0x42};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(key[k], head[k]) << k;
  // FNV-1a over the whole table: the eight head bytes above would miss a change further in, the
  // hash covers every byte.
  uint32_t fnv = 0x811C9DC5u;
  for (uint8_t b : key) fnv = (fnv ^ b) * 0x01000193u;
  EXPECT_EQ(fnv, 0x7CFD81ACu);
  EXPECT_EQ(kKeyStreamSize, 230400u);
  EXPECT_EQ(kMonitorCountXor, 0x6D3Bu);
  EXPECT_EQ(kValueLengthXor, 0x2F5A91C7u);
}

// Positions run modulo the table length from the seed, also for seeds near
// the top of 32 bits (where a 32-bit sum would wrap to a different place).
TEST(KeyStream, PositionsRunFromTheSeedModuloTheLength) {
  const auto& key = KeyStream();
  // 230400 starts at position 0 again. 0xFFFFFFFF starts at 80895, so byte 1 takes key[80896]; a
  // sum wrapped to 32 bits would take key[0].
  for (uint32_t seed : {0u, 230399u, 230400u, 1234567u, 0xFFFFFFFFu}) {
    // Longer than the table's 230400 bytes, so the position also wraps inside the buffer; indexes
    // 230399 and 230400 stand on either side of that for seed 0.
    std::vector<uint8_t> data(300000);
    std::iota(data.begin(), data.end(), 0);
    const auto original = data;
    ScrambleWithKeyStream(data.data(), data.size(), seed);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{230399}, std::size_t{230400}, std::size_t{299999}})
      EXPECT_EQ(data[i], original[i] ^ key[(uint64_t{seed} + i) % kKeyStreamSize]) << seed << " " << i;
    // XOR with the same key bytes undoes itself, so a second pass with the same seed must restore
    // the data.
    ScrambleWithKeyStream(data.data(), data.size(), seed);
    EXPECT_EQ(data, original) << seed;
  }
}

// Accepted are 15 to 30 lowercase hex digits. The path case is exactly 15 characters long, so it
// is its characters and not its length that get it refused.
TEST(ClientIdForm, OnlyTheFormMakeClientIdGives) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"0123456789abcde", true},                 // 15
      {"0123456789abcdef0123456789abcd", true},  // 30
      {"0123456789abcd", false},                 // 14
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789ABCDE", false},
      {"0123456789abcdg", false},
      {"../../etc/passw", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsClientIdForm(c.id), c.ok) << c.id;
}

// A drive letter is resolved through an environment variable, ZYM_DRIVE_W for w:, and backslashes
// become slashes. An empty folder or a drive without a mapping gives an empty path, not a file
// name under the root.
TEST(JoinServerPath, OneSeparatorWhateverTheFolderEndsWith) {
  ::setenv("ZYM_DRIVE_W", "/srv/w", 1);
  struct Case {
    const char* dir;
    const char* expected;
  } cases[] = {
      {"/data/server", "/data/server/x.mon"}, {"/data/server/", "/data/server/x.mon"},
      {"w:\\", "/srv/w/x.mon"},               {"w:\\plant\\", "/srv/w/plant/x.mon"},
      {"w:\\plant", "/srv/w/plant/x.mon"},    {"/", "/x.mon"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinServerPath(c.dir, "x.mon"), c.expected) << c.dir;
  ::unsetenv("ZYM_DRIVE_W");
  EXPECT_EQ(JoinServerPath("q:\\absent\\", "x.mon"), "");
}

// A repeated seed would make a rewritten value file look Unchanged to its reader, so the previous
// seed is passed in and must not come back.
TEST(NewFileSeed, NeverRepeatsThePrevious) {
  for (int i = 0; i < 1000; ++i) {
    const uint32_t a = NewFileSeed(0);
    EXPECT_NE(NewFileSeed(a), a);
  }
}

// The second and third entries share their first two fields, so a round trip that merged or
// reordered them would show.
std::vector<MonitorListEntry> ThreeEntries() {
  return {{3, 1, 5, 5, 0}, {7, 2, 9, 1, 1}, {7, 2, 7, 4, 0}};
}

TEST(MonitorList, LayoutAndRoundTrip) {
  const auto entries = ThreeEntries();
  const std::string file = EncodeMonitorList(4242, entries);
  // 4 bytes of seed, 2 of count and 3 entries of 10 bytes each.
  ASSERT_EQ(file.size(), 36u);
  uint32_t seed;
  uint16_t count;
  std::memcpy(&seed, file.data(), 4);
  std::memcpy(&count, file.data() + 4, 2);
  EXPECT_EQ(seed, 4242u);
  EXPECT_EQ(count ^ kMonitorCountXor, 3);
  std::string body = file.substr(6);
  // The key position counts from the first body byte, not from the start of the file: file byte 6
  // takes key[4242].
  for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= static_cast<char>(KeyStream()[(4242 + i) % kKeyStreamSize]);
  EXPECT_EQ(std::memcmp(body.data(), entries.data(), 30), 0);

  // Both readings must agree on a list with entries; they part only on an empty one, as the next
  // test shows.
  for (auto decode : {&DecodeMonitorList, &DecodeMonitorListForScan}) {
    auto image = decode(AsBytes(file));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Seed, 4242u);
    ASSERT_EQ(image->Entries.size(), 3u);
    EXPECT_EQ(std::memcmp(image->Entries.data(), entries.data(), 30), 0);
  }
}

TEST(MonitorList, ShortOrEmptyFiles) {
  const std::string three = EncodeMonitorList(9, ThreeEntries());
  // An empty list is still a 6-byte file, the seed and a scrambled count of 0.
  const std::string empty = EncodeMonitorList(9, {});
  struct Case {
    std::string bytes;
    bool client;  // the client's reading accepts it
    bool scan;    // the server's scan takes it
  } cases[] = {
      {three, true, true},
      {three.substr(0, 30), false, false},  // count 3 needs 36 bytes
      {three.substr(0, 5), false, false},
      {empty, true, false},  // an empty list is no subscriber
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeMonitorList(AsBytes(c.bytes)).has_value(), c.client) << c.bytes.size();
    EXPECT_EQ(DecodeMonitorListForScan(AsBytes(c.bytes)).has_value(), c.scan) << c.bytes.size();
  }
  EXPECT_TRUE(DecodeMonitorList(AsBytes(empty))->Entries.empty());
}

// Surplus entries are left out without an error: of 40000 only the first kMaxMonitorEntries are
// written, and the stored count matches them, since the scan reads the file back.
TEST(MonitorList, StopsGrowingAt32767Entries) {
  std::vector<MonitorListEntry> many(40000, MonitorListEntry{1, 1, 5, 1, 0});
  const std::string file = EncodeMonitorList(1, many);
  EXPECT_EQ(file.size(), 6 + 10 * kMaxMonitorEntries);
  EXPECT_EQ(DecodeMonitorListForScan(AsBytes(file))->Entries.size(), kMaxMonitorEntries);
}

std::vector<uint8_t> Payload(std::size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

TEST(ValueFile, HeadSeedAndLength) {
  const auto payload = Payload(40, 0x5A);
  const std::string file = EncodeSubscriberValueFile(777, payload);
  ASSERT_EQ(file.size(), 48u);
  uint32_t seed, length;
  std::memcpy(&seed, file.data(), 4);
  std::memcpy(&length, file.data() + 4, 4);
  EXPECT_EQ(seed, 777u);
  EXPECT_EQ(length ^ kValueLengthXor, 40u);
  // The 8-byte head is not run through the key table, so payload byte 0 takes the key at the seed
  // itself, position 777.
  EXPECT_EQ(static_cast<uint8_t>(file[8]), 0x5A ^ KeyStream()[777]);

  auto r = DecodeSubscriberValueImage(AsBytes(file), std::nullopt);
  EXPECT_EQ(r.Status, ValueFileStatus::Ok);
  EXPECT_EQ(r.Payload, payload);
  // The caller's seed is compared with the one in the file; equal means Unchanged, while any
  // other, or none, leads to a full decode.
  EXPECT_EQ(DecodeSubscriberValueImage(AsBytes(file), 777u).Status, ValueFileStatus::Unchanged);
  EXPECT_EQ(DecodeSubscriberValueImage(AsBytes(file), 778u).Status, ValueFileStatus::Ok);
  // A length beyond the bytes there is refused, never read past.
  EXPECT_EQ(DecodeSubscriberValueImage(AsBytes(file.substr(0, 47)), std::nullopt).Status, ValueFileStatus::Refused);
  // Seven bytes do not even hold the head, which is Unreadable; a whole head with a length that
  // does not fit is Refused.
  EXPECT_EQ(DecodeSubscriberValueImage(AsBytes(file.substr(0, 7)), std::nullopt).Status,
            ValueFileStatus::Unreadable);
  // Bytes behind the image (an older, longer one written in place) are ignored.
  auto longer = DecodeSubscriberValueImage(AsBytes(file + "tail"), std::nullopt);
  EXPECT_EQ(longer.Payload, payload);
}

TEST(ValueFile, ReadFromDisk) {
  TempFolder dir;
  const std::string path = dir.path() + "/0123456789abcdef.dat";
  EXPECT_EQ(ReadSubscriberValueFile(path, std::nullopt).Status, ValueFileStatus::Unreadable);
  const auto payload = Payload(100, 0x11);
  ASSERT_TRUE(ReplaceSharedFile(path, EncodeSubscriberValueFile(5, payload)));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  auto r = ReadSubscriberValueFile(path, std::nullopt);
  EXPECT_EQ(r.Status, ValueFileStatus::Ok);
  EXPECT_EQ(r.Seed, 5u);
  EXPECT_EQ(r.Payload, payload);
  EXPECT_EQ(ReadSubscriberValueFile(path, 5u).Status, ValueFileStatus::Unchanged);
  // 60 of the 108 bytes are kept, so the head still promises 100 payload bytes. The new seed 6
  // matters: with seed 5 the reader could answer Unchanged before looking at the length.
  std::string cut = EncodeSubscriberValueFile(6, payload).substr(0, 60);
  ASSERT_TRUE(ReplaceSharedFile(path, cut));
  EXPECT_EQ(ReadSubscriberValueFile(path, 5u).Status, ValueFileStatus::Refused);
  // A folder in place of the file is reported like a missing file.
  EXPECT_EQ(ReadSubscriberValueFile(dir.path(), std::nullopt).Status, ValueFileStatus::Unreadable);
}

// A configuration where connection 1 (port 100) has a text signal of 6 bytes
// at channel 2.
ConnectionConfig TextConfig() {
  ConnectionConfig config;
  TConnection con;
  con.Port = 100;
  con.CH = 2;
  // Vars is indexed by the channel number itself, so channel 2 needs three elements.
  con.Vars.resize(3);
  con.Vars[2].IsString = 1;
  con.Vars[2].Len = 6;
  config.Connections.push_back(con);
  config.ConnectionCount = 1;
  return config;
}

// Appends the value's bytes as they lie in memory, so T must be trivially copyable and the byte
// order is the machine's.
template <class T>
void Put(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// The fields go in one by one because a run's head is packed: 4 + 2 + 1 + 2 + 4 = 13 bytes, where
// a struct would get padding.
void PutHead(std::vector<uint8_t>& out, int32_t port, int16_t ci, uint8_t kind, int16_t ch, int32_t n) {
  Put(out, port);
  Put(out, ci);
  Put(out, kind);
  Put(out, ch);
  Put(out, n);
}

// Within a run all values come before all times: two floats make 8 bytes, then two doubles 16. The
// text run carries no width of its own; the 6 comes from Len in the configuration, and a wrong one
// would misplace everything behind it.
TEST(ValuePayload, RunsWithTextWidthFromTheSignal) {
  std::vector<uint8_t> p;
  PutHead(p, 100, 1, 5, 1, 2);
  Put(p, 1.5f);
  Put(p, 2.5f);
  Put(p, 10.0);
  Put(p, 11.0);
  PutHead(p, 100, 1, 7, 2, 1);
  for (char c : std::string("abcdef")) p.push_back(static_cast<uint8_t>(c));
  Put(p, 12.0);
  std::vector<ValueRun> runs;
  EXPECT_EQ(WalkSubscriberPayload(p, TextConfig(), [&](const ValueRun& r) { runs.push_back(r); }), 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Count, 2);
  EXPECT_EQ(runs[0].Values.size(), 8u);
  EXPECT_EQ(runs[0].Times.size(), 16u);
  EXPECT_EQ(runs[1].Width, 6);
  EXPECT_EQ(std::string(runs[1].Values.begin(), runs[1].Values.end()), "abcdef");
}

// The 12 bytes after the bad head are just one float and its time, so only the head can be at
// fault. A count of 0x7FFFFFFF at 12 bytes each exceeds 32 bits, so the size check must not wrap.
// The good run before it is still delivered and counted.
TEST(ValuePayload, StopsWhereARunCannotBeSizedOrPassesTheEnd) {
  struct Case {
    const char* what;
    int32_t port;
    int16_t ci;
    uint8_t kind;
    int16_t ch;
    int32_t n;
  } cases[] = {
      {"count beyond the payload", 100, 1, 5, 1, 1000},
      {"negative count", 100, 1, 5, 1, -1},
      {"huge count", 100, 1, 5, 1, 0x7FFFFFFF},
      {"text of an unknown connection", 100, 9, 7, 2, 1},
      {"text of an unknown channel", 100, 1, 7, 99, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> p;
    PutHead(p, 100, 1, 5, 1, 0);  // one good run first
    PutHead(p, c.port, c.ci, c.kind, c.ch, c.n);
    Put(p, 1.0f);
    Put(p, 2.0);
    int seen = 0;
    EXPECT_EQ(WalkSubscriberPayload(p, TextConfig(), [&](const ValueRun&) { ++seen; }), 1) << c.what;
    EXPECT_EQ(seen, 1) << c.what;
  }
}

// Each image is one byte value throughout; a reader that caught a write half
// done would see two.
TEST(ValueFile, ReaderBesideARewritingWriterNeverSeesATornImage) {
  TempFolder dir;
  const std::string path = dir.path() + "/0123456789abcdef.dat";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint32_t seed = 0;
    for (int i = 0; i < 400; ++i) {
      seed = NewFileSeed(seed);
      // Images of varying length, so a shorter one lands over a longer one.
      const auto payload = Payload(20000 + static_cast<std::size_t>(i % 7) * 3000, static_cast<uint8_t>(i));
      // EXPECT and not ASSERT: an ASSERT would return from the lambda before done is set, and the
      // reading loop would never end.
      EXPECT_TRUE(ReplaceSharedFile(path, EncodeSubscriberValueFile(seed, payload)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  int images = 0, torn = 0;
  std::optional<uint32_t> last;
  while (!done) {
    auto r = ReadSubscriberValueFile(path, last);
    // Skips the time before the first write as well as images already seen, so images counts only
    // fresh ones.
    if (r.Status != ValueFileStatus::Ok) continue;
    last = r.Seed;
    ++images;
    // The size is checked too, since a cut image of one repeated byte would pass the comparison
    // alone; the shortest written is 20000 bytes, the longest 38000.
    if (r.Payload.size() < 20000 ||
        std::any_of(r.Payload.begin(), r.Payload.end(), [&](uint8_t b) { return b != r.Payload[0]; }))
      ++torn;
  }
  // The writer must have finished before the folder is searched, or a temporary file still in use
  // could be found.
  writer.join();
  EXPECT_GT(images, 0);
  EXPECT_EQ(torn, 0);
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp");
}

}  // namespace
