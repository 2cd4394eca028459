// The main window's command map as data: every menu, menu item, tool button
// and separator of the main menu, the toolbar and the three popup menus, in
// order, with the language-table text each one shows, its picture and the
// item whose action a tool button shares. The window builds its menus from
// it, the language switch relabels from it, and the tests walk it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/client/language_texts.h"

namespace zym {

// The language tables in record order, then the singles.
enum class TextTable : uint8_t {
  File, Analysis, Play, View, Record, Control, GraphMode, Zoom, Setup, Help, Popu, ShowTip, Label, Message,
  Single,
  None,  // a fixed text (`english`) that the language switch leaves alone
};

struct CommandText {
  TextTable table = TextTable::None;
  int16_t index = 0;
  bool dots = false;  // "..." appended
};

enum class CommandKind : uint8_t {
  Menu,       // a menu of the main menu bar, a popup menu or a submenu
  Item,       // a menu item
  Button,     // a tool button
  Separator,  // in a menu or the toolbar
  RowBreak,   // the toolbar's second row starts here
};

enum CommandFlags : uint8_t {
  kCheckable = 1,
  kNoHandler = 2,  // shows a state only: disabled, nothing connected
  kComposed = 4,   // its text is composed by the language switch (not from `text`)
};

struct CommandRow {
  CommandKind kind;
  const char* name;    // the item's name; empty for separators
  const char* parent;  // "MainMenu1", "ToolBar1", a popup or a submenu name
  CommandText text;    // caption of menus and items, hint of buttons
  const char* english;  // the text when the table has none (fixed texts)
  int16_t picture;      // index into the window's picture list, -1 none
  const char* twin;     // a button sharing this menu item's action; empty if none
  uint8_t flags;
};

// The whole map in build order.
std::span<const CommandRow> CommandMap();
const CommandRow* FindCommandRow(std::string_view name);

// The text of `ref` in `lang` ("..." appended where marked); empty when the
// table has no such entry or the entry is empty. Language texts are only
// joined, never used as formats.
std::string CommandTextOf(const TLangStr& lang, const CommandText& ref);

// Commands placed without a target because another part of the client
// supplies it (installed by name through TForm1::SetCommand). Installing a
// target takes a command off the open list; the window's completeness check
// accepts an item that is connected, listed here, or a state-only item.
struct OpenCommand {
  const char* name;
  const char* owner;
};
std::span<const OpenCommand> CommandsConnectedElsewhere();
const char* OwnerOfOpenCommand(std::string_view name);

// The picture numbers of the toolbar and menus; each is drawn distinct.
// Beside the buttons' own pictures there are those the state timer shows:
// 73 and 83 (real-time data or not), 87 and 12 (playback stopped or not),
// 91 and 52, 70 and 90 (every area's automatic scale on or not).
inline constexpr int kPictureCount = 92;

}  // namespace zym
