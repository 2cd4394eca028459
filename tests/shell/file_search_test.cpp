// The data-file search over small temporary trees, the folder listing, the
// list memo and the shared list sort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/shell/file_search.h"
#include "tests/support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Builds small trees in a temporary folder and checks what the data-file search and the folder
// listing return for them, then covers the time text, the memo and the list sort without a tree.
// The fixture gives each test its own root, File fills it, and Search strips that root, so
// expected lists hold relative names in hit order. Two tests carry state: the time test changes
// the process's TZ and puts it back, and the sort test passes one direction flag through four
// calls whose order matters.
class SearchTree : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing_support::MakeTempDir("zym-search-"); }
  // The error_code overload reports a failed removal through ec instead of throwing out of
  // TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Parent folders are created first because an ofstream does not make them. The stream is a
  // temporary that closes at the end of its statement, so the bytes are written before a search
  // reads the size.
  void File(const std::string& rel, std::size_t size = 1) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
  }
  // Names of the hits relative to the root, in hit order.
  std::vector<std::string> Search(const std::array<std::string, 6>& conditions, int kind) {
    std::vector<FileRow> hits;
    const int n = SearchDataFiles(root_.string(), SearchConditions::FromEdits(conditions), kind, hits);
    EXPECT_EQ(n, static_cast<int>(hits.size()));
    std::vector<std::string> out;
    // The extra 1 drops the separator: with root "/tmp/r" the hit "/tmp/r/a.dat" becomes "a.dat".
    // Hits must carry the full path for this to hold.
    for (const FileRow& h : hits) out.push_back(h.caption.substr(root_.string().size() + 1));
    return out;
  }
  fs::path root_;
};

// The tree holds both x.dat and X.DAT, so it needs a file system that tells case apart.
TEST_F(SearchTree, KindsAndConditions) {
  File("x.dat");
  File("x.Len.dat");
  File("X.DAT");
  File("a_roll.dat");
  File("b_coil.dat");
  File("roll_coil.dat");
  File("notes.txt");
  File("cut.dat.part");       // a recording a crash cut off
  File("cut.dat.part.tail");  // its checkpoint
  File("y.Len.DAT.part");
  File("z.part");
  struct Case {
    const char* what;
    std::array<std::string, 6> conditions;
    int kind;
    std::vector<std::string> expected;
  };
  // Position decides how two conditions combine. "roll" and "coil" in edits 0 and 2 must both
  // match, which leaves roll_coil.dat, while in edits 0 and 4 either is enough and three files
  // match. The last case finds nothing because the one .dat name holding "len" that is in the tree
  // belongs to the length files, which this kind leaves out.
  const std::vector<Case> cases = {
      {"time files", {}, kTimeDataFiles, {"a_roll.dat", "b_coil.dat", "cut.dat.part", "roll_coil.dat", "X.DAT", "x.dat"}},
      {"length files", {}, kLengthDataFiles, {"x.Len.dat", "y.Len.DAT.part"}},
      {"all files", {}, kAllDataFiles,
       {"a_roll.dat", "b_coil.dat", "cut.dat.part", "roll_coil.dat", "X.DAT", "x.dat", "x.Len.dat", "y.Len.DAT.part"}},
      {"one in each group", {"roll", "", "", "", "coil", ""}, kAllDataFiles,
       {"a_roll.dat", "b_coil.dat", "roll_coil.dat"}},
      {"two in one group", {"roll", "", "coil", "", "", ""}, kAllDataFiles, {"roll_coil.dat"}},
      {"only the second group", {"", "", "", "", "", "coil"}, kAllDataFiles, {"b_coil.dat", "roll_coil.dat"}},
      {"upper case and blanks", {"  ROLL ", "", "", "", "", ""}, kAllDataFiles, {"a_roll.dat", "roll_coil.dat"}},
      {"len in the name", {"len", "", "", "", "", ""}, kTimeDataFiles, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.conditions, c.kind), c.expected) << c.what;
}

TEST_F(SearchTree, HourFoldersAreSkippedOthersSearched) {
  // 07, 2a and 1b are skipped, so the second character need not be a digit. 7 and 007 have the
  // wrong length and 30 starts too high, so they are searched like x.
  for (const char* f : {"07", "7", "007", "x", "2a", "30", "1b"}) File(std::string(f) + "/f.dat");
  EXPECT_EQ(Search({}, kAllDataFiles), (std::vector<std::string>{"007/f.dat", "30/f.dat", "7/f.dat", "x/f.dat"}));
}

// Folder A takes its place among the files as "a", ahead of "a.dat". An exact comparison would put
// C.dat before a.dat.
TEST_F(SearchTree, EntriesInLowerCaseNameOrderFilesAndFoldersInterleaved) {
  File("b.dat");
  File("A/c.dat");
  File("a.dat");
  File("C.dat");
  EXPECT_EQ(Search({}, kAllDataFiles), (std::vector<std::string>{"A/c.dat", "a.dat", "b.dat", "C.dat"}));
}

TEST_F(SearchTree, LinkToAnAncestorIsNotFollowed) {
  File("sub/f.dat");
  // Following this link would reach sub/f.dat again as sub/loop/sub/f.dat, and so on without end.
  // The link to a file is still a hit, under the link's own name.
  fs::create_directory_symlink(root_, root_ / "sub" / "loop");
  fs::create_symlink(root_ / "sub" / "f.dat", root_ / "g.dat");
  EXPECT_EQ(Search({}, kAllDataFiles), (std::vector<std::string>{"g.dat", "sub/f.dat"}));
}

TEST_F(SearchTree, HitLimitEndsTheWholeWalk) {
  for (int i = 0; i < kMaxSearchHits + 5; ++i) {
    char name[32];
    // Five padded digits make name order equal number order, so the last hit allowed can be named:
    // f00999 is the thousandth file.
    std::snprintf(name, sizeof name, "a/f%05d.dat", i);
    File(name);
  }
  // This file would be added if the limit ended only the walk of folder a.
  File("b/late.dat");
  const auto hits = Search({}, kAllDataFiles);
  ASSERT_EQ(hits.size(), static_cast<std::size_t>(kMaxSearchHits));
  EXPECT_EQ(hits.back(), "a/f00999.dat");
}

TEST_F(SearchTree, ShortOrMissingFoldersFindNothing) {
  File("f.dat");
  // One vector serves all the calls, so a row left by a refused folder would show in the empty
  // check and shift index 0 below.
  std::vector<FileRow> hits;
  EXPECT_EQ(SearchDataFiles("/", {}, kAllDataFiles, hits), 0);
  EXPECT_EQ(SearchDataFiles("", {}, kAllDataFiles, hits), 0);
  EXPECT_EQ(SearchDataFiles((root_ / "none").string(), {}, kAllDataFiles, hits), 0);
  EXPECT_TRUE(hits.empty());
  // A trailing separator is dropped before the names are joined.
  EXPECT_EQ(SearchDataFiles(root_.string() + "/", {}, kAllDataFiles, hits), 1);
  EXPECT_EQ(hits.at(0).caption, (root_ / "f.dat").string());
}

TEST_F(SearchTree, FolderListingGivesDataFilesWithSizeAndTime) {
  File("b.DAT", 7);
  File("a.dat", 3);
  File("c.txt");
  File("d/e.dat");
  File("c.dat.part", 5);  // a recording a crash cut off
  File("c.dat.part.tail");
  const fs::path p = root_ / "a.dat";
  const auto rows = ListDataFiles(root_.string());
  // The text file, the checkpoint and the file inside d are left out: the listing does not enter
  // sub-folders.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].caption, "a.dat");
  EXPECT_EQ(rows[0].size, 3u);
  EXPECT_EQ(rows[1].caption, "b.DAT");
  EXPECT_EQ(rows[1].size, 7u);
  EXPECT_EQ(rows[2].caption, "c.dat.part");
  EXPECT_EQ(rows[2].size, 5u);
  // Only the shape is checked, as the files' times differ on every run: "YYYY-MM-DD HH:MM:SS" has
  // 19 characters.
  ASSERT_EQ(rows[0].time.size(), 19u);
  EXPECT_EQ(rows[0].time[4], '-');
  EXPECT_EQ(rows[0].time[10], ' ');
}

TEST(FileTimeText, LocalTimeFormat) {
  const char* saved = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer only tells whether TZ was set at all.
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "UTC-8", 1);
  ::tzset();
  // A POSIX TZ offset counts westwards, so UTC-8 lies eight hours ahead of UTC and second 0 reads
  // 08:00.
  EXPECT_EQ(LocalFileTimeText(0), "1970-01-01 08:00:00");
  // 951782400 is midnight UTC on the leap day. 3661 s add 1:01:01 and the zone adds 8 hours,
  // giving 09:01:01.
  EXPECT_EQ(LocalFileTimeText(951782400 + 3661), "2000-02-29 09:01:01");
  if (saved)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(Memo, HundredLinesAndNoExactDuplicate) {
  std::vector<std::string> memo;
  // 99 lines leave room for one more, so the refusal of "f5" is due to the duplicate and that of
  // "f100" to the full memo.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(AddMemoLine(memo, "f" + std::to_string(i)));
  EXPECT_FALSE(AddMemoLine(memo, "f5"));
  EXPECT_TRUE(AddMemoLine(memo, "F5"));  // exact comparison
  EXPECT_EQ(memo.size(), kMaxMemoLines);
  EXPECT_FALSE(AddMemoLine(memo, "f100"));
  EXPECT_EQ(memo.size(), kMaxMemoLines);
}

TEST(ListSort, ColumnsAndTheSharedFlippingDirection) {
  using Rows = std::vector<std::array<std::string, 3>>;
  const Rows rows = {{"b", "100", "2024-01-02 00:00:00"}, {"a", "20", "2024-01-03 00:00:00"},
                     {"C", "3", "2023-12-31 23:59:59"}};
  auto column = [](const Rows& r, int c) {
    std::vector<std::string> out;
    for (const auto& row : r) out.push_back(row[static_cast<std::size_t>(c)]);
    return out;
  };
  // Each sort flips this flag for the next one, whichever column that sorts: the four calls run
  // ascending, descending, ascending, descending.
  bool ascending = true;
  Rows r = rows;
  SortFileRows(r, 1, ascending);  // by number, not by text
  EXPECT_EQ(column(r, 1), (std::vector<std::string>{"3", "20", "100"}));
  EXPECT_FALSE(ascending);
  SortFileRows(r, 1, ascending);
  EXPECT_EQ(column(r, 1), (std::vector<std::string>{"100", "20", "3"}));
  EXPECT_TRUE(ascending);
  SortFileRows(r, 0, ascending);  // exact text: upper case first
  EXPECT_EQ(column(r, 0), (std::vector<std::string>{"C", "a", "b"}));
  SortFileRows(r, 2, ascending);  // the time text sorts by time, now descending
  EXPECT_EQ(column(r, 0), (std::vector<std::string>{"a", "b", "C"}));
  EXPECT_TRUE(ascending);
}

}  // namespace
}  // namespace zym
