// Time arrays found through the time-stamp entries of books and indexes.
#include <gtest/gtest.h>

#include "client/datafiles/sample_time_stamps.h"
#include "datafiles/sample_fixture.h"

namespace zym {
namespace {

using namespace fixture;

Bytes Stamps(int n, double first) {
  Bytes b;
  for (int i = 0; i < n; ++i) PutF64(b, first + i / 86400.0);
  return b;
}

bool ReadArray(const Bytes& file, uint32_t port, std::vector<TDateTime>& out) {
  MemoryByteSource src(file);
  return ReadConnectionTimeArray(src, port, out);
}

TEST(TimeArrays, BothEntryFormsAndAppending) {
  // Change-block book: marker 17, two-byte count, offset at entry offset 19.
  ChangeBlockFile cb;
  const uint32_t own = cb.Raw(Stamps(3, 45000.5));
  const uint32_t common = cb.Raw(Stamps(600, 45000));
  cb.Entry(17, 5, 5, 1, {cb.Block({FloatItem(1, 1)})});
  cb.TimeEntry(5, 3 * 8, own);
  cb.TimeEntry(0, 600 * 8, common);
  // Compressed index: marker 254, one-byte count, offset at entry offset 18.
  CompressedFile cf(86);
  const uint32_t common2 = cf.Put(Stamps(600, 45001)).offset;
  cf.Entry(5, 5, 1, cf.Stream(FloatBytes({1})), 1, 1);
  cf.TimeEntry(0, 600 * 8, common2);

  std::vector<TDateTime> stamps;
  ASSERT_TRUE(ReadArray(cb.Finish(), 0, stamps));
  ASSERT_TRUE(ReadArray(cf.Finish(), 0, stamps));
  ASSERT_EQ(stamps.size(), 1200u);
  EXPECT_EQ(stamps[0], 45000);
  EXPECT_EQ(stamps[600], 45001);
  EXPECT_DOUBLE_EQ(stamps[1199], 45001 + 599 / 86400.0);

  std::vector<TDateTime> mine;
  ASSERT_TRUE(ReadArray(cb.Finish(), 5, mine));
  EXPECT_EQ(mine, (std::vector<TDateTime>{45000.5, 45000.5 + 1 / 86400.0, 45000.5 + 2 / 86400.0}));
  EXPECT_FALSE(ReadArray(cb.Finish(), 6, mine));  // no array of that connection
  EXPECT_EQ(mine.size(), 3u);
}

TEST(TimeArrays, RefusedBooksEntriesAndArrays) {
  std::vector<TDateTime> stamps;
  {  // a book of 21 bytes holds no stamps
    ChangeBlockFile f;
    f.TimeEntry(0, 8, f.Raw(Stamps(1, 1)));
    f.book().pop_back();
    f.book().pop_back();
    EXPECT_EQ(f.book().size(), 21u);
    EXPECT_FALSE(ReadArray(f.Finish(), 0, stamps));
  }
  {  // an entry fewer than 22 bytes before the end of the book
    CompressedFile f(86);
    const uint32_t at = f.Put(Stamps(1, 1)).offset;
    f.Entry(9, 5, 1, f.Stream(FloatBytes({1})), 1, 1);
    f.TimeEntry(0, 8, at);
    Bytes file = f.Finish();
    EXPECT_TRUE(ReadArray(file, 0, stamps));
    file.erase(file.end() - 5);  // 21 bytes of the entry left
    file[file.size() - 4] = 25 + 21;
    EXPECT_FALSE(ReadArray(file, 0, stamps));
  }
  {  // a length of 0, and an array beyond the file
    ChangeBlockFile f;
    f.TimeEntry(0, 0, f.Raw(Stamps(1, 1)));
    f.TimeEntry(3, 800, f.Raw(Stamps(1, 1)));
    f.TimeEntry(4, 8, 0xFFFFFF00u);
    const Bytes file = f.Finish();
    EXPECT_FALSE(ReadArray(file, 0, stamps));
    EXPECT_FALSE(ReadArray(file, 3, stamps));
    EXPECT_FALSE(ReadArray(file, 4, stamps));
  }
  EXPECT_EQ(stamps.size(), 1u);
}

}  // namespace
}  // namespace zym
