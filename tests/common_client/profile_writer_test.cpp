#include "common/client/profile_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/client/private_profile.h"
#include "platform/atomic_file.h"
#include "support/utf16_text.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string Edit(const std::string& before, std::string_view section, std::string_view key, std::string_view value) {
  ProfileWriter w(before);
  EXPECT_TRUE(w.Set(section, key, value));
  return w.Text();
}

// UTF-16 LE bytes with their mark, as an editor's "Unicode" saves a file.
std::string Utf16LittleEndian(std::u16string_view text) { return testing_support::Utf16Bytes(text); }

// A file saved by an editor with a byte-order mark is edited as the reader
// reads it: the settings set read back beside the file's own, and the file
// is written in the code page of stored texts, without the mark.
TEST(ProfileWriter, AFileWithAByteOrderMarkIsWrittenAsItIsRead) {
  const std::string gbk = "\xD3\xEF\xD1\xD4";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF[System]\r\nName=\xE8\xAF\xAD\xE8\xA8\x80\r\nCharset=134\r\n"},
      {"UTF-16 LE", Utf16LittleEndian(u"[System]\r\nName=\u8BED\u8A00\r\nCharset=134\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileWriter w(c.bytes);
    ASSERT_TRUE(w.Set("System", "Currentlang", "1"));
    ASSERT_TRUE(w.Set("Stat", "GridHeight", "230"));
    const std::string out = w.Text();
    EXPECT_EQ(out, "[System]\r\nName=" + gbk + "\r\nCharset=134\r\nCurrentlang=1\r\n[Stat]\r\nGridHeight=230\r\n");
    const PrivateProfile read(out);
    EXPECT_EQ(read.Find("System", "Name"), gbk);
    EXPECT_EQ(read.Find("System", "Charset"), "134");
    EXPECT_EQ(read.Find("System", "Currentlang"), "1");
    EXPECT_EQ(read.Find("Stat", "GridHeight"), "230");
  }
}

// A value replaces the first line of its key in its section, names matched
// regardless of case; a new key ends its section, a new section the file;
// everything else in the file stays as it was.
TEST(ProfileWriter, ReplacesInPlaceAndAppendsWhatIsNew) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  const Case cases[] = {
      {"empty file gets the section", "", "A", "k", "1", "[A]\r\nk=1\r\n"},
      {"value replaced in place, names matched regardless of case",
       "[SignalTree]\r\nWidth=330\r\nOther=1\r\n", "signaltree", "WIDTH", "900",
       "[SignalTree]\r\nWidth=900\r\nOther=1\r\n"},
      {"indentation and blanks before '=' stay", "[A]\r\n  k  = old\r\n", "A", "K", "new", "[A]\r\n  k  =new\r\n"},
      {"first occurrence wins", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
      {"new key at the end of its section, before the blank line",
       "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
      {"new section at the end, last line closed first", "; note\r\n[A]\r\nx=1", "B", "k", "v",
       "; note\r\n[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"comment that looks like the key is left alone", "[A]\r\n;k=1\r\n", "A", "k", "2", "[A]\r\n;k=1\r\nk=2\r\n"},
      {"key of the wrong section is left alone", "[B]\r\nk=1\r\n[A]\r\n", "A", "k", "2",
       "[B]\r\nk=1\r\n[A]\r\nk=2\r\n"},
      {"a section named twice: the first gets the key", "[A]\r\nx=1\r\n[B]\r\n[a]\r\nk=1\r\n", "A", "k", "2",
       "[A]\r\nx=1\r\nk=2\r\n[B]\r\n[a]\r\nk=1\r\n"},
      {"foreign line ends stay", "[A]\nx=1\nk=0\n", "A", "k", "5", "[A]\nx=1\nk=5\n"},
      {"line breaks in a value become blanks", "", "A", "k", "a\r\nb", "[A]\r\nk=a  b\r\n"},
      {"bytes above 127 untouched", "[A]\r\n\xb2\xe2=\xca\xd4\r\n", "A", "\xb2\xe2", "\xd6\xd0",
       "[A]\r\n\xb2\xe2=\xd6\xd0\r\n"},
  };
  for (const Case& c : cases) {
    const std::string after = Edit(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << c.what;
    // Whatever it wrote, the reader finds.
    const auto read = PrivateProfile(after).Find(c.section, c.key);
    ASSERT_TRUE(read.has_value()) << c.what;
  }
}

TEST(ProfileWriter, SectionNamesMayEndAtTheLastBracket) {
  ProfileWriter first("[x[1]]\r\na=1\r\n");
  first.Set("x[1]", "a", "2");  // "x[1" is the name the Windows rule reads
  EXPECT_EQ(first.Text(), "[x[1]]\r\na=1\r\n[x[1]]\r\na=2\r\n");
  ProfileWriter last("[x[1]]\r\na=1\r\n");
  last.SetSectionEndsAtLastBracket(true);
  EXPECT_TRUE(last.HasSection("X[1]"));
  EXPECT_FALSE(last.HasSection("x[1"));
  last.Set("x[1]", "a", "2");
  last.AppendBlankLine();
  last.Set("y", "b", "3");
  EXPECT_EQ(last.Text(), "[x[1]]\r\na=2\r\n\r\n[y]\r\nb=3\r\n");
}

TEST(ProfileWriter, EmptyLineAfterANewKeyStaysWithItInTheBatch) {
  ProfileWriter w("[S]\r\nold=1\r\n");
  EXPECT_TRUE(w.Set("S", "old", "2", true));   // held by the file: only replaced
  EXPECT_TRUE(w.Set("S", "new", "3", true));   // new: an empty line follows
  EXPECT_TRUE(w.Set("S", "later", "4"));       // goes after that empty line
  EXPECT_TRUE(w.Set("T", "k", "5", true));     // a new section too
  EXPECT_EQ(w.Text(), "[S]\r\nold=2\r\nnew=3\r\n\r\nlater=4\r\n[T]\r\nk=5\r\n\r\n");
  EXPECT_TRUE(w.HasKey("s", "NEW"));
  EXPECT_FALSE(w.HasKey("T", "new"));
  // Read again, the line is an ordinary blank one: a key added then goes before it.
  ProfileWriter again(w.Text());
  EXPECT_TRUE(again.Set("T", "m", "6"));
  EXPECT_EQ(again.Text(), "[S]\r\nold=2\r\nnew=3\r\n\r\nlater=4\r\n[T]\r\nk=5\r\nm=6\r\n\r\n");
  EXPECT_EQ(PrivateProfile(again.Text()).Find("S", "later"), "4");
}

// Many sections are written in one batch (a layout has one per object), so
// sections are found by an index; lines inserted, deleted or reading as a
// section line must leave every later lookup where a scan would land.
TEST(ProfileWriter, SectionsAreFoundAfterLinesMove) {
  ProfileWriter w("[A]\r\na=1\r\n[B]\r\nb=1\r\n[a]\r\nx=1\r\n");
  EXPECT_TRUE(w.HasKey("A", "x"));  // a section named twice joins
  EXPECT_TRUE(w.Set("A", "c", "2"));  // inserted before [B] and [a]
  EXPECT_TRUE(w.Set("B", "d", "3"));
  EXPECT_TRUE(w.Set("a", "x", "4"));  // set in the first section of the name
  EXPECT_TRUE(w.Delete("A", "a"));
  EXPECT_TRUE(w.Set("B", "e", "5"));
  EXPECT_TRUE(w.Set("C", "[D]", "6"));  // reads as a section line of its own
  EXPECT_TRUE(w.Set("D", "f", "7"));
  EXPECT_TRUE(w.HasSection("d"));
  EXPECT_FALSE(w.HasKey("B", "c"));
  EXPECT_EQ(w.Text(),
            "[A]\r\nc=2\r\nx=4\r\n[B]\r\nb=1\r\nd=3\r\ne=5\r\n[a]\r\nx=1\r\n[C]\r\n[D]=6\r\nf=7\r\n");
}

TEST(ProfileWriter, RefusesEmptyNames) {
  ProfileWriter w;
  EXPECT_FALSE(w.Set("", "k", "v"));
  EXPECT_FALSE(w.Set("A", " ", "v"));
  EXPECT_EQ(w.Text(), "");
}

TEST(ProfileWriter, DeletesEveryLineOfAKey) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  };
  const Case cases[] = {
      {"the key goes, its neighbours stay", "[Fit]\r\no0=,1\r\no1=,2\r\n\r\n[B]\r\no0=,3\r\n", "fit", "O0",
       "[Fit]\r\no1=,2\r\n\r\n[B]\r\no0=,3\r\n"},
      {"a key written twice, and in a section named twice", "[A]\r\nk=1\r\nk=2\r\n[B]\r\nk=0\r\n[a]\r\n k =3\r\n",
       "A", "k", "[A]\r\n[B]\r\nk=0\r\n[a]\r\n"},
      {"comments and keys before any section stay", "k=1\r\n[A]\r\n;k=2\r\nk=3", "A", "k", "k=1\r\n[A]\r\n;k=2\r\n"},
      {"a missing key changes nothing", "[A]\r\nx=1\r\n", "A", "k", "[A]\r\nx=1\r\n"},
  };
  for (const Case& c : cases) {
    ProfileWriter w(c.before);
    EXPECT_TRUE(w.Delete(c.section, c.key)) << c.what;
    EXPECT_EQ(w.Text(), c.after) << c.what;
    EXPECT_FALSE(PrivateProfile(w.Text()).Find(c.section, c.key).has_value()) << c.what;
  }
  ProfileWriter w("[A]\r\nk=1\r\n");
  EXPECT_FALSE(w.Delete("", "k"));
  EXPECT_FALSE(w.Delete("A", ""));
}

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-profile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    platform::FailAtomicWriteAt(0);
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ProfileFileTest, BatchCreatesAMissingFileAndKeepsOthers) {
  const fs::path ini = dir_ / "x.ini";
  ProfileWriter w;
  ASSERT_TRUE(w.Load(ini));
  w.Set("A", "k", "1");
  w.Set("B", "k", "2");
  ASSERT_TRUE(w.Save(ini));
  EXPECT_EQ(ReadAll(ini), "[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
  ASSERT_TRUE(WriteProfileString(ini, "a", "K", "3"));
  EXPECT_EQ(ReadAll(ini), "[A]\r\nk=3\r\n[B]\r\nk=2\r\n");
}

TEST_F(ProfileFileTest, FailedWriteLeavesTheOldFileWhole) {
  const fs::path ini = dir_ / "x.ini";
  WriteAll(ini, "[A]\r\nk=1\r\n");
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(WriteProfileString(ini, "A", "k", "2"));
  EXPECT_EQ(ReadAll(ini), "[A]\r\nk=1\r\n");
}

TEST_F(ProfileFileTest, DeleteKeyRewritesTheFileOrLeavesIt) {
  const fs::path ini = dir_ / "x.ini";
  WriteAll(ini, "[Fit]\r\nc1=,1\r\nc2=,2\r\n");
  ASSERT_TRUE(DeleteProfileKey(ini, "Fit", "c1"));
  EXPECT_EQ(ReadAll(ini), "[Fit]\r\nc2=,2\r\n");
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(DeleteProfileKey(ini, "Fit", "c2"));
  EXPECT_EQ(ReadAll(ini), "[Fit]\r\nc2=,2\r\n");
}

TEST_F(ProfileFileTest, UnreadableFileIsNotOverwritten) {
  // A folder where the file should be cannot be read as a file.
  const fs::path ini = dir_ / "x.ini";
  fs::create_directory(ini);
  ProfileWriter w;
  EXPECT_FALSE(w.Load(ini));
  EXPECT_FALSE(WriteProfileString(ini, "A", "k", "2"));
  EXPECT_TRUE(fs::is_directory(ini));
}

}  // namespace
}  // namespace zym
