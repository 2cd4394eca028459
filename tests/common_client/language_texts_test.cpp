/*
 * Tests the built-in language texts and the choice of language at start. InitLanguageTexts fills
 * LangStrs[0] to LangStrs[2] with English, simplified and traditional Chinese and leaves the
 * custom language LangStrs[3] alone; LangIndex picks the current one. Rows are reached by number
 * through LangTable and LangSingle, so table order and sizes matter as much as wording. Later
 * tests set locale variables to steer the system language, which decides whether some boxes show
 * English and gives the start language when there is no settings file or a saved custom language
 * lacks its language.ini.
 */
#include "common/client/language_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// The source holds its texts in UTF-8 while the tables hold GBK bytes, so expected Chinese texts
// are converted before comparing. A character that cannot be converted fails the test here and is
// not taken for a wrong row.
std::string Gbk(const char* utf8) {
  bool ok = false;
  std::string out = platform::Utf8ToAnsi(utf8, &ok);
  EXPECT_TRUE(ok) << utf8;
  return out;
}

// Numbers follow the record order, from File as 0 to Message as 13. An unknown name is reported as
// a failure and gives 0, so the caller still has a valid index.
int TableIndex(std::string_view name) {
  for (int t = 0; t < kLangTableCount; ++t) {
    if (name == LangTableNames[t]) return t;
  }
  ADD_FAILURE() << "no table " << name;
  return 0;
}

class LanguageTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The custom language has to be cleared here because InitLanguageTexts keeps whatever is in
    // it.
    for (auto& lang : LangStrs) lang = TLangStr{};
    InitLanguageTexts();
    LangIndex = 0;
  }
};

TEST_F(LanguageTexts, TablesHaveTheirSizesInRecordOrder) {
  const int rows[kLangTableCount] = {31, 1, 10, 13, 6, 13, 5, 4, 16, 8, 79, 56, 1001, 121};
  int total = 0;
  for (int t = 0; t < kLangTableCount; ++t) {
    EXPECT_EQ(LangTable(LangStrs[0], t).size(), static_cast<std::size_t>(rows[t])) << LangTableNames[t];
    total += rows[t];
  }
  // The table rows add up to 1364, and the 13 single texts bring that to 1377.
  EXPECT_EQ(total + kLangSingleCount, 1377);
  EXPECT_EQ(&LangTable(LangStrs[1], TableIndex("Label"))[0], &LangStrs[1].Label[0]);
  EXPECT_EQ(LangSingle(LangStrs[2], 12), &LangStrs[2].SoftName);
  // Tables are numbered 0 to 13 and singles 0 to 12, so these are the first numbers past the end;
  // they give an empty view and null.
  EXPECT_TRUE(LangTable(LangStrs[0], 14).empty());
  EXPECT_EQ(LangSingle(LangStrs[0], 13), nullptr);
}

// One row with its text in the three built-in languages, in UTF-8. A null text means that the
// language is not compared for this row.
struct QuotedRow {
  const char* table;  // table name, or "" for a single
  int row;            // row, or single number
  const char* english;
  const char* simplified;
  const char* traditional;
};

// The texts are compared whole, with their line breaks, blanks and the spelling of the English
// rows, so a change to one of these table texts needs the same change here.
const QuotedRow kQuotedRows[] = {
    {"File", 0, "&File", "文件(&F)", "文件(&F)"},
    {"File", 5, "&Close analysis file", "关闭分析模板文件(&C)", "關閉分析模板文件(&C)"},
    {"Help", 1, "&English", "英文(&E)", "英文(&E)"},
    {"Help", 2, "&Chinese Simplified", "中文简体(&C)", "中文簡體(&C)"},
    {"Help", 7, "&Chinese Traditional", "中文繁体(&C)", "中文繁體(&C)"},
    {"Setup", 4, "Request ZymServer\rEnd the current data file", "请求ZymServer\r结束当前数据文件",
     "請求ZymServer\r結束當前數據文件"},
    {"ShowTip", 30, "AutoScale all\ror double click mouse left at curve area",
     "所有曲线Y轴自动定标选择\r或 在曲线显示区双击鼠标左键", "所有曲線Y軸自動定標選擇\r或 在曲線顯示區雙擊鼠標左鍵"},
    {"Message", 0, "System information", "系统信息", "系統信息"},
    {"Message", 13, "The frequency is error !\r\rf2 should be more than f1.", "输入的频率范围错误！\r\rf2应该大于f1。",
     "輸入的頻率範圍錯誤！\r\rf2應該大於f1。"},
    {"Message", 74, "language.ini is not existing.\r\rLocal language is not configured!",
     "language.ini不存在。\r\r本地语言未配置！", "language.ini不存在。\r\r本地語言未配置！"},
    {"Label", 0, "SignalName", "信号名", "信號名"},
    {"Label", 9, "Signal name", "逻辑信号名称", "邏輯信號名稱"},
    {"Label", 19, "Defined logicals\r[ double click name to trend ]", "已经定义的逻辑信号\r[ 双击变量名添加到趋势图 ]",
     "已經定義的邏輯信號\r[ 雙擊變量名添加到趨勢圖 ]"},
    {"Label", 429, "Expression is error", "公式错误", "公式錯誤"},
    {"Label", 430,
     "Possible cause:illegal expression, the logical signal calls itself, the analytical is too "
     "long(>5000Bytes)! ",
     "可能原因:非法公式、逻辑信号重复调用自身、解析后的公式太长(>5000字节)!",
     "可能原因:非法公式、邏輯信號重覆調用自身、解析後的公式太長(>5000字節)!"},
    {"Label", 476, "English / Chinese(Simplified)", "英文 / 简体中文", "英文 / 簡體中文"},
    {"Label", 738, "Device tree", "设备树", "設備樹"},
    {"Label", 784, "Variable selected width fixed", "显示区变量选择宽度固定", "顯示區變量選擇寬度固定"},
    {"", 1, "Ok", "确定", "確定"},
    {"", 2, "&Set", "设置", "設置"},
    {"", 3, "&Send", "发送", "發送"},
    {"", 4, "&Open", "打开串口", "打開串口"},
    {"", 5, "C&lose", "关闭串口", "關閉串口"},
    {"", 6, "&Cancel", "取消", "取消"},
    {"", 7, "&Close", "关闭", "關閉"},
    {"", 8, "&Exit", "退出", "退出"},
    {"", 9, "About", "关于", "關於"},
    {"", 12, "ZymClient", "ZymClient", "ZymClient"},
    {"", 0, "ZymClient developers", "ZymClient 开发组", "ZymClient 開發組"},
    {"", 10, "Copyright (c) 2026 ZymClient developers", "版权所有 (c) 2026 ZymClient 开发组",
     "版權所有 (c) 2026 ZymClient 開發組"},
    {"", 11, "Process data acquisition and analysis for industrial plants", "工业现场过程数据采集与分析",
     "工業現場過程數據採集與分析"},
    // Rows worth a look in English only.
    {"Record", 2, "&Create \"c:\\zymOnlineData\\\"", nullptr, nullptr},
    {"Play", 1, "Go begin                      Home", nullptr, nullptr},
    {"Popu", 51, "Find &Previous from current position... Ctrl+P", nullptr, nullptr},
    {"Message", 9, " is not a digital meters config file!", nullptr, nullptr},
    {"Popu", 77, "Standard time view all area ", nullptr, nullptr},
    {"Popu", 78, "X-Y convert all area ", nullptr, nullptr},
    {"Message", 61,
     "Area curve is not fit,please modify according to Tesk report !\r\r    1 Length act    m\r    2 "
     "Thickness dev um\r    3 Width act     mm\r    4 Thickness set mm\r    5 Width set     mm\r\r    6 "
     "CoilId(String - Optional)\r    7 Alloy Code(String - Optional)",
     nullptr, nullptr},
    {"Label", 745, "Every                     ponits export 1 ponit", nullptr, nullptr},
    {"Label", 265,
     "Calibration method\xEF\xBC\x9A\r\n1 Set k and b of two channel to default value 1.0 and 0.0. \r\n2 "
     "Measure 21 group value for every channel, input to grid. \r\n3 The k and b will be caculated and "
     "filled into input field by pressing \"Fit\" button. \r\n4 The k and b will be set to AI module by "
     "pressing \"Set k and b\" button. ",
     nullptr, nullptr},
};

TEST_F(LanguageTexts, QuotedRowsHoldTheirTextsInAllThreeLanguages) {
  for (const QuotedRow& q : kQuotedRows) {
    const char* texts[3] = {q.english, q.simplified, q.traditional};
    for (int lang = 0; lang < 3; ++lang) {
      if (!texts[lang]) continue;
      // *q.table is the first character of the name. For the empty name of a single it is the
      // ending zero, so row is then taken as the number of a single.
      const std::string& actual = *q.table
                                      ? LangTable(LangStrs[lang], TableIndex(q.table))[q.row]
                                      : *LangSingle(LangStrs[lang], q.row);
      EXPECT_EQ(actual, Gbk(texts[lang])) << q.table << " " << q.row << " language " << lang;
    }
  }
}

TEST_F(LanguageTexts, EnglishRowsKeepBlanksBreaksAndTheFullWidthColon) {
  const TLangStr& en = LangStrs[0];
  // Counted without the C++ escapes: 8 characters for &Create and its blank, 2 quotes and 17 for
  // the path.
  EXPECT_EQ(en.Record[2].size(), 27u);
  EXPECT_TRUE(en.Record[2].ends_with("\\\""));
  EXPECT_TRUE(en.Label[47].starts_with("    Only"));
  EXPECT_NE(en.Label[745].find("Every" + std::string(21, ' ') + "ponits"), std::string::npos);
  EXPECT_NE(en.Label[265].find("method\xA3\xBA\r\n1 Set"), std::string::npos);  // GBK of the colon
  // Row 265 is the only built-in text with line feeds, in every language.
  for (int lang = 0; lang < 3; ++lang) {
    for (int t = 0; t < kLangTableCount; ++t) {
      const auto rows = LangTable(LangStrs[lang], t);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const bool isRow265 = t == TableIndex("Label") && r == 265;
        EXPECT_EQ(rows[r].find('\n') != std::string::npos, isRow265) << LangTableNames[t] << " " << r;
        if (isRow265) {
          // Equal positions mean that the first CR is directly followed by LF.
          EXPECT_EQ(rows[r].find("\r\n"), rows[r].find('\r'));
        }
      }
    }
  }
}

// The Label rows past 874 that carry a built-in text: the empty exports
// (875-876), what a damaged recording's box says is damaged and from when
// each channel has no data (877-880), the cut-off recording's box (881-884), the missing-signal notes
// (885-886), the exports' notes (887-890), the statistics grid's skipped pass
// (893-894), the cancelled load (895), the import notes (896-917), the
// re-import refused for its clocks (918), the configuration text's lines
// outside every section (919-920), the long-term merge's folder button
// (921-922), the save and recording notes (925-936), the configuration
// text's refused lines (937-941), the report, smoothing and meter-editor
// notes (945-947), the report templates' texts (948-969, 972-980), the help
// window's notices (970-971), the imports' refusals and names that fall
// together (981-984), gatherd's later texts (985-990), what a user who may
// not read the service's folders is told (991-994) and the step picture's
// unit of its times (999).
bool FilledLabelRow(std::size_t r) {
  // Both ends of a pair belong to the range. Left out between 875 and 1000 are 891-892, 923-924,
  // 942-944, 995-998 and 1000, and these rows must be empty in the built-in languages. A new text
  // in one of them needs its row added here, or the test below fails.
  constexpr std::pair<std::size_t, std::size_t> kFilled[] = {{875, 884}, {885, 886}, {887, 890},
                                                              {893, 922}, {925, 941}, {945, 947}, {948, 969},
                                                              {970, 971}, {972, 994}, {999, 999}};
  for (const auto& [first, last] : kFilled)
    if (r >= first && r <= last) return true;
  if (r == 893 || r == 894) return true;  // statistics not computed, and why
  return false;
}

TEST_F(LanguageTexts, OnlyTheRowsWithoutBuiltInTextAreEmpty) {
  for (int lang = 0; lang < 3; ++lang) {
    for (int t = 0; t < kLangTableCount; ++t) {
      const auto rows = LangTable(LangStrs[lang], t);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows past 874 hold built-in texts only where a row was given one.
        const bool none = (t == TableIndex("Label") && r >= 875 && !FilledLabelRow(r)) ||
                          (t == TableIndex("Message") && r == 30);
        // Fails in both directions, for an expected text that is missing and for a row that is
        // filled though not listed. Message row 30 is the one empty row outside Label.
        EXPECT_EQ(rows[r].empty(), none) << "language " << lang << " " << LangTableNames[t] << " " << r;
      }
    }
    for (int s = 0; s < kLangSingleCount; ++s) {
      EXPECT_FALSE(LangSingle(LangStrs[lang], s)->empty()) << LangSingleNames[s];
    }
  }
  EXPECT_EQ(LangStrs[0].Label[923], "");
  EXPECT_EQ(LangStrs[3].Message[30], "");
}

TEST_F(LanguageTexts, ChineseTextsAreValidGbk) {
  for (int lang = 1; lang <= 2; ++lang) {
    for (int t = 0; t < kLangTableCount; ++t) {
      for (const std::string& text : LangTable(LangStrs[lang], t)) {
        if (text.empty()) continue;
        const std::string utf8 = platform::AnsiToUtf8(text);
        EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << utf8;
        // Converting back has to give the same bytes, which also finds a sequence that decodes but
        // is not the form the converter writes.
        EXPECT_EQ(platform::Utf8ToAnsi(utf8), text) << utf8;
      }
    }
  }
}

// Menu texts carry the English accelerator letter as "(&X)" in both Chinese forms.
TEST_F(LanguageTexts, ChineseMenuTextsKeepTheAcceleratorLetter) {
  // Relies on the record order, in which Popu, number 10, is the last menu table; ShowTip, Label
  // and Message follow and are not checked.
  for (int t = 0; t <= TableIndex("Popu"); ++t) {
    const auto en = LangTable(LangStrs[0], t);
    for (std::size_t r = 0; r < en.size(); ++r) {
      const auto amp = en[r].find('&');
      if (amp == std::string::npos || amp + 1 >= en[r].size()) continue;
      // toupper is undefined for negative values other than EOF, and char may be signed, hence the
      // step through unsigned char. For "&Close analysis file" the letter is C and the mark is
      // (&C).
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(en[r][amp + 1])));
      const std::string mark = std::string("(&") + letter + ")";
      for (int lang = 1; lang <= 2; ++lang) {
        EXPECT_NE(LangTable(LangStrs[lang], t)[r].find(mark), std::string::npos)
            << LangTableNames[t] << " " << r << " language " << lang;
      }
    }
  }
}

TEST_F(LanguageTexts, InitNeverTouchesTheCustomLanguage) {
  EXPECT_EQ(LangStrs[3].File[0], "");
  EXPECT_EQ(LangStrs[3].SoftName, "");
  LangStrs[3].File[0] = "mine";
  LangStrs[3].Label[10] = "mine";
  LangStrs[3].About = "mine";
  InitLanguageTexts();
  EXPECT_EQ(LangStrs[3].File[0], "mine");
  EXPECT_EQ(LangStrs[3].Label[10], "mine");
  EXPECT_EQ(LangStrs[3].About, "mine");
  LangIndex = 3;
  // An empty custom row is returned as it is; CurrentLangStr does not fall back to English.
  EXPECT_EQ(CurrentLangStr().File[1], "");
  LangIndex = 1;
  EXPECT_EQ(&CurrentLangStr(), &LangStrs[1]);
}

TEST(CharsetNamesTest, NineteenInDialogOrder) {
  ASSERT_EQ(CharsetNames.size(), 19u);
  EXPECT_STREQ(CharsetNames[0], "ANSI_CHARSET");
  EXPECT_STREQ(CharsetNames[7], "GB2312_CHARSET");
  EXPECT_STREQ(CharsetNames[8], "CHINESEBIG5_CHARSET");
  EXPECT_STREQ(CharsetNames[18], "OEM_CHARSET");
}

// Sets the locale variables for one test and puts them back afterwards.
class SystemLanguage : public LanguageTexts {
 protected:
  void SetUp() override {
    LanguageTexts::SetUp();
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied because the pointer from getenv may become invalid once the
      // environment changes. nullopt keeps an unset variable apart from one set to an empty text,
      // so TearDown can restore either.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // saved_ was filled in the order of kNames, so the same index fits both. The 1 makes setenv
    // replace a value that the test has set.
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(SystemLanguage, LocaleGivesTheWindowsLanguageIdentifier) {
  // The part after the dot or @ makes no difference in these cases. Chinese without a region
  // counts as 2052, and names that are not Chinese give 1033, even the German one, as do C and an
  // empty name.
  const std::pair<const char*, int> cases[] = {
      {"zh_CN.UTF-8", 2052}, {"zh_CN.GBK", 2052}, {"zh", 2052},  {"zh_TW.UTF-8", 1028}, {"zh_HK", 3076},
      {"zh_SG.GB2312", 4100}, {"en_US.UTF-8", 1033}, {"de_DE@euro", 1033}, {"C", 1033}, {"", 1033}};
  for (const auto& [locale, id] : cases) EXPECT_EQ(LangIdFromLocaleName(locale), id) << locale;

  EXPECT_EQ(GetSystemDefaultLangID(), 1033);
  setenv("LANG", "zh_TW.UTF-8", 1);
  EXPECT_EQ(GetSystemDefaultLangID(), 1028);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);  // LC_ALL wins over LANG
  EXPECT_EQ(GetSystemDefaultLangID(), 2052);
}

TEST_F(SystemLanguage, SystemRuleBoxesShowEnglishUnlessTheSystemIsSimplifiedChinese) {
  // Traditional is chosen here to tell the rule apart from the system language: with a zh_CN
  // system the boxes show LangStrs[LangIndex], so traditional and not simplified. With zh_TW they
  // are English although that language is built in.
  LangIndex = 2;
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_EQ(&SystemRuleLangStr(), &LangStrs[0]);
  EXPECT_EQ(SystemRuleLangStr().Message[0], "System information");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(&SystemRuleLangStr(), &LangStrs[2]);
  EXPECT_EQ(IifStr(GetSystemDefaultLangID() == 2052, LangStrs[LangIndex].Message[1], LangStrs[0].Message[1]),
            LangStrs[2].Message[1]);
  EXPECT_EQ(IifStr(false, "a", "b"), "b");
}

// The texts of the import messages for short inputs, in the three built-in
// languages; the boxes take them by the system rule.
TEST_F(SystemLanguage, ShortInputTextsInEveryLanguageAndByTheSystemRule) {
  struct Case {
    int row;
    const char* english;
    const char* simplified;
    const char* traditional;
  };
  const Case cases[] = {
      {786, "The file is empty or cannot be read!", "文件为空或无法读取！", "檔案為空或無法讀取！"},
      {787, "A header line and at least two rows of time and values are needed!", "需要一行标题和至少两行时间与数值！",
       "需要一行標題和至少兩行時間與數值！"},
      {788, "The 11 header lines of a curve export are missing!", "缺少曲线导出文件的11行文件头！",
       "缺少曲線導出檔案的11行檔頭！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(LangStrs[0].Label[c.row], c.english);
    EXPECT_EQ(LangStrs[1].Label[c.row], Gbk(c.simplified));
    EXPECT_EQ(LangStrs[2].Label[c.row], Gbk(c.traditional));
    // The index stays 1 for both checks and just the locale changes, so the difference comes from
    // the system rule, which follows the variables as they are at the call.
    LangIndex = 1;
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(SystemRuleLangStr().Label[c.row], c.english);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(SystemRuleLangStr().Label[c.row], Gbk(c.simplified));
    LangIndex = 0;
  }
}

TEST(StartLanguageTest, SettingsThenSystemRule) {
  struct Case {
    bool settingsFound;
    std::optional<int> saved;
    bool iniExists;
    uint16_t system;
    int expected;
  };
  // StartLanguage gets these inputs as arguments, so the cases need neither files nor locale
  // variables. By the system rule 2052 gives 1, 1028 gives 2 and 1033 gives 0.
  const Case cases[] = {
      {false, std::nullopt, false, 2052, 1},  // no settings file: the system rule
      {false, std::nullopt, false, 1028, 2},
      {false, std::nullopt, true, 1033, 0},
      {false, 2, false, 1033, 0},             // a value without a file does not count
      {true, std::nullopt, false, 2052, 0},   // file without the key keeps 0
      {true, 2, false, 2052, 2},
      {true, 1, false, 1033, 1},
      {true, 4, false, 2052, 0},              // out of range becomes 0
      {true, -1, false, 1028, 0},
      {true, 3, true, 2052, 3},
      {true, 3, false, 2052, 1},              // 3 without language.ini: the system rule
      {true, 3, false, 1028, 2},
      {true, 3, false, 1033, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartLanguage(c.settingsFound, c.saved, c.iniExists, c.system), c.expected)
        << c.settingsFound << " " << c.saved.value_or(-99) << " " << c.iniExists << " " << c.system;
  }
}

TEST_F(SystemLanguage, SavedCustomLanguageReadsLanguageIniOfTheCurrentDirectory) {
  const auto oldCwd = std::filesystem::current_path();
  const auto dir = zym::testing_support::MakeTempDir("zym_start_lang_");
  std::filesystem::current_path(dir);
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  ClientSettingsFound = true;
  SavedLanguage = 3;

  ApplyStartLanguage();  // no language.ini: traditional by the system rule
  EXPECT_EQ(LangIndex, 2);

  std::string ini;
  // One key in each table section is enough for the reader to accept the file. Row 0 then comes
  // from it and row 1 falls back to English, as the Label checks below show.
  for (const char* section : LangTableNames) ini += std::string("[") + section + "]\r\n0=_Mine\r\n";
  std::ofstream(dir / "language.ini", std::ios::binary) << ini;
  ApplyStartLanguage();
  EXPECT_EQ(LangIndex, 3);
  EXPECT_EQ(LangStrs[3].Label[0], "Mine");
  EXPECT_EQ(LangStrs[3].Label[1], "Average");

  // The fixture restores just the locale variables afterwards, so these globals and the current
  // directory have to be put back here. The directory is left before it is deleted.
  ClientSettingsFound = false;
  SavedLanguage.reset();
  std::filesystem::current_path(oldCwd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zym
