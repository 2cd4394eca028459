// The command map's table: names, parents, twins and the open list refer to
// rows that exist, and its texts come from the language tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/shell/command_map.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

TEST(CommandMap, NamesParentsTwinsAndTheOpenListAreConsistent) {
  std::set<std::string> names, menus{"MainMenu1", "ToolBar1", ""}, pictures;
  for (const CommandRow& row : CommandMap()) {
    const std::string name = row.name;
    if (row.kind == CommandKind::Separator || row.kind == CommandKind::RowBreak) {
      EXPECT_TRUE(name.empty());
      continue;
    }
    EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    // A parent is built before its children.
    EXPECT_TRUE(menus.count(row.parent)) << name << " in " << row.parent;
    if (row.kind == CommandKind::Menu) menus.insert(name);
    if (row.kind == CommandKind::Button) {
      EXPECT_EQ(std::string(row.parent), "ToolBar1") << name;
      EXPECT_GE(row.picture, 0) << name;
      EXPECT_LT(row.picture, kPictureCount) << name;
      EXPECT_TRUE(pictures.insert(std::to_string(row.picture)).second) << "picture shared: " << name;
      if (*row.twin) {
        const CommandRow* item = FindCommandRow(row.twin);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->kind, CommandKind::Item) << name;
        EXPECT_EQ(std::string(item->twin), name) << "the item names its button";
      }
    }
    // A fixed text needs its English words.
    if (row.text.table == TextTable::None && row.kind != CommandKind::Menu) {
      EXPECT_TRUE(*row.english) << name;
    }
  }
  // The items the window looks up itself.
  for (const char* name : {"F1", "Analysis1", "SelectZymServer1", "Plugins1", "PopupMenu1", "PopupMenu2", "PopupMenu3",
                           "Stopplay1", "ToolButton1", "RestominconnTB1", "Fastfouriorsetup1", "AboutZymClient1"})
    EXPECT_NE(FindCommandRow(name), nullptr) << name;
  for (const OpenCommand& open : CommandsConnectedElsewhere()) {
    const CommandRow* row = FindCommandRow(open.name);
    ASSERT_NE(row, nullptr) << open.name;
    EXPECT_EQ(row->flags & kNoHandler, 0) << open.name;
  }
  EXPECT_EQ(FindCommandRow(""), nullptr);
}

TEST(CommandMap, TextsComeFromTheTablesWithDotsWhereMarked) {
  TLangStr lang;
  lang.Play[4] = "Stop/Play";
  lang.Label[1000] = "last";
  *LangSingle(lang, 12) = "ZymClient";
  struct Case {
    CommandText ref;
    std::string want;
  };
  const Case cases[] = {
      {{TextTable::Play, 4, false}, "Stop/Play"},
      {{TextTable::Play, 4, true}, "Stop/Play..."},
      {{TextTable::Label, 1000, false}, "last"},
      {{TextTable::Label, 1001, false}, ""},  // beyond the table
      {{TextTable::Label, -1, false}, ""},
      {{TextTable::Play, 5, true}, ""},  // empty entry: no lone dots
      {{TextTable::Single, 12, false}, "ZymClient"},
      {{TextTable::Single, 13, false}, ""},
      {{TextTable::None, 0, false}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandTextOf(lang, c.ref), c.want) << int(c.ref.table) << " " << c.ref.index;
  // The English tables fill every row of the map that names a table entry.
  InitLanguageTexts();
  for (const CommandRow& row : CommandMap())
    if (row.text.table != TextTable::None && !(row.flags & kComposed)) {
      EXPECT_FALSE(CommandTextOf(LangStrs[0], row.text).empty()) << row.name;
    }
}

}  // namespace
}  // namespace zym
