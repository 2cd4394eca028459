// gatherd's own texts: its boxes, the reasons it gives for a connection it
// cannot serve and the headings of its status window. They live among the
// interface texts of the client, so both programs are translated in one
// place; gatherd shows them in the language of its locale (Chinese on a
// Chinese system, else English). Log lines are always written in English.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zym::gatherd {

// The caption of every box gatherd shows.
inline constexpr char kBoxCaption[] = "gatherd";

enum class GatherdText {
  NoConfiguration,
  NothingToServe,
  NeedsRfm,
  NeedsGdm,
  BridgeFailed,
  BridgeOpen,
  StatusMapFailed,     // %1: the shared memory's name
  CannotFindIp,        // %1: the address
  StartupFailed,       // %1: what failed
  NoConnectionServed,  // %1: one line per connection
  Unserved,            // %1: connection, %2: port, %3: the reason
  FrameTooLong,        // %1: bytes of the longer frame
  NegativeTextLength,
  DuplicatePort,       // %1: the connection that has the port
  InvalidPcIp,         // %1: the address as written
  ReceiverFailed,      // %1: the system's error
  NoRing,
  ItemsRefused,        // %1: connection, %2: port
  HeadingGathering,
  HeadingStarting,
  HeadingNotGathering,
  MapTaken,            // %1: the shared memory's name, %2: whose it is
  HeadingSomeGathering,  // %1: connections gathering, %2: connections shown
  NotShown,            // %1: connections after the 100th
  TickClock,           // %1: late ticks caught up, %2: stalls of the tick and its receivers, %3: re-alignments of the clock
  Count
};

// Rows of the interface texts' Label table: the first block from the first
// of them, the second from the second, the third from the third.
inline constexpr int kFirstTextRow = 796;
inline constexpr GatherdText kFirstOfSecondBlock = GatherdText::MapTaken;
inline constexpr int kSecondBlockRow = 985;
inline constexpr GatherdText kFirstOfThirdBlock = GatherdText::TickClock;
inline constexpr int kThirdBlockRow = 990;
int TextRow(GatherdText t);

// The text in the language gatherd shows (UTF-8), %1.. replaced by `args`.
std::string Tr(GatherdText t, std::initializer_list<std::string_view> args = {});
// The same in English, for the log.
std::string English(GatherdText t, std::initializer_list<std::string_view> args = {});

// A text of the Label table by its row, for the few texts outside the run
// above (the configuration that cannot be read), in gatherd's language or in
// English.
std::string TrRow(int row, std::initializer_list<std::string_view> args = {});
std::string EnglishRow(int row, std::initializer_list<std::string_view> args = {});
// Rows of those texts.
inline constexpr int kUnreadableConfigurationRow = 934;  // %1 the file, %2 why
inline constexpr int kNoReadPermissionRow = 935;         // %1 owner, %2 group, %3 mode
inline constexpr int kConfigLineRow = 932;               // %1 the file, %2 the line

// 0 English, 1 simplified, 2 traditional Chinese; taken from the locale at
// the first text unless set.
int TextLanguage();
void SetTextLanguage(int language);

}  // namespace zym::gatherd
