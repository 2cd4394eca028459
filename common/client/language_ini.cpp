#include "common/client/language_ini.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace zym {
namespace {

constexpr const char* kFileName = "language.ini";
constexpr int kCustomLanguage = 3;

// The singles that have a section, in file order (positions in TLangStr).
constexpr int kWrittenSingles[] = {0, 1, 6, 7, 9, 10, 11, 12};

// Line breaks inside a table row are coded so that the row stays on its line.
std::string EncodeRow(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') out += "<CR>";
    else if (c == '\n') out += "<LF>";
    else out += c;
  }
  return out;
}

std::string DecodeRow(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "<CR>") == 0) {
      out += '\r';
      i += 4;
    } else if (text.compare(i, 4, "<LF>") == 0) {
      out += '\n';
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// "_" keeps leading blanks of the text from being trimmed by the ini reader;
// quotes around the value do the same for trailing blanks.
std::string ValueOf(std::string_view text) {
  std::string value = "_";
  value += text;
  if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) value = '"' + value + '"';
  return value;
}

// A value as read, without the "_" that the writer put before it.
std::string StripMarker(std::string value) {
  if (!value.empty() && value.front() == '_') value.erase(0, 1);
  return value;
}

}  // namespace

std::string LanguageIniPath() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return kFileName;
  return platform::FindFileNoCase(cwd.string(), kFileName);
}

std::string LanguageIniText() {
  const TLangStr& english = LangStrs[0];
  std::string out;
  for (int table = 0; table < kLangTableCount; ++table) {
    out += '[';
    out += LangTableNames[table];
    out += "]\r\n";
    const auto rows = LangTable(english, table);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      out += std::to_string(row);
      out += '=';
      out += ValueOf(EncodeRow(rows[row]));
      out += "\r\n";
    }
    out += "\r\n";
  }
  for (int single : kWrittenSingles) {
    out += '[';
    out += LangSingleNames[single];
    out += "]\r\n0=";
    out += ValueOf(*LangSingle(english, single));
    out += "\r\n\r\n";
  }
  return out;
}

void WriteLanguageIni() {
  // Replaced in one step: a write cut short keeps the previous translation file.
  platform::WriteFileAtomic(LanguageIniPath(), LanguageIniText(), 0666);
}

bool ReadLanguageIniText(std::string_view text) {
  const PrivateProfile ini(text);
  for (const char* section : LangTableNames) {
    if (!ini.HasKeys(section)) return false;
  }
  const TLangStr& english = LangStrs[0];
  TLangStr& custom = LangStrs[kCustomLanguage];
  for (int table = 0; table < kLangTableCount; ++table) {
    const auto from = LangTable(english, table);
    const auto to = LangTable(custom, table);
    for (std::size_t row = 0; row < to.size(); ++row) {
      auto value = ini.Find(LangTableNames[table], std::to_string(row));
      to[row] = DecodeRow(value ? StripMarker(*std::move(value)) : from[row]);
    }
  }
  for (int single : kWrittenSingles) {
    auto value = ini.Find(LangSingleNames[single], "0");
    *LangSingle(custom, single) = value ? StripMarker(*std::move(value)) : *LangSingle(english, single);
  }
  return true;
}

bool ReadLanguageIni(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  return ReadLanguageIniText(text);
}

bool DeleteLanguageIni() {
  std::error_code ec;
  return std::filesystem::remove(LanguageIniPath(), ec);
}

}  // namespace zym
