// The ini reader's listing of sections and keys in file order.
#include "common/client/private_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>
#include "support/utf16_text.h"

namespace zym {
namespace {

std::vector<std::string> KeyNames(const PrivateProfile& p, const std::string& section) {
  std::vector<std::string> names;
  for (const auto& kv : p.SectionKeys(section)) names.push_back(kv.name + "=" + kv.value);
  return names;
}

TEST(PrivateProfileListing, SectionsAndKeysInFileOrderAsWritten) {
  const PrivateProfile p(
      "top=ignored\r\n[Zeta]\r\n Speed = 5 \r\nalpha=\"q\"\r\n; note\r\n[alpha]\nk=1\n[ZETA]\nSPEED=6\nbeta=2\n[Empty]\n");
  EXPECT_EQ(p.SectionNames(), (std::vector<std::string>{"Zeta", "alpha", "Empty"}));
  // The second part of a section continues the first; a repeated key keeps
  // its first value, as Find reads it.
  EXPECT_EQ(KeyNames(p, "zeta"), (std::vector<std::string>{"Speed=5", "alpha=q", "beta=2"}));
  EXPECT_EQ(p.Find("Zeta", "speed"), "5");
  EXPECT_EQ(p.Find("zeta", "BETA"), "2");
  EXPECT_TRUE(KeyNames(p, "Empty").empty());
  EXPECT_TRUE(KeyNames(p, "missing").empty());
  EXPECT_FALSE(p.HasKeys("Empty"));
  EXPECT_TRUE(p.HasKeys(" ALPHA "));
}

// UTF-16 LE bytes with their mark, as an editor's "Unicode" saves a file.
std::string Utf16LittleEndian(std::u16string_view text) { return testing_support::Utf16Bytes(text); }

// An ini file saved with a byte-order mark keeps its first section, and a
// value written in the mark's encoding reads in the code page of stored
// texts (GBK: "语言" as its two double bytes).
TEST(PrivateProfileListing, AByteOrderMarkHidesNoSection) {
  const std::string gbk = "\xD3\xEF\xD1\xD4";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF[Language]\r\nName=\xE8\xAF\xAD\xE8\xA8\x80\r\n[Other]\r\nk=1\r\n"},
      {"UTF-16 LE", Utf16LittleEndian(u"[Language]\nName=\u8BED\u8A00\n[Other]\nk=1")},
      {"none", "[Language]\r\nName=" + gbk + "\r\n[Other]\r\nk=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrivateProfile p(c.bytes);
    EXPECT_EQ(p.SectionNames(), (std::vector<std::string>{"Language", "Other"}));
    EXPECT_EQ(p.Find("Language", "Name"), gbk);
    EXPECT_EQ(p.Find("Other", "k"), "1");
  }
}

TEST(PrivateProfileListing, AnyBytesAreRead) {
  static const char kBytes[] = "[a\0b]\n\xff=\x01\n[\n=x\n[c";
  const std::string bytes(kBytes, sizeof(kBytes) - 1);
  const PrivateProfile p(bytes);
  for (const std::string& s : p.SectionNames()) (void)p.SectionKeys(s);
  EXPECT_EQ(p.SectionNames().size(), 3u);
}

}  // namespace
}  // namespace zym
