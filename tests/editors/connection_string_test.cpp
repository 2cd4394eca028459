/*
 * Checks how a connection string is joined from its parts and how lines of key=value text become
 * pairs.
 */
#include <gtest/gtest.h>

#include "client/editors/connection_string.h"

using namespace zym;

namespace {

TEST(ConnectionString, PartsInOrderEmptyOnesLeftOut) {
  const struct {
    const char* what;
    ConnectionStringParts parts;
    const char* text;
  } cases[] = {
      {"nothing", {}, ""},
      {"all", {"SQLOLEDB", "db1", "plant", "sa", "pw", {{"Persist Security Info", "False"}}},
       "Provider=SQLOLEDB;Data Source=db1;Initial Catalog=plant;User ID=sa;Password=pw;Persist Security Info=False"},
      {"blanks trimmed, empty parts gone", {" MSDASQL ", "", "  ", "u", "", {{" k ", " v "}, {"e", ""}}},
       "Provider=MSDASQL;User ID=u;k=v"},
      {"semicolon and quotes enclosed", {"", "", "", "", "a;b\"c", {{"x", "'q'"}}},
       "Password=\"a;b\"\"c\";x=\"'q'\""},
  };
  // In the last case a;b"c is enclosed in double quotes and its own quote is doubled; 'q' is
  // enclosed because of its single quotes.
  for (const auto& c : cases) EXPECT_EQ(BuildConnectionString(c.parts), c.text) << c.what;
}

TEST(ConnectionString, KeyValueLines) {
  // The first "=" splits, so b keeps x=y. Lines without "=" or with a blank key are dropped, while
  // the empty value of c stays.
  const auto pairs = ParseKeyValueLines("a=1\r\nno pair\n =skipped\n b = x=y \n\nc=");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", "x=y"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", ""}));
}

}  // namespace
