/*
 * Turns the head text of a data file into a StoredConfiguration in one forward pass.
 * HeadTextReader stops at bytes that can begin a key and hands them to one of two key sets, chosen
 * by the file version. Module lines make connections and channel lines make the current channel,
 * which the field keys after them fill in, so the order of the lines matters. Reading a value
 * moves resume_ behind its line, so that text inside a value is not taken for a key. The free
 * functions at the end read single lines and find a channel's key.
 */
#include "client/datafiles/head_text_keys.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/links.h"
#include "common/convert.h"

namespace zym {

namespace {

// Whole milliseconds (or multiples) from a value in seconds; 0 for a value
// no integer can hold.
int64_t TruncToInt64(double v) {
  if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<int64_t>(std::trunc(v));
}

std::string RemoveAll(std::string text, std::string_view what) {
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p))
    text.erase(p, what.size());
  return text;
}

// Type names of the first key set: the first six characters, trimmed.
std::string FirstSetTypeName(std::string_view value) {
  // The cut makes STRING of STRING[20]; a name that is not in the table reads as REAL.
  const std::string name = Trim(value.substr(0, 6));
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"SINT", "SINT"},    {"INT8", "SINT"},     {"BYTE", "BYTE"},   {"UINT8", "BYTE"},
      {"INT", "INT"},      {"SHORT", "INT"},     {"INT16", "INT"},   {"DINT", "DINT"},
      {"LONG", "DINT"},    {"INT32", "DINT"},    {"WORD", "WORD"},   {"UINT", "WORD"},
      {"UINT16", "WORD"},  {"DWORD", "DWORD"},   {"UDINT", "DWORD"}, {"UINT32", "DWORD"},
      {"REAL", "REAL"},    {"FLOAT", "REAL"},    {"DOUBLE", "DOUBLE"}, {"LREAL", "DOUBLE"},
      {"BIT", "BIT"},      {"BOOL", "BIT"},      {"STRING", "STRING"}, {"CHAR", "CHAR"}};
  const auto it = kNames.find(name);
  return it == kNames.end() ? "REAL" : it->second;
}

class HeadTextReader {
 public:
  HeadTextReader(std::string_view text, int16_t version, int32_t connectionNumber,
                 double basePeriod, StoredConfiguration& out)
      : t_(text),
        firstSet_(version == kVersionCommon),
        // A list holds at most kMaxConnections; a damaged module count must
        // not make thousands of empty connections.
        limit_(std::clamp<int32_t>(connectionNumber, 0, kMaxConnections)),
        base_(basePeriod),
        out_(out) {
    out_ = StoredConfiguration{};
    // Slot 0 is kept besides the numbered connections: it takes the channels whose module no
    // connection has.
    out_.Connections.resize(static_cast<std::size_t>(limit_) + 1);
  }

  void Run() {
    // Positions kept clear of the end of the longest head text.
    const std::size_t last = std::min<std::size_t>(t_.size(), 7999951);
    for (std::size_t p = 0; p < last; ++p) {
      if (p < resume_) {
        p = resume_ - 1;
        continue;
      }
      if (!kKeyStart[static_cast<unsigned char>(t_[p])]) continue;
      if (!(firstSet_ ? FirstSet(p) : SecondSet(p))) break;
    }
    for (int32_t i = 1; i <= count_; ++i) {
      TConnection& c = out_.Connections[i];
      c.Vars.resize(static_cast<std::size_t>(std::max<int>(0, c.CH)) + 1);
    }
    out_.Count = count_;
    out_.HasBasePeriod = true;
    out_.BasePeriod = base_;
  }

 private:
  // Bytes that begin some key of either set.
  static constexpr auto kKeyStart = [] {
    std::array<bool, 256> a{};
    // A new key needs its first byte here, or Run never offers its position to the key sets.
    for (unsigned char c : std::string_view("cMbenu$gGxdm")) a[c] = true;
    return a;
  }();

  bool At(std::size_t p, std::string_view key) const {
    return t_.size() - p >= key.size() && t_.compare(p, key.size(), key) == 0;
  }
  bool AfterLineFeed(std::size_t p) const { return p > 0 && t_[p - 1] == '\n'; }
  std::string Value(std::size_t p, std::size_t keyLength) {
    return ReadHeaderLine(t_, p, keyLength, resume_);
  }
  TVar* Current() {
    // Null before the first channel and after a refused one. The size check counts when
    // NewConnection has since reset the connection that connection_ still names.
    if (channel_ <= 0) return nullptr;
    auto& vars = out_.Connections[connection_].Vars;
    return static_cast<std::size_t>(channel_) < vars.size() ? &vars[channel_] : nullptr;
  }
  template <std::size_t N>
  void SetText(ShortString<N> TVar::*field, std::size_t p, std::size_t keyLength) {
    // The value is read even without a current channel, so that the scan still skips the line.
    const std::string v = Value(p, keyLength);
    if (TVar* var = Current()) (var->*field).assign(v);
  }

  // Returns false at the end of the head text.
  bool FirstSet(std::size_t p) {
    if (At(p, "clk:")) {
      // Seconds become whole milliseconds; the small addition keeps a value just under a whole one
      // from losing it in the truncation: 0.007 gives 7.01 and so 7.
      base_ = static_cast<double>(TruncToInt64((StrToFloatSafe(Value(p, 4)) + 0.00001) * 1000.0));
    } else if (At(p, "Module_name_")) {
      NewConnection(Value(p, 12));
    } else if (At(p, "beginchannel:")) {
      NewChannel(p, Value(p, 13));
    } else if (At(p, "name:")) {
      SetText(&TVar::Name, p, 5);
    } else if (At(p, "unit:")) {
      SetText(&TVar::Unit, p, 5);
    } else if (At(p, "$Zym_symbol:")) {
      SetText(&TVar::Zym_symbol, p, 12);
    } else if (At(p, "channel_offset:")) {
      SetText(&TVar::channel_offset, p, 15);
    } else if (At(p, "$Zym_Typ:")) {
      const std::string v = Value(p, 9);
      if (TVar* var = Current()) var->Type.assign(FirstSetTypeName(v));
    } else if (At(p, "$string_len:")) {
      const std::string v = Value(p, 12);
      if (TVar* var = Current()) var->Len = static_cast<int16_t>(StrToIntSafe(v));
    } else if (At(p, "endASCII:")) {
      return false;
    }
    return true;
  }

  bool SecondSet(std::size_t p) {
    if (At(p, "clk:")) {
      base_ = static_cast<double>(TruncToInt64((StrToFloatSafe(Value(p, 4)) + 0.00001) * 1000.0));
      // Connections made earlier take the new base too, and NewConnection gives it to later ones,
      // so this line may stand before or after the module lines. In the first set it does not
      // reach connections already made.
      for (std::size_t i = 1; i < out_.Connections.size(); ++i) out_.Connections[i].TBase = base_;
      return true;
    }
    if (At(p, "Module_name_")) {
      NewConnection(Value(p, 12));
      return true;
    }
    if (At(p, "beginmodule:")) {
      inModule_ = true;
      return true;
    }
    if (AfterLineFeed(p) && At(p, "endmodule:")) {
      inModule_ = false;
      return true;
    }
    // Between beginmodule: and endmodule: only the base and module lines above are read.
    if (inModule_) return true;
    if (At(p, "Group_name_")) {
      const std::string v = Value(p, 11);
      // A line Group_name_3:Pumps stores Pumps under 3, and a channel's group:3.7 finds it by the
      // number before the point. The names must come first, as that lookup is made at once.
      groups_[StrToIntSafe(GetField(v, 1, ":"))] = GetField(v, 2, ":");
      return true;
    }
    if (At(p, "endheader:")) {
      headerEnded_ = true;
      return true;
    }
    if (!headerEnded_) return true;

    if (At(p, "beginchannel:")) {
      NewChannel(p, Value(p, 13));
    } else if (AfterLineFeed(p) && At(p, "name:")) {
      SetText(&TVar::Name, p, 5);
    } else if (At(p, "unit:")) {
      SetText(&TVar::Unit, p, 5);
    } else if (At(p, "$Zym_Tbase:") || At(p, "$Zym_TBase:")) {
      const double seconds = StrToFloatSafe(Value(p, 11));
      if (TVar* var = Current()) {
        // The channel's period counted in base periods: 0.5 s on a base of 100 ms gives 5.001 and
        // so 5. It uses the base read so far; without one the multiple is 1.
        const int64_t multiple =
            base_ > 0 ? TruncToInt64((seconds + 0.0001) * 1000.0 / base_) : 1;
        var->SampleMultiple = static_cast<uint8_t>(multiple & 0xFF);
      }
    } else if (At(p, "$Zym_symbol:") || At(p, "$Zym_Symbol:")) {
      SetText(&TVar::Zym_symbol, p, 12);
    } else if (At(p, "$Zym_S7_Operand:")) {
      SetText(&TVar::Zym_symbol, p, 16);
    } else if (At(p, "$Zym_OPCTag:")) {
      SetText(&TVar::Zym_symbol, p, 12);
    } else if (At(p, "group:")) {
      const std::string v = Value(p, 6);
      if (TVar* var = Current()) {
        const auto it = groups_.find(StrToIntSafe(GetField(v, 1, ".")));
        var->Group.assign(it == groups_.end() ? std::string() : it->second);
      }
    } else if (At(p, "xoffset:")) {
      resume_ = std::max(resume_, p + 10);
    } else if (At(p, "channel_offset:")) {
      SetText(&TVar::channel_offset, p, 15);
    } else if (At(p, "digchannel:")) {
      if (TVar* var = Current()) var->Type.assign("BIT");
      resume_ = std::max(resume_, p + 13);
    } else if (At(p, "$Zym_Typ:")) {
      const std::string v = Value(p, 9);
      if (TVar* var = Current()) var->Type.assign(datafile_links::NormalizeTypeName(v));
    } else if (At(p, "minscale:")) {
      const std::string v = Value(p, 9);
      TVar* var = Current();
      // A value of exactly 0 turns a signed type into its unsigned twin, INT into WORD. The type
      // line must stand in front, since a new channel is still REAL, which stays as it is.
      if (var && v == "0") {
        const std::string type = var->Type.str();
        if (type == "INT") var->Type.assign("WORD");
        else if (type == "DINT") var->Type.assign("DWORD");
        else if (type == "SINT") var->Type.assign("BYTE");
      }
    } else if (At(p, "endchannel:")) {
      resume_ = std::max(resume_, p + 13);
    } else if (At(p, "endASCII:")) {
      // Reached only outside a module and behind endheader:; elsewhere the returns above let the
      // scan go on.
      return false;
    }
    return true;
  }

  void NewConnection(const std::string& value) {
    // Connection indexes are 16-bit throughout.
    if (count_ >= INT16_MAX) return;
    ++count_;
    if (out_.Connections.size() <= static_cast<std::size_t>(count_))
      out_.Connections.resize(static_cast<std::size_t>(count_) + 1);
    TConnection& c = out_.Connections[count_];
    // Clears what channels of module 0 may have put into this record before its module line came.
    c = TConnection{};
    if (firstSet_) {
      c.Kind = 39;
      c.Port = static_cast<int32_t>(StrToCardinalSafe(GetField(value, 1, ":")));
      // A value 5:Pump,100ms gives port 5, note Pump and a period of 100; without a positive
      // period the base is used.
      const float period = StrToFloatSafe(RemoveAll(GetField(value, 2, ","), "ms"));
      c.TBase = period > 0 ? period : base_;
      c.Note.assign(GetField(GetField(value, 2, ":"), 1, ","));
    } else {
      c.Kind = 38;
      c.Port = StrToIntSafe(GetField(value, 1, ":"));
      c.TBase = base_;
      std::string note = GetField(value, 2, ":");
      for (char& ch : note)
        if (ch == ',') ch = ' ';
      c.Note.assign(note);
    }
    // The first connection of a port stays the one found, and those beyond the limit are not
    // entered.
    if (count_ <= limit_) firstIndexOfPort_.try_emplace(c.Port, count_);
  }

  // The first connection 1..limit with this port, as PortIndex finds it while
  // the connection count still holds the file's module count. Records not yet
  // made by a module line are empty, with port 0.
  int PortLookup(int32_t port) const {
    const auto it = firstIndexOfPort_.find(port);
    int best = it == firstIndexOfPort_.end() ? 0 : it->second;
    // With a limit of 4 and 2 connections made, port 0 finds record 3 unless an earlier one has
    // that port.
    if (port == 0 && count_ < limit_ && (best == 0 || count_ + 1 < best)) best = count_ + 1;
    return best;
  }

  void NewChannel(std::size_t p, const std::string& value) {
    const uint32_t n = StrToCardinalSafe(firstSet_ ? FirstWord(value) : std::string_view(value));
    uint32_t module = 0;
    // The module number is packed into the channel number: in the first set above the low 16 bits
    // (196613 gives 3), in the second above the low 6 (325 gives 5). Larger numbers of the second
    // set hold it in bits 16 to 27, and bit 28 adds 4096.
    if (firstSet_) module = n >> 16;
    else if (n < 16777215u) module = n >> 6;
    else module = ((n >> 16) & 0xFFFu) + ((n & (1u << 28)) ? 4096u : 0u);
    const int index = PortLookup(static_cast<int32_t>(module));
    TConnection& c = out_.Connections[index];
    // Cleared before the room check, so that the lines of a refused channel do not overwrite the
    // channel before it.
    channel_ = 0;
    if (c.CH < 0 || c.CH >= kMaxSignalsPerConnection) return;  // no room: the lines are ignored
    c.CH = static_cast<int16_t>(c.CH + 1);
    if (c.Vars.size() < static_cast<std::size_t>(c.CH) + 1)
      c.Vars.resize(static_cast<std::size_t>(c.CH) + 1);
    TVar& v = c.Vars[c.CH];
    v = TVar{};
    v.Type.assign("REAL");
    v.Gain = 1.0f;
    v.SampleMultiple = 1;
    v.HeadTextPos = static_cast<int32_t>(p);
    v.beginchannel = static_cast<int32_t>(n);
    connection_ = index;
    channel_ = c.CH;
  }

  std::string_view t_;
  bool firstSet_;
  int32_t limit_;
  double base_;
  StoredConfiguration& out_;
  int32_t count_ = 0;
  std::size_t resume_ = 0;
  int connection_ = 1;
  int channel_ = 0;
  bool inModule_ = false;
  bool headerEnded_ = false;
  std::unordered_map<int32_t, std::string> groups_;
  std::unordered_map<int32_t, int> firstIndexOfPort_;
};

}  // namespace

void ReadHeadTextConfiguration(std::string_view text, int16_t version, int32_t connectionNumber,
                               double basePeriod, StoredConfiguration& out) {
  HeadTextReader(text, version, connectionNumber, basePeriod, out).Run();
}

std::string ReadHeaderLine(std::string_view text, std::size_t start, std::size_t keyLength,
                           std::size_t& resume) {
  const std::size_t from = start + keyLength;
  if (from > text.size()) return {};
  const std::size_t lf = text.find('\n', from);
  // A last line without a line feed gives no value and leaves `resume` as it was.
  if (lf == std::string_view::npos) return {};
  std::size_t end = lf;
  if (end > from && text[end - 1] == '\r') --end;
  // For unit:bar at position 0, ended by CR LF, the value is bar and `resume` becomes 10.
  resume = lf + 1;
  return std::string(text.substr(from, end - from));
}

std::string FirstWord(std::string_view text) {
  if (Trim(text).empty()) return {};
  return Trim(text.substr(0, text.find(' ')));
}

std::size_t FindChannelKey(std::string_view text, std::size_t from, std::size_t last,
                           uint64_t number, bool requireCarriageReturn) {
  // The key for 12 also begins beginchannel:123, so the byte behind the number decides: it must be
  // a carriage return, or in the looser form anything but a digit, the end of the text included.
  // `last` is the last position where a key may begin.
  const std::string key = "beginchannel:" + std::to_string(number);
  for (std::size_t p = text.find(key, from); p != std::string_view::npos && p <= last;
       p = text.find(key, p + 1)) {
    const std::size_t after = p + key.size();
    if (requireCarriageReturn) {
      if (after < text.size() && text[after] == '\r') return p;
    } else if (after >= text.size() || text[after] < '0' || text[after] > '9') {
      return p;
    }
  }
  return std::string_view::npos;
}

}  // namespace zym
