// What other programs hand the main window, decoded without a window: the
// copy-data command texts, the plug-in list, the watchdog's box texts, the
// key tables and the snapshot jobs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/shell/command_interfaces.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Feeds text and file decoders with tables of inputs and compares their plain return values. Cases
// that need just text stand alone; those that look at a directory use this fixture, which makes a
// fresh temporary folder for a test and removes it afterwards. The folder path ends in a slash
// because tests join file names to it as strings. Job handling is checked step by step: finding
// the file, taking its text, splitting it into entries and ordering the pictures.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::MakeTempDir("zym-cmdif-").string() + "/"; }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text = "x") { std::ofstream(dir_ + name, std::ios::binary) << text; }
  std::string dir_;
};

TEST(CopyDataCommands, CommandAndArgumentFromTheText) {
  struct Case {
    std::string text;
    int32_t command;
    const char* argument;
  };
  // The argument is the text between the first and second comma, with blanks trimmed. An
  // unreadable command counts as 0 but keeps its argument. The last row passes its length of 14,
  // since a string built without one would already end at the zero.
  const Case cases[] = {
      {"0", 0, ""},
      {"1,a.dat", 1, "a.dat"},
      {"1,a.dat,b.dat", 1, "a.dat"},  // one file per command
      {"2,1", 2, "1"},
      {"2, 0 ", 2, "0"},
      {"2,", 2, ""},
      {"5,/t/x.zym", 5, "/t/x.zym"},
      {"abc", 0, ""},  // unreadable: command 0
      {"abc,1", 0, "1"},
      {"100,7", 100, "7"},
      {"3", 3, ""},  // no comma: all command
      {" 4 ", 4, ""},
      {"", 0, ""},
      {std::string("1,a.dat\0,b.dat", 14), 1, "a.dat"},  // the text ends at its first zero
  };
  for (const Case& c : cases) {
    const CopyDataCommand got = ParseCopyDataCommand(c.text);
    EXPECT_EQ(got.command, c.command) << c.text;
    EXPECT_EQ(got.argument, c.argument) << c.text;
  }
}

TEST(Plugins, NamesAndCaptions) {
  struct Case {
    const char* name;
    bool plugin;
    const char* caption;
  };
  // Prefix and extension match in either letter case. The caption loses a lower-case ".exe"
  // wherever it stands, so "Plug.exe.exe" becomes "Plug" while "plugB.EXE" stays whole.
  const Case cases[] = {
      {"PLUGa.exe", true, "PLUGa"},
      {"plugB.EXE", true, "plugB.EXE"},  // only ".exe" in lower case leaves the caption
      {"Plug.exe.exe", true, "Plug"},
      {"xPLUG.exe", false, ""},
      {"PLUG", false, ""},
      {"PLUGa.exe.txt", false, ""},
      {"PLU.exe", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPluginName(c.name, ".exe"), c.plugin) << c.name;
    if (c.plugin) {
      EXPECT_EQ(PluginCaption(c.name), c.caption) << c.name;
    }
  }
}

TEST_F(Folder, PluginListTakesFilesNotFolders) {
  Write("PLUGa.exe");
  Write("plugB.EXE");
  Write("xPLUG.exe");
  Write("notes.txt");
  // Its name alone would qualify, so leaving it out shows that the entry type is checked as well.
  fs::create_directory(dir_ + "PLUGdir.exe");
  std::vector<std::string> captions;
  for (const PluginEntry& e : ListPlugins(dir_, ".exe")) {
    captions.push_back(e.caption);
    EXPECT_EQ(e.path, dir_ + (e.caption == "PLUGa" ? "PLUGa.exe" : "plugB.EXE"));
  }
  // The order of directory entries is not fixed, so the captions are sorted before they are
  // compared.
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(captions, (std::vector<std::string>{"PLUGa", "plugB.EXE"}));
  EXPECT_TRUE(ListPlugins(dir_ + "missing/", ".exe").empty());
}

TEST(Watchdog, BoxTexts) {
  struct Case {
    const char* title;
    const char* text;
    BoxVerdict verdict;
  };
  // The title must equal the program name apart from letter case. A memory error needs the later
  // "of address" besides its opening words, and the pointer message must match up to its full
  // stop.
  const Case cases[] = {
      {"ZymClient", "Access violation at address 0040 in module 'x'. Read of address 00", BoxVerdict::MemoryError},
      {"zymclient", "ACCESS VIOLATION AT ADDRESS 1 IN MODULE 2 OF ADDRESS 3", BoxVerdict::MemoryError},
      {"ZymClient", "Access violation at address 0040 in module 'x'.", BoxVerdict::Leave},  // no "of address"
      {"Other", "Access violation at address 0040 in module 'x'. Read of address 00", BoxVerdict::Leave},
      {"ZymClient", "Invalid pointer operation.", BoxVerdict::InvalidPointer},
      {"ZymClient", "Invalid pointer operation", BoxVerdict::Leave},
      {"Other", "Invalid pointer operation.", BoxVerdict::Leave},
      {"", "Invalid pointer operation.", BoxVerdict::Leave},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyBoxText(c.title, "ZymClient", c.text), c.verdict) << c.title << ": " << c.text;
  // Both titles are empty and therefore equal, yet the box is left alone: an empty name does not
  // count as a match.
  EXPECT_EQ(ClassifyBoxText("", "", "Invalid pointer operation."), BoxVerdict::Leave);
  // The flags appear as 1 or 0 in the order of the arguments.
  EXPECT_EQ(MemoryErrorLogText(true, false, true, false),
            "memory error!OnLineStatus=1,x1x2Show=0,dynamicStatEnable=1,dynamicStatGridRefreshEnable=0.");
}

TEST(KeySender, NamedKeysIgnoreLetterCase) {
  struct Case {
    const char* name;
    std::optional<int> vk;
  };
  // Function keys count up from 112, so key n has code 111 + n, and F16 gives 127. F17, F0 and the
  // padded F01 have no code. FK_Shift has none either, because it is handled as a SpecialKey, as
  // checked below.
  const Case cases[] = {
      {"fk_enter", 13}, {"FK_ENTER", 13}, {"FK_BkSp", 8},   {"FK_DELETE", 46}, {"FK_F1", 112},  {"fk_f9", 120},
      {"FK_F10", 121},  {"FK_F16", 127},  {"FK_F17", {}},   {"FK_F0", {}},     {"FK_F01", {}},  {"FK_PGUP", 33},
      {"FK_Shift", {}}, {"Enter", {}},    {"FK_", {}},      {"FK_F", {}},      {"FK_SCROLLLOCK", 145},
  };
  for (const Case& c : cases) EXPECT_EQ(NamedVirtualKey(c.name), c.vk) << c.name;
  EXPECT_EQ(SpecialKeyOf("fk_shift"), SpecialKey::Shift);
  EXPECT_EQ(SpecialKeyOf("FK_CapsLock"), SpecialKey::CapsLock);
  EXPECT_EQ(SpecialKeyOf("FK_ClearText"), SpecialKey::ClearText);
  EXPECT_EQ(SpecialKeyOf("FK_ENTER"), SpecialKey::None);
  // The extended keys are 33 to 40, 45 and 46; the second list tests the codes right beside those
  // ranges.
  for (int vk : {33, 34, 35, 36, 37, 38, 39, 40, 45, 46}) EXPECT_TRUE(IsExtendedKey(vk)) << vk;
  for (int vk : {13, 32, 41, 44, 47}) EXPECT_FALSE(IsExtendedKey(vk)) << vk;
}

TEST(KeySender, UsLayoutCharacters) {
  struct Case {
    char c;
    int vk;
    bool shift;
  };
  // Letters and digits use the code of the upper-case character. A shifted sign takes the code of
  // the key it sits on, so '&' is the 7 key with shift.
  const Case cases[] = {{'a', 'A', false}, {'A', 'A', true}, {'7', '7', false}, {'&', '7', true}, {')', '0', true},
                        {' ', 32, false},  {'\r', 13, false}, {';', 186, false}, {':', 186, true}, {'"', 222, true},
                        {'|', 220, true},  {'~', 192, true}};
  for (const Case& c : cases) {
    const auto k = UsLayoutKey(c.c);
    ASSERT_TRUE(k) << c.c;
    EXPECT_EQ(k->virtualKey, c.vk) << c.c;
    EXPECT_EQ(k->shift, c.shift) << c.c;
  }
  // A line feed has no key, although a carriage return has. The codes are printed as numbers
  // because these characters are not readable in a message.
  for (char c : {'\0', '\x01', '\n', static_cast<char>(0xE4), '\x7F'}) EXPECT_FALSE(UsLayoutKey(c)) << int(c);
}

TEST(SnapshotJobs, EntriesAndPictureNames) {
  // Empty lines and a line with a control character are dropped. A line of blanks stays, and so
  // does the last line without a line end.
  EXPECT_EQ(JobEntries("a\r\n\nb\n  \nc\x01x\nlast"), (std::vector<std::string>{"a", "b", "  ", "last"}));
  EXPECT_TRUE(JobEntries("").empty());
  // The length of 5 keeps the embedded zero, and the whole line that holds it is dropped.
  EXPECT_EQ(JobEntries(std::string("x\0y\nz", 5)), (std::vector<std::string>{"z"}));
  // A lower-case ".zym" is removed wherever it occurs, even in the middle of a name; "B.ZYM" keeps
  // its ending.
  EXPECT_EQ(TemplatePictureName("/p/Time/a.zym.zym"), "a");
  EXPECT_EQ(TemplatePictureName("/p/Time/B.ZYM"), "B.ZYM");
  EXPECT_EQ(TemplatePictureName("x.zymy.zym"), "xy");
}

TEST_F(Folder, JobFileIsARegularOwnFileWithinTheLimit) {
  EXPECT_FALSE(FindJobFile(dir_));
  fs::create_directory(dir_ + "dir.tesk");
  fs::create_symlink("/etc/hostname", dir_ + "link.tesk");
  // One byte over the limit, with a matching extension, so size is the reason it is refused.
  Write("big.tesk", std::string(kMaxJobFileSize + 1, 'a'));
  Write("other.txt");
  EXPECT_FALSE(FindJobFile(dir_));
  // The extension matches in upper case too. The folder, link and oversized file are still
  // present, so this also shows that they are passed over.
  Write("JOB.TESK", "e1\r\ne2\n");
  const auto job = FindJobFile(dir_);
  ASSERT_TRUE(job);
  EXPECT_EQ(*job, dir_ + "JOB.TESK");
  const auto text = TakeJobFile(*job);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "e1\r\ne2\n");
  EXPECT_FALSE(fs::exists(*job));  // consumed
  // Taking a file applies the link and size checks again by itself, without relying on FindJobFile
  // having chosen the path.
  EXPECT_FALSE(TakeJobFile(dir_ + "link.tesk"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "link.tesk"));  // not ours to delete
  EXPECT_FALSE(TakeJobFile(dir_ + "big.tesk"));
}

TEST_F(Folder, SnapshotPlanTimeFirstThenLen) {
  Write("E.dat");
  Write("E.Len.dat");
  Write("F.Len.dat");  // no F.dat: only its "Len" pictures
  const std::string e = dir_ + "E", f = dir_ + "F", g = dir_ + "G";
  // E has both data files, F just the "Len" one and G neither. Two time templates and one "Len"
  // template therefore give 2 + 1 + 1 + 0 = 4 steps, with the pictures of one data name kept
  // together.
  const auto steps = PlanSnapshotJob({e, f, g}, {"/t/T1.zym", "/t/T2.zym"}, {"/l/L1.zym"});
  std::vector<std::string> pictures;
  for (const SnapshotStep& s : steps) pictures.push_back(s.picture);
  EXPECT_EQ(pictures, (std::vector<std::string>{e + ".T1.jpg", e + ".T2.jpg", e + ".Len.L1.jpg", f + ".Len.L1.jpg"}));
  EXPECT_EQ(steps[0].dataFile, e + ".dat");
  EXPECT_EQ(steps[1].templatePath, "/t/T2.zym");
  EXPECT_EQ(steps[2].dataFile, e + ".Len.dat");
  EXPECT_TRUE(steps[3].len);
}

}  // namespace
}  // namespace zym
