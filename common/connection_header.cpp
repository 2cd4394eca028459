/*
 * Translates between the name of a connection's section and the TConnection record, and checks
 * such a name. Validation and parsing share the same field readers, so both judge the same values;
 * parsing itself refuses nothing and takes whatever the readers return. Formatting is the
 * counterpart of parsing, and its choices (what is left empty, how many decimals) follow from how
 * the parser reads a field. ConfigErrorTexts is shared and rewritten by each validation, so its
 * texts are in the language that was current at the last one.
 */
#include "common/connection_header.h"

#include <cinttypes>
#include <cstdio>

#include "common/convert.h"
#include "common/text_ops.h"

namespace zym {

std::array<std::string, 10> ConfigErrorTexts;
std::string (*ConfigMessageRow)(int row) = nullptr;
std::string (*ConfigLabelRow)(int row) = nullptr;

namespace {

constexpr int kHeaderFields = 20;

std::string EnglishMessageRow(int row) {
  switch (row) {
    case 65: return "The address of data source is error!\r\rThe normal range is 0 ~ ";
    case 66: return "The number of AI or STRING is error!\r\rThe normal range is 1 ~ ";
    case 67: return "The DI number is error!\r\rThe normal range is 1 ~ 8*";
    case 68: return "The sample period is error!\r\rThe sample period is more than 0.01ms.";
    case 69: return "The IP address of data source is error!";
    case 70: return "The type of data source is error!\r\rThe normal range is 0 ~ 30.";
    case 71: return "The IP address of Zym server is error!";
    case 72: return "The address of data source is error!";
    default: return {};
  }
}

// With a source set, its row is used even when empty; ConfigLabelText, by contrast, falls back to
// English for an empty row.
std::string MessageRow(int row) { return ConfigMessageRow ? ConfigMessageRow(row) : EnglishMessageRow(row); }

std::string EnglishLabelRow(int row) {
  switch (row) {
    case 932: return "%1, line %2:";
    case 933:
      return "A spreadsheet has put quotes around a field that holds a comma, which splits the signal line; the "
             "connection is left out. Save the file as plain text without quotes.";
    case 935: return "there is no permission to read it (owner %1, group %2, mode %3)";
    case 937:
      return "The line cannot be read: a signal line begins with CH, the signal's number and \"=\" (CH1=,...), "
             "and below the signal lines every line is one; the connection is left out.";
    case 938: return "The line is for signal %1, but the section has %2 signals; the connection is left out.";
    case 939: return "Signal %1 has a line already (line %2); the connection is left out.";
    case 940:
      return "The bracketed line is no section (a connection's name holds its port, signal count and period, "
             "separated by commas), so the signal lines below it belong to no connection; the connection above it "
             "is left out.";
    case 941:
      return "A spreadsheet has put quotes around a field that holds a comma, which splits the section's name; the "
             "connection is left out. Save the file as plain text without quotes.";
    case 936: return "%1 cannot be read: %2.";
    case 919: return "The line stands above the first section and belongs to no connection; it is not read.";
    case 920:
      return "No line of the file is a section: a connection's section is a line \"[port,signal count,period,...]\" "
             "(its name holds at least two commas), a settings section a line such as \"[Database]\".";
    default: return {};
  }
}

// The index is the code that validation returns, so the order must follow ConfigErrorCode.
// Elements 0 and 7 stay empty because no failure has these codes. Text 3 reads "1 ~ 8*3750 =
// 30000.".
void RebuildConfigErrorTexts() {
  ConfigErrorTexts[0].clear();
  ConfigErrorTexts[1] = MessageRow(65) + "2048000000" + ".";
  ConfigErrorTexts[2] = MessageRow(66) + "30000" + ".";
  ConfigErrorTexts[3] = MessageRow(67) + "3750" + " = " + "30000" + ".";
  ConfigErrorTexts[4] = MessageRow(68);
  ConfigErrorTexts[5] = MessageRow(69);
  ConfigErrorTexts[6] = MessageRow(70);
  ConfigErrorTexts[7].clear();
  ConfigErrorTexts[8] = MessageRow(71);
  ConfigErrorTexts[9] = MessageRow(72);
}

// Fields count from 1 and come trimmed. A field that the name does not reach reads as empty, which
// the number converters turn into 0.
std::string Field(std::string_view name, int n) { return GetField(name, static_cast<int16_t>(n), ","); }

// A text field: a "`" stands for a comma that the section name could not hold.
std::string TextField(std::string_view name, int n) { return text::ReplaceAll(Field(name, n), "`", ","); }

std::string KeepChars(std::string_view s, bool (*keep)(char)) {
  std::string r;
  for (char c : s)
    if (keep(c)) r += c;
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDigitOrPoint(char c) { return IsDigit(c) || c == '.'; }

// Only the low bits are kept: 260 as a byte becomes 4.
uint8_t Low8(int32_t v) { return static_cast<uint8_t>(v); }
uint16_t Low16(int32_t v) { return static_cast<uint16_t>(v); }

// Octets of an address field; an address IsIPv4 rejects reads as 0.0.0.0.
void ReadAddress(std::string_view name, int n, uint8_t out[4]) {
  std::string f = Field(name, n);
  // With the text cleared, all four octets below read as 0.
  if (!IsIPv4(f)) f.clear();
  for (int i = 0; i < 4; ++i) out[i] = Low8(StrToIntSafe(GetField(f, static_cast<int16_t>(i + 1), ".")));
}

std::string FormatAddress(const uint8_t ip[4]) {
  // The all-zero address is written as an empty field, which ReadAddress turns back into zeros, so
  // it can fall away at the end of the header.
  if (!ip[0] && !ip[1] && !ip[2] && !ip[3]) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  return buf;
}

// A text field as the header can carry it: commas as "`"; line breaks and
// brackets would end the line or the section name early, so they are left out.
template <std::size_t N>
std::string HeaderText(const ShortString<N>& s) {
  std::string r;
  for (char c : s.str()) {
    if (c == ',') r += '`';
    else if (c != '\r' && c != '\n' && c != '[' && c != ']') r += c;
  }
  return r;
}

// The time base with the fewest decimals (at least three) that reads back as
// the same value, so 0.0625 ms survives a write and a read.
std::string PeriodText(double period) {
  // The comparison is made in float because HeaderPeriod returns one. For 0.0625, three decimals
  // give "0.063", which reads back differently; four give "0.0625", which is taken.
  for (int decimals = 3; decimals < 18; ++decimals) {
    std::string t = FormatFixed(period, decimals);
    if (StrToFloatSafe(t) == static_cast<float>(period)) return t;
  }
  return FormatFixed(period, 18);
}

// Zero may be left out because an empty or missing field reads back as 0.
std::string DecimalOrEmpty(long long v) { return v == 0 ? std::string() : std::to_string(v); }

}  // namespace

std::string EnglishConfigLabelText(int row) { return EnglishLabelRow(row); }

std::string ConfigLabelText(int row) {
  std::string text = ConfigLabelRow ? ConfigLabelRow(row) : std::string();
  return text.empty() ? EnglishLabelRow(row) : text;
}

bool IsSettingsSectionName(std::string_view name) {
  // Names must be listed in lower case, since they are compared with the lowered name.
  static constexpr std::string_view kNames[] = {"sample",  "filename", "quality data record", "datafile",
                                                "remain",  "watchdog", "monitor",             "database"};
  const std::string lower = text::Lower(name);
  for (std::string_view n : kNames)
    if (lower == n) return true;
  return false;
}

int32_t HeaderPort(std::string_view name) { return StrToIntSafe(Field(name, 1)); }

int16_t HeaderSignalCount(std::string_view name) {
  // "64CH" is lowered, loses "ch" and reads as 64. The narrowing to 16 bits can turn a large count
  // negative (40000 becomes -25536), which validation catches with its test below 0.
  return static_cast<int16_t>(Low16(StrToIntSafe(text::RemoveAll(text::Lower(Field(name, 2)), "ch"))));
}

// "10.000ms" keeps "10.000". A field without digits gives 0, which fails validation's lower limit
// of 0.01.
float HeaderPeriod(std::string_view name) { return StrToFloatSafe(KeepChars(Field(name, 3), IsDigitOrPoint)); }

int16_t HeaderKind(std::string_view name) {
  return static_cast<int16_t>(Low16(StrToIntSafe(KeepChars(Field(name, 5), IsDigit))));
}

// Looks only at the last character of the field that also holds the kind: "21S" is kind 21 with
// swap 1. The codes are the indexes of kSwapLetters in FormatConnectionHeader, so both must change
// together.
uint8_t HeaderSwap(std::string_view name) {
  const std::string f = Field(name, 5);
  if (f.empty()) return 0;
  switch (f.back()) {
    case 's': case 'S': return 1;
    case 'w': case 'W': return 2;
    case 'a': case 'A': return 3;
    case 'p': case 'P': return 4;
    default: return 0;
  }
}

int ValidateConnectionHeader(std::string_view name) {
  RebuildConfigErrorTexts();
  if (IsSettingsSectionName(name)) return kHeaderBadPort;
  // Every check runs and a later failure replaces an earlier one: a name with both a bad port and
  // a bad period returns the period's code.
  int code = kHeaderOk;
  // A port too large for 32 bits arrives clamped to 2147483647, still above the limit, so it is
  // refused and does not wrap into range.
  const int32_t port = HeaderPort(name);
  if (name.find(',') == std::string_view::npos || port < 0 || port > 2048000000) code = kHeaderBadPort;
  const int16_t ch = HeaderSignalCount(name);
  if (ch < 0 || ch > kMaxSignalsPerConnection) code = kHeaderBadSignalCount;
  if (static_cast<double>(HeaderPeriod(name)) < 0.01) code = kHeaderBadPeriod;
  const int16_t kind = HeaderKind(name);
  if (kind < 0 || kind > 1000) code = kHeaderBadKind;
  return code;
}

void ParseConnectionHeader(std::string_view name, TConnection* conn) {
  if (!conn) return;
  TConnection& c = *conn;
  c.Port = HeaderPort(name);
  c.CH = HeaderSignalCount(name);
  // The period goes into two fields because TBase may later hold the common period of the frame
  // layout, while formatting needs the connection's own.
  c.TBase = HeaderPeriod(name);
  c.ConfiguredPeriod = c.TBase;
  c.PLC_IP = TextField(name, 4);
  c.Kind = static_cast<uint16_t>(HeaderKind(name));
  c.Swap = HeaderSwap(name);
  c.Note = TextField(name, 6);
  c.PC_IP = TextField(name, 7);
  c.Slot = Low8(StrToIntSafe(Field(name, 8)));
  c.DB = Low16(StrToIntSafe(Field(name, 9)));
  c.BaudRate = TextField(name, 10);
  c.ModbusFunCode = TextField(name, 11);
  c.ModbusRegAdr = TextField(name, 12);
  c.PLC_Mac = TextField(name, 13);
  c.MPI_DPNode = TextField(name, 14);
  c.MPI_DP = Low8(StrToIntSafe(Field(name, 15)));
  c.StationAdr = Low8(StrToIntSafe(Field(name, 16)));
  c.OPCServer = TextField(name, 17);
  ReadAddress(name, 18, c.RetransmitIP);
  ReadAddress(name, 19, c.gotoIP);
  c.RetransmitInterval = Low8(StrToIntSafe(Field(name, 20)));

  // A negative count (a header that failed validation) holds no signals.
  const int count = c.CH > 0 ? c.CH : 0;
  // Signals count from 1, so element 0 is extra. A smaller count drops the signals at the end.
  c.Vars.resize(static_cast<std::size_t>(count) + 1);
  for (int i = 1; i <= count; ++i) {
    TVar& v = c.Vars[i];
    if (c.Kind == kKindCan) {
      v.Type = "BYTE";
      // Only an empty name is filled, so reading the header again keeps names already given. With
      // port 256, signal 10 gets identifier 256 + 9 / 8 = 257 and byte 9 % 8 = 1:
      // "0x00000101_Byte1".
      if (v.Name.empty()) {
        // CAN frames carry eight bytes; identifiers count up from the port.
        char buf[40];
        const uint32_t id = static_cast<uint32_t>((i - 1) / 8) + static_cast<uint32_t>(c.Port);
        std::snprintf(buf, sizeof buf, "0x%08" PRIX32 "_Byte%d", id, (i - 1) % 8);
        v.Name = buf;
      }
    }
    // This comes after the CAN branch, so "REAL" reaches only signals of other kinds that have no
    // type yet.
    if (v.Type.empty()) v.Type = "REAL";
    if (v.Gain == 0) v.Gain = 1;
    if (v.Rate == 0) v.Rate = 1;  // as a signal line without a rate reads
  }
}

std::string FormatConnectionHeader(const TConnection* conn) {
  if (!conn) return {};
  const TConnection& c = *conn;
  static constexpr const char* kSwapLetters[] = {"", "S", "W", "A", "P"};
  const std::string head =
      std::to_string(c.Port) + "," + std::to_string(c.CH) + "CH," + PeriodText(OwnPeriod(c)) + "ms";
  // The index is the field number less one. The head fills the first three fields at once, so the
  // two empty entries only hold their places and are skipped when joining. A swap outside 1 to 4
  // is written without a letter and reads back as 0.
  const std::string fields[kHeaderFields] = {
      head,
      {},
      {},
      HeaderText(c.PLC_IP),
      std::to_string(c.Kind) + (c.Swap >= 1 && c.Swap <= 4 ? kSwapLetters[c.Swap] : ""),
      HeaderText(c.Note),
      HeaderText(c.PC_IP),
      DecimalOrEmpty(c.Slot),
      DecimalOrEmpty(c.DB),
      HeaderText(c.BaudRate),
      HeaderText(c.ModbusFunCode),
      HeaderText(c.ModbusRegAdr),
      HeaderText(c.PLC_Mac),
      HeaderText(c.MPI_DPNode),
      DecimalOrEmpty(c.MPI_DP),
      DecimalOrEmpty(c.StationAdr),
      HeaderText(c.OPCServer),
      FormatAddress(c.RetransmitIP),
      FormatAddress(c.gotoIP),
      DecimalOrEmpty(c.RetransmitInterval),
  };
  // Fields 2 and 3 are already part of the head.
  std::string r = fields[0];
  for (int i = 3; i < kHeaderFields; ++i) r += "," + fields[i];
  while (r.size() > 1 && r.back() == ',') r.pop_back();
  return r;
}

std::string ConnectionCaption(const TConnection* conn) {
  if (!conn) return {};
  return std::to_string(conn->Port) + ":" + conn->Note.str();
}

bool IsIPv4(std::string_view s) {
  int dots = 0;
  for (char c : s)
    if (c == '.') ++dots;
  if (dots != 3) return false;
  // The dots are counted before this replacement, so "192-168-1-10" has none and is refused. A "-"
  // splits a field and is not read as a sign: in "10.0.0.-5" the fourth field becomes empty and
  // counts as 0.
  const std::string t = text::ReplaceAll(s, "-", ".");
  int all255 = 0;
  for (int i = 1; i <= 4; ++i) {
    const int32_t v = StrToIntSafe(GetField(t, static_cast<int16_t>(i), "."));
    if (v < 0 || v > 255) return false;
    if (v == 255) ++all255;
  }
  return all255 != 4;
}

}  // namespace zym
