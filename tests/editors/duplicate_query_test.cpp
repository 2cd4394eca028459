/*
 * Checks the search for signals of one connection that share a name or a symbol. DuplicateLines
 * compares the chosen field regardless of case and returns lines that name both signals, with an
 * empty line after each group.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/editors/duplicate_query.h"
#include "platform/codepage.h"

using namespace zym;

namespace {

TConnection WithNames(int port, const std::vector<std::string>& names, DuplicateField field) {
  TConnection c;
  c.Port = port;
  c.CH = static_cast<int16_t>(names.size());
  // One element more than there are names, because signal numbers start at 1 and slot 0 stays
  // unused.
  c.Vars.resize(names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (field == DuplicateField::Name) c.Vars[i + 1].Name = names[i];
    else c.Vars[i + 1].Zym_symbol = names[i];
  }
  return c;
}

using Lines = std::vector<std::string>;

TEST(DuplicateQuery, PairsByLowerCaseText) {
  const std::string spareGbk = platform::Utf8ToAnsi("\xE5\xA4\x87\xE7\x94\xA8");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    // Each signal is paired with its later equals and shown in its own spelling. For a, B, A, a,
    // signal 1 pairs with 3 and 4, then signal 3 with 4, so three equal names give three pairs in
    // two groups.
    Lines lines;
  } cases[] = {
      {"spares skipped", {"Speed", "speed", "Spare1", "spare1"}, {"[5:1] = [5:2] Speed", ""}},
      {"three equal", {"a", "B", "A", "a"}, {"[5:1] = [5:3] a", "[5:1] = [5:4] a", "", "[5:3] = [5:4] A", ""}},
      {"empty and spare word", {"", "", spareGbk + "1", spareGbk + "1", "x"}, {}},
      {"groups in order", {"b", "a", "b", "a"}, {"[5:1] = [5:3] b", "", "[5:2] = [5:4] a", ""}},
      {"no duplicates", {"p", "q"}, {}},
  };
  for (const auto& c : cases)
    for (DuplicateField field : {DuplicateField::Name, DuplicateField::Symbol})
      EXPECT_EQ(DuplicateLines(WithNames(5, c.names, field), field), c.lines) << c.what;
}

// Only the queried text counts, and the walk never leaves the signal list.
TEST(DuplicateQuery, ComparesOneFieldWithinTheList) {
  TConnection c = WithNames(9, {"x", "x"}, DuplicateField::Name);
  EXPECT_TRUE(DuplicateLines(c, DuplicateField::Symbol).empty());
  c.CH = 500;  // more signals claimed than stored
  EXPECT_EQ(DuplicateLines(c, DuplicateField::Name), (Lines{"[9:1] = [9:2] x", ""}));
  // The second x is still stored, but with CH at 1 it is no longer part of the list.
  c.CH = 1;
  EXPECT_TRUE(DuplicateLines(c, DuplicateField::Name).empty());
}

// A typed name is text, never a format.
TEST(DuplicateQuery, NamesAreNotFormats) {
  const TConnection c = WithNames(1, {"%s%n%d", "%S%N%D"}, DuplicateField::Name);
  EXPECT_EQ(DuplicateLines(c, DuplicateField::Name), (Lines{"[1:1] = [1:2] %s%n%d", ""}));
}

}  // namespace
