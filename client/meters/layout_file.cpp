/*
 * Turns the text of a layout file into meter objects and back. Opening runs in two stages:
 * ParseLayout builds a ParsedLayout without touching the screen, and ApplyLayout moves it into the
 * model once nothing can be refused any more. Saving loads the target file into a ProfileWriter,
 * lets WriteLayout set the keys, and stores the result. The same WriteLayout also yields the text
 * image by which unsaved changes are detected, so what it writes decides what counts as a change.
 * Reader and writer must agree on key names, section names and the meaning of a negative "id",
 * which marks an empty slot. Connection indexes are worked out from the port numbers against the
 * current configuration at load.
 */
#include "client/meters/layout_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <span>
#include <utility>

#include "client/meters/meter_texts.h"
#include "client/meters/tracking_companions.h"
#include "client/meters/tracking_pass.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/program.h"
#include "common/records.h"
#include "platform/paths.h"

namespace zym {
namespace {

constexpr std::string_view kCaptionSuffix = " - Digital meters";

// Reads keys as TIniFile does over the profile routines.
class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text) : profile_(text) {}

  // A key that is present but empty gives the empty text, not the default; Int and Real below
  // treat an empty value as missing.
  std::string Str(std::string_view section, std::string_view key, std::string_view def = "") const {
    auto v = profile_.Find(section, key);
    return v ? *v : std::string(def);
  }
  int32_t Int(std::string_view section, std::string_view key, int32_t def) const {
    auto v = profile_.Find(section, key);
    if (!v || v->empty()) return def;
    std::string text = *v;
    // "0x" reads hexadecimal as "$" does.
    std::size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // The sign is kept in front of the rewritten prefix: "-0x1F" becomes "-$1F", which reads as
    // -31. The length test asks for at least one character after the "0x".
    if (text.size() > sign + 2 && text[sign] == '0' && (text[sign + 1] == 'x' || text[sign + 1] == 'X')) {
      text = text.substr(0, sign) + "$" + text.substr(sign + 2);
    }
    int32_t out = def;
    // The default is returned by name on failure, so it does not matter what the conversion left
    // in the variable.
    return TryStrToInt(text, out) ? out : def;
  }
  float Real(std::string_view section, std::string_view key, float def) const {
    auto v = profile_.Find(section, key);
    if (!v || v->empty()) return def;
    std::string text = *v;
    for (char& c : text) {
      if (c == ',') c = '.';  // written under a locale with a decimal comma
    }
    double d = 0;
    // Checked as a double before narrowing: a value beyond FLT_MAX, an infinity or a NaN gives the
    // default, so later pixel arithmetic starts from finite floats. "1,5" has become "1.5" by now.
    if (!TryStrToFloat(text, d) || !std::isfinite(d) || std::fabs(d) > FLT_MAX) return def;
    return static_cast<float>(d);
  }

 private:
  PrivateProfile profile_;
};

// Keeps the low 16 bits and reads them as signed, so an oversized number wraps instead of being
// refused: 40000 gives -25536 and 65537 gives 1.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// The same for an unsigned byte: 300 gives 44 and -1 gives 255.
uint8_t Low8(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// The section of a slot is the list name followed by the slot number, counted from 0. Reader and
// writer both build it here, which is what lets a saved slot return to its own place.
std::string Section(int list, int slot) { return std::string(MeterListName(list)) + std::to_string(slot); }

int16_t IndexOfPort(const ConnectionConfig* config, int32_t port) {
  // Without a configuration the index is 0, the value CheckedChannel treats as no connection.
  return config ? PortIndex(*config, port) : 0;
}

// The binding keys after "Port"; "dec" when withDec.
void ReadBinding(const LayoutReader& r, const std::string& s, const ConnectionConfig* config, MeterObject& o) {
  o.Port = r.Int(s, "Port", 0);
  // Looked up from the port under the current configuration. The "ConnectionNo" key that the
  // writer stores is not read, because the index depends on the order of the connections when the
  // file was saved, while the port still identifies the connection.
  o.ConnectionNo = IndexOfPort(config, o.Port);
  o.Channel = Low16(r.Int(s, "Channel", 0));
  o.Pos = r.Int(s, "Pos", 0);
  o.VarLen = Low8(r.Int(s, "VarLen", 0));
  o.Bit = Low8(r.Int(s, "Bit", 0));
  o.chType = Low8(r.Int(s, "chType", 0));
  o.offset = r.Real(s, "offset", 0.0f);
  o.factor = r.Real(s, "factor", 1.0f);
  o.dec = Low8(r.Int(s, "dec", 0));
}

void ReadFont(const LayoutReader& r, const std::string& s, MeterObject& o, std::string_view defName,
              int32_t defSize) {
  o.FontName = r.Str(s, "Font.Name", defName);
  o.FontSize = r.Int(s, "Font.Size", defSize);
  o.FontStyle = StrToFontStyle(r.Str(s, "Font.Style"));
  o.FontColor = static_cast<uint32_t>(r.Int(s, "Font.Color", 0));
}

uint32_t Colour(const LayoutReader& r, const std::string& s, std::string_view key, uint32_t def) {
  // Colours travel through the signed Int and are cast back, which keeps the bit pattern:
  // 0xFF000008 is stored as -16777208 and returns as 0xFF000008. The writer's Colour makes the
  // opposite cast.
  return static_cast<uint32_t>(r.Int(s, key, static_cast<int32_t>(def)));
}

// Table A: the label-bevel kinds, as CreateLabelBevel receives them.
MeterObject ReadLabelBevel(const LayoutReader& r, int list, const std::string& s, const ConnectionConfig* config) {
  MeterObject o = DefaultMeter(MeterListKind(list));
  // A LabelA shows no signal. It takes only its port from the file, and the remaining binding
  // fields get fixed neutral values, with a factor of 1 and the rest 0.
  const bool bound = list != LabelA;
  if (bound) {
    ReadBinding(r, s, config, o);
  } else {
    o.Port = r.Int(s, "Port", 0);
    o.ConnectionNo = 0;
    o.Channel = 0;
    o.Pos = 0;
    o.VarLen = o.Bit = o.chType = o.dec = 0;
    o.offset = 0;
    o.factor = 1;
  }
  // Position and size of these kinds are cut to 16 bits, unlike those in ReadOther, which keep the
  // full 32.
  o.Left = Low16(r.Int(s, "Left", 0));
  o.Top = Low16(r.Int(s, "Top", 0));
  const bool small = list == RectangleA;
  o.Height = Low16(r.Int(s, "Height", small ? 17 : 21));
  // Missing sizes depend on the kind: a RectangleA becomes 17 by 17, an EditA 80 wide and 21 high,
  // and the others 120 wide and 21 high.
  o.Width = Low16(r.Int(s, "Width", small ? 17 : (list == EditA ? 80 : 120)));
  o.FrameShape = StrToBevelShape(r.Str(s, "Shape", list == LabelA ? "" : "bsBox"));
  o.FrameStyle = StrToBevelStyle(r.Str(s, "Style", list == LabelA ? "" : "bsLowered"));
  const bool alarmColours = list == LabelA || list == EditA || list == RectangleC;
  const bool stateColours = list == RectangleA || list == RectangleB;
  // A colour the kind does not use is set to 0 and its key is not looked at. WriteObject stores
  // the same selection of colours per kind, so a new colour for a kind has to be added in both
  // places.
  o.Color = alarmColours ? Colour(r, s, "Color", kLightGrey) : 0;
  o.WarningColor = (list == EditA || list == RectangleC) ? Colour(r, s, "WarningColor", kYellow) : 0;
  o.AlarmColor = (list == EditA || list == RectangleC) ? Colour(r, s, "AlarmColor", kRed) : 0;
  o.TrueColor = stateColours ? Colour(r, s, "TrueColor", kGreen) : 0;
  o.FalseColor = stateColours ? Colour(r, s, "FalseColor", kLightGrey) : 0;
  if (list == EditA) {
    // The stored caption of an EditA is ignored and this fixed text takes its place. WriteObject
    // can leave that caption out of the image for the same reason: it is not part of what a load
    // restores.
    o.Caption = "999";
  } else if (list != RectangleA) {
    o.Caption = r.Str(s, "Caption");
  }
  o.Alignment = list == RectangleA ? StrToAlignment("") : StrToAlignment(r.Str(s, "Alignment"));
  // Only the exact value 1 means transparent; any other number reads as opaque, and the two state
  // rectangles are opaque whatever the file says.
  o.Transparent = (list == RectangleA || list == RectangleB) ? false : r.Int(s, "Transparent", 0) == 1;
  if (list == RectangleA) {
    o.FontName.clear();
    o.FontSize = 0;
    o.FontStyle = 0;
    o.FontColor = 0;
  } else {
    ReadFont(r, s, o, "Courier New", 11);
  }
  if (list == RectangleC) {
    // The keys count from 1 while the arrays count from 0, so "Value1" fills Values[0] and
    // "String8" fills Strings[7]. WriteObject uses the same shift.
    for (int i = 0; i < 7; ++i) o.Values[static_cast<std::size_t>(i)] = r.Real(s, "Value" + std::to_string(i + 1), 0.0f);
    for (int i = 0; i < 8; ++i) o.Strings[static_cast<std::size_t>(i)] = r.Str(s, "String" + std::to_string(i + 1));
  }
  return o;
}

// Table B: the kinds the loader creates itself.
MeterObject ReadOther(const LayoutReader& r, int list, const std::string& s, const ConnectionConfig* config) {
  MeterObject o = DefaultMeter(MeterListKind(list));
  // A BevelA is pure decoration, so it has no binding keys and keeps those fields as DefaultMeter
  // sets them.
  if (list != BevelA) ReadBinding(r, s, config, o);
  o.Left = r.Int(s, "Left", 0);
  o.Top = r.Int(s, "Top", 0);
  // A LabeledEditA has no size keys in the file; height and width stay as DefaultMeter gives them,
  // and WriteObject leaves them out as well.
  if (list != LabeledEditA) {
    o.Height = r.Int(s, "Height", 0);
    o.Width = r.Int(s, "Width", 0);
  }
  switch (list) {
    case BevelA:
      o.FrameShape = StrToBevelShape(r.Str(s, "Shape", "bsBox"));
      o.FrameStyle = StrToBevelStyle(r.Str(s, "Style", "bsLowered"));
      break;
    case ShapeA:
      o.ShapeType = StrToShapeType(r.Str(s, "Shape"));
      o.BorderWidth = r.Int(s, "BorderWidth", 1);
      o.BorderColor = Colour(r, s, "BorderColor", 0);
      o.TrueColor = Colour(r, s, "TrueColor", 0);
      o.FalseColor = Colour(r, s, "FalseColor", 0);
      break;
    case ButtonA:
    case CheckBoxA:
    case RadioButtonA:
      o.Caption = r.Str(s, "Caption");
      o.ReadOnly = r.Int(s, "ReadOnly", 0) != 0;
      if (list == ButtonA) {
        o.TrueColor = Colour(r, s, "TrueColor", 0);
        o.FalseColor = Colour(r, s, "FalseColor", 0);
      } else {
        o.Color = Colour(r, s, "Color", 0);
      }
      ReadFont(r, s, o, "", 0);
      if (list == RadioButtonA) {
        std::array<std::string, 8> items;
        int highest = 0;
        for (int i = 0; i < 8; ++i) {
          items[static_cast<std::size_t>(i)] = r.Str(s, "String" + std::to_string(i + 1));
          // Remembers the last non-empty item, not the number of items. With "String1" and
          // "String3" filled, highest is 3: the empty second item stays in the middle, so the
          // third keeps its position, and the empty tail is dropped.
          if (!items[static_cast<std::size_t>(i)].empty()) highest = i + 1;
        }
        o.Items.assign(items.begin(), items.begin() + highest);
      }
      break;
    case LabeledEditA:
      o.Caption = r.Str(s, "Caption");
      break;
    case LineA:
      o.LineWidth = Low8(r.Int(s, "LineWidth", 0));
      o.LineStyle = Low8(r.Int(s, "LineStyle", 0));
      o.TrueColor = Colour(r, s, "TrueColor", 0);
      o.FalseColor = Colour(r, s, "FalseColor", 0);
      break;
    default:
      break;
  }
  return o;
}


// ---- Zone lists and coil-id pairs ---------------------------------------

constexpr std::array<int, 6> kZoneTraceLists = {RMTraceA, FMTraceA, DCTraceA, RMTraceB, FMTraceB, DCTraceB};
// ParseLayout and ApplyLayout both walk this array. A tracking list missing from it would get its
// count but no objects, so a new tracking kind must be entered here.
constexpr std::array<int, 10> kTrackingLoadOrder = {RMTraceShapeA, RMTraceShapeB, FMTraceShapeA, FMTraceShapeB,
                                                    DCTraceShapeA, DCTraceShapeB, CircleA,       CircleB,
                                                    LabelTraceIdA, LabelTraceIdB};

// Keys of the third and fourth signal by family.
struct FamilyKeys {
  const char* thirdPort;
  const char* thirdChannel;
  const char* fourthPort;
  const char* fourthChannel;
};
// The third and fourth signal of a zone live in the same record fields for the three families;
// only their key names differ. ReadZoneTrace and WriteZoneTrace both ask here, so a name changed
// in this place changes for load and save together.
FamilyKeys KeysOf(TraceFamily f) {
  switch (f) {
    case TraceFamily::RM:
      return {"ZoneHeadPos_Port", "ZoneHeadPos_Channel", "ZoneTailPos_Port", "ZoneTailPos_Channel"};
    case TraceFamily::FM:
      return {"StripLen_Port", "StripLen_Channel", "ZoneLR_Port", "ZoneLR_Channel"};
    case TraceFamily::DC:
      break;
  }
  return {"StripHeadPos_Port", "StripHeadPos_Channel", "StripTailPos_Port", "StripTailPos_Channel"};
}

void ReadPorts(const LayoutReader& r, const std::string& s, std::string_view key, int n,
               const ConnectionConfig* config, std::vector<int32_t>& ports, std::vector<int16_t>& connections) {
  // Held in a local because ListEntries returns views into it; views into a temporary string would
  // dangle by the time the loop reads them.
  const std::string text = r.Str(s, key);
  const std::vector<std::string_view> e = ListEntries(text, n);
  for (int i = 0; i < n; ++i) {
    const int32_t port = StrToIntSafe(e[static_cast<std::size_t>(i)]);
    // Written by index, so the caller must have sized both vectors to at least n; ReadZoneTrace
    // does so through ResizeZoneLists.
    ports[static_cast<std::size_t>(i)] = port;
    connections[static_cast<std::size_t>(i)] = IndexOfPort(config, port);
  }
}

void ReadChannels(const LayoutReader& r, const std::string& s, std::string_view key, int n,
                  std::vector<int16_t>& channels) {
  const std::string text = r.Str(s, key);
  const std::vector<std::string_view> e = ListEntries(text, n);
  for (int i = 0; i < n; ++i) channels[static_cast<std::size_t>(i)] = Low16(StrToIntSafe(e[static_cast<std::size_t>(i)]));
}

// The scale of a stretch of line: 0 unless the right position lies beyond
// the left one.
float PixelsPerUnitOf(int32_t wholeLeft, int32_t wholeRight, float wholeLeftPos, float wholeRightPos) {
  const float span = wholeRightPos - wholeLeftPos;
  // Written as a negated comparison so that a NaN ends here too, along with a zero or negative
  // span. This also keeps the division below away from zero.
  if (!(span > 0)) return 0;
  // Subtracted in 64 bits, since two extreme 32-bit positions could overflow. With pixels 100 to
  // 900 and positions 0 to 40 the result is 800 / 40 = 20 pixels per unit.
  const int64_t pixels = static_cast<int64_t>(wholeRight) - wholeLeft;
  return static_cast<float>(static_cast<float>(pixels) / span);
}

// One zone-list section, its zone count already read (0 or more).
TZoneTrace ReadZoneTrace(const LayoutReader& r, int list, const std::string& s, int16_t zones,
                         const ConnectionConfig* config) {
  TZoneTrace z;
  z.Kind = MeterListKind(list);
  z.ZoneNum = zones;
  // Sizes the per-zone lists from ZoneNum, so it has to come after that assignment and before the
  // indexed writes below.
  ResizeZoneLists(z);
  const int n = zones;
  const std::string widths = r.Str(s, "ZoneWidth");
  const std::vector<std::string_view> w = ListEntries(widths, n);
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const float width = StrToFloatSafe(w[static_cast<std::size_t>(i)]);
    z.ZoneWidth[static_cast<std::size_t>(i)] = width;
    sum += width;
    // Each zone starts where the widths before it end: widths 10, 20 and 5 put the second zone at
    // 10 and the third at 30. The first keeps the value ResizeZoneLists gave it, and the last
    // width is not carried on, as no zone follows.
    if (i < n - 1) z.ZoneLeftPos[static_cast<std::size_t>(i) + 1] = sum;
  }
  // The family comes from the kind, which must therefore be set before this point.
  const FamilyKeys k = KeysOf(FamilyOfZoneKind(z.Kind));
  ReadPorts(r, s, "ZoneTraceId_Port", n, config, z.TraceIdPort, z.TraceIdConnectionNo);
  ReadPorts(r, s, "ZoneSpeed_Port", n, config, z.SpeedPort, z.SpeedConnectionNo);
  ReadPorts(r, s, k.thirdPort, n, config, z.ThirdPort, z.ThirdConnectionNo);
  ReadPorts(r, s, k.fourthPort, n, config, z.FourthPort, z.FourthConnectionNo);
  ReadChannels(r, s, "ZoneTraceId_Channel", n, z.TraceIdChannel);
  ReadChannels(r, s, "ZoneSpeed_Channel", n, z.SpeedChannel);
  ReadChannels(r, s, k.thirdChannel, n, z.ThirdChannel);
  ReadChannels(r, s, k.fourthChannel, n, z.FourthChannel);
  const std::string names = r.Str(s, "ZoneName");
  const std::vector<std::string_view> nm = ListEntries(names, n);
  for (int i = 0; i < n; ++i) z.ZoneName[static_cast<std::size_t>(i)] = std::string(nm[static_cast<std::size_t>(i)]);
  z.TrueColor = Colour(r, s, "TrueColor", 0);
  z.FalseColor = Colour(r, s, "FalseColor", 0);
  z.WholeLeft = r.Int(s, "WholeLeft", 0);
  z.WholeRight = r.Int(s, "WholeRight", 0);
  z.WholeLeftPos = r.Real(s, "WholeLeftPos", 0.0f);
  z.WholeRightPos = r.Real(s, "WholeRightPos", 0.0f);
  // Not stored in the file but derived from the four values above, so they have to be read first.
  z.PixelsPerUnit = PixelsPerUnitOf(z.WholeLeft, z.WholeRight, z.WholeLeftPos, z.WholeRightPos);
  z.Top = r.Int(s, "Top", 0);
  return z;
}

// A checked channel: the channel when the connection exists (index above 0)
// and holds a signal of that index, else 0.
int32_t CheckedChannel(const ConnectionConfig* config, int16_t connectionNo, int32_t channel) {
  if (!config || connectionNo <= 0 || connectionNo > ConnectionLimit(*config)) return 0;
  const auto& con = config->Connections[static_cast<std::size_t>(connectionNo)];
  // The size is converted to a signed number before 1 is taken off. A connection without signals
  // then gives -1, and channel 0 or above yields 0, where unsigned arithmetic would wrap to a huge
  // limit.
  const int64_t highest = static_cast<int64_t>(con.Vars.size()) - 1;
  return channel <= highest ? channel : 0;
}

void ReadCheckedChannels(const LayoutReader& r, const std::string& s, std::string_view key,
                         const ConnectionConfig* config, const std::vector<int16_t>& connections,
                         std::vector<int32_t>& channels, std::vector<int32_t>& checked) {
  const std::string text = r.Str(s, key);
  // The number of connections sets the number of entries, so the caller fills that vector first
  // and sizes the two outputs to match it.
  const int n = static_cast<int>(connections.size());
  const std::vector<std::string_view> e = ListEntries(text, n);
  for (int j = 0; j < n; ++j) {
    const int32_t ch = StrToIntSafe(e[static_cast<std::size_t>(j)]);
    // The channel is kept as read next to its checked form. WriteCoilIds stores this raw one, so
    // opening and saving a layout under a configuration that lacks the signal does not turn the
    // channel into 0 in the file.
    channels[static_cast<std::size_t>(j)] = ch;
    checked[static_cast<std::size_t>(j)] = CheckedChannel(config, connections[static_cast<std::size_t>(j)], ch);
  }
}

// One coil-id section; a record without pairs ends the reading.
TTraceIdCoilId ReadCoilIds(const LayoutReader& r, const std::string& s, const ConnectionConfig* config) {
  TTraceIdCoilId c;
  const std::string ports = r.Str(s, "TraceIdPort");
  const std::vector<std::string_view> e = ListEntries(ports, kMaxCoilIdPairs);
  for (const std::string_view field : e) {
    // The first empty field ends the list, so "5,7,,9," gives two pairs and the 9 is not reached.
    // The comma the writer puts after the last entry therefore adds no extra pair. The number of
    // ports found here sets the length of the other lists.
    if (field.empty()) break;
    const int32_t port = StrToIntSafe(field);
    c.TraceIdPort.push_back(port);
    c.TraceIdConnectionNo.push_back(IndexOfPort(config, port));
  }
  const std::size_t n = c.TraceIdPort.size();
  if (n == 0) return c;
  c.TraceIdChannel.resize(n);
  c.TraceIdChannelChecked.resize(n);
  c.CoilIdPort.resize(n);
  c.CoilIdConnectionNo.resize(n);
  c.CoilIdHighChannel.resize(n);
  c.CoilIdHighChannelChecked.resize(n);
  c.CoilIdLowChannel.resize(n);
  c.CoilIdLowChannelChecked.resize(n);
  c.TraceIdValue.resize(n);
  c.CoilIdText.resize(n);
  ReadCheckedChannels(r, s, "TraceIdChannel", config, c.TraceIdConnectionNo, c.TraceIdChannel,
                      c.TraceIdChannelChecked);
  const std::string coilPorts = r.Str(s, "CoilIdPort");
  const std::vector<std::string_view> cp = ListEntries(coilPorts, static_cast<int>(n));
  for (std::size_t j = 0; j < n; ++j) {
    c.CoilIdPort[j] = StrToIntSafe(cp[j]);
    c.CoilIdConnectionNo[j] = IndexOfPort(config, c.CoilIdPort[j]);
  }
  // Checks against CoilIdConnectionNo, which the loop above has just filled; moved ahead of it,
  // the check would run against unset connection indexes.
  ReadCheckedChannels(r, s, "CoilIdHighChannel", config, c.CoilIdConnectionNo, c.CoilIdHighChannel,
                      c.CoilIdHighChannelChecked);
  ReadCheckedChannels(r, s, "CoilIdLowChannel", config, c.CoilIdConnectionNo, c.CoilIdLowChannel,
                      c.CoilIdLowChannelChecked);
  return c;
}

// ---- Tracking shapes, circles and trace labels --------------------------

// The main binding. Position, length, bit, type and offset are read back as
// well, so a load and a save keep the binding and the frame length; files
// without them load with 0.
void ReadTrackingBinding(const LayoutReader& r, const std::string& s, const ConnectionConfig* config,
                         float factorDefault, TTrackingHead& h) {
  h.Main.Port = r.Int(s, "Port", 0);
  h.Main.ConnectionNo = IndexOfPort(config, h.Main.Port);
  h.Main.Channel = Low16(r.Int(s, "Channel", 0));
  h.Pos = r.Int(s, "Pos", 0);
  h.VarLen = Low8(r.Int(s, "VarLen", 0));
  h.Bit = Low8(r.Int(s, "Bit", 0));
  h.chType = Low8(r.Int(s, "chType", 0));
  h.offset = r.Real(s, "offset", 0.0f);
  // The default differs by caller: shapes and circles pass 0 and trace labels pass 1. The decimals
  // below default to 3, whereas ReadBinding uses 0 for the plain meters.
  h.factor = r.Real(s, "factor", factorDefault);
  h.Main.Decimals = Low8(r.Int(s, "dec", 3));
}

void ReadTrackingGeometry(const LayoutReader& r, const std::string& s, TTrackingHead& h) {
  h.Left = r.Int(s, "Left", 0);
  h.Top = r.Int(s, "Top", 0);
  h.Height = r.Int(s, "Height", 0);
  h.Width = r.Int(s, "Width", 0);
  h.TrueColor = Colour(r, s, "TrueColor", 0);
  h.FalseColor = Colour(r, s, "FalseColor", 0);
}

// A sub-binding from "<prefix>Port" and "<prefix>Channel".
void ReadSubBinding(const LayoutReader& r, const std::string& s, const std::string& prefix,
                    const ConnectionConfig* config, TZymVar& v) {
  // With the prefix "TraceId" the keys are "TraceIdPort" and "TraceIdChannel". Only port,
  // connection and channel are set; the other fields of the binding stay as they were, so a caller
  // that needs decimals sets them itself.
  v.Port = r.Int(s, prefix + "Port", 0);
  v.ConnectionNo = IndexOfPort(config, v.Port);
  v.Channel = Low16(r.Int(s, prefix + "Channel", 0));
}

template <typename T>
void ReadWholeLine(const LayoutReader& r, const std::string& s, T& o) {
  o.WholeLeft = r.Int(s, "WholeLeft", 0);
  o.WholeRight = r.Int(s, "WholeRight", 0);
  o.WholeLeftPos = r.Real(s, "WholeLeftPos", 0.0f);
  o.WholeRightPos = r.Real(s, "WholeRightPos", 0.0f);
  // The scale depends on the four values read just before it and has no key of its own. The
  // template serves shapes and circles alike, as both hold these five fields.
  o.PixelsPerUnit = PixelsPerUnitOf(o.WholeLeft, o.WholeRight, o.WholeLeftPos, o.WholeRightPos);
}

// The outline of an RM shape or a circle; a width of 0 draws none.
template <typename T>
void ReadOutline(const LayoutReader& r, const std::string& s, T& o) {
  o.ShapeType = StrToShapeType(r.Str(s, "Shape"));
  o.BorderWidth = r.Int(s, "BorderWidth", 1);
  o.BorderColor = Colour(r, s, "BorderColor", 0);
}

// The sub-binding key prefixes of a family, in the file's order.
struct SubBindingKey {
  const char* prefix;
  // A pointer to a member of TTraceShape, so one table row names both the key prefix in the file
  // and the field it fills.
  TZymVar TTraceShape::*binding;
};
constexpr SubBindingKey kRMSubBindings[] = {{"TailPos", &TTraceShape::TailPosBinding},
                                            {"TraceId", &TTraceShape::TraceIdBinding},
                                            {"Speed", &TTraceShape::SpeedBinding}};
constexpr SubBindingKey kFMSubBindings[] = {{"LR", &TTraceShape::LRBinding},
                                            {"TraceId", &TTraceShape::TraceIdBinding},
                                            {"Speed", &TTraceShape::SpeedBinding}};
constexpr SubBindingKey kDCSubBindings[] = {{"TailPos", &TTraceShape::TailPosBinding},
                                            {"TraceId", &TTraceShape::TraceIdBinding},
                                            {"F7LR", &TTraceShape::F7LRBinding},
                                            {"FMExitSpeed", &TTraceShape::FMExitSpeedBinding},
                                            {"StripTailSpeed", &TTraceShape::StripTailSpeedBinding}};

// ReadTraceShape and WriteTraceShape loop over the same table, which keeps their keys in step. A
// binding added to a family's table is loaded and saved without further code.
std::span<const SubBindingKey> SubBindingsOf(TraceFamily f) {
  switch (f) {
    case TraceFamily::RM:
      return kRMSubBindings;
    case TraceFamily::FM:
      return kFMSubBindings;
    case TraceFamily::DC:
      break;
  }
  return kDCSubBindings;
}

TTraceShape ReadTraceShape(const LayoutReader& r, int list, const std::string& s, const ConnectionConfig* config) {
  TTraceShape o;
  o.Kind = MeterListKind(list);
  // Family and set follow from the kind and are not stored; the choices of outline, geometry and
  // sub-bindings below rest on them.
  o.Family = FamilyOfShapeKind(o.Kind);
  o.SetB = IsSetBTrackingKind(o.Kind);
  const bool rm = o.Family == TraceFamily::RM;
  ReadTrackingBinding(r, s, config, 0.0f, o);
  ReadTrackingGeometry(r, s, o);
  if (rm) ReadOutline(r, s, o);
  o.ZoneName = r.Str(s, "ZoneName");
  o.ZoneLeftPos = r.Real(s, "ZoneLeftPos", 0.0f);
  o.ZoneLen = r.Real(s, "ZoneLen", 0.0f);
  // Read together with the zone's position and length ahead of the pixel helpers below, which are
  // handed the whole record.
  ReadWholeLine(r, s, o);
  // The zone's place on the line decides the column: the FM and DC shapes
  // take its left and width, RMTraceShapeA the left of its zone panel (which
  // has that geometry); "Left" and "Width" of the section give way.
  const int32_t zoneLeft = ZonePixelLeft(o);
  if (!rm) {
    o.Width = ZonePixelWidth(o);
    o.Left = zoneLeft;
  } else if (!o.SetB) {
    // Set A of the RM family takes the computed left but keeps the width of its section. Set B
    // reaches neither branch and keeps both values from the file.
    o.Left = zoneLeft;
  }
  for (const SubBindingKey& k : SubBindingsOf(o.Family)) ReadSubBinding(r, s, k.prefix, config, o.*k.binding);
  // Not in the file: the RM shapes show their tail position (and set A its
  // speed) with three decimals.
  if (rm) {
    o.TailPosBinding.Decimals = 3;
    // Done after the sub-bindings were read, and for set B only the tail position gets the three
    // decimals.
    if (!o.SetB) o.SpeedBinding.Decimals = 3;
  }
  return o;
}

TTraceCircle ReadTraceCircle(const LayoutReader& r, int list, const std::string& s, const ConnectionConfig* config) {
  TTraceCircle o;
  o.Kind = MeterListKind(list);
  ReadWholeLine(r, s, o);
  ReadTrackingBinding(r, s, config, 0.0f, o);
  ReadTrackingGeometry(r, s, o);
  ReadOutline(r, s, o);
  o.DeviceName = r.Str(s, "DeviceName");
  o.CenterPos = r.Real(s, "CenterPos", 0.0f);
  if (o.Kind == kKindCircleA) {
    // Replaces the "Left" read by ReadTrackingGeometry, so it must come after it and after
    // CenterPos and the whole line. A circle of set B keeps the left from its section.
    o.Left = CircleALoadedLeft(o);
  }
  return o;
}

TTraceLabel ReadTraceLabel(const LayoutReader& r, int list, const std::string& s, const ConnectionConfig* config) {
  TTraceLabel o;
  o.Kind = MeterListKind(list);
  ReadTrackingBinding(r, s, config, 1.0f, o);
  ReadTrackingGeometry(r, s, o);
  o.Alignment = StrToAlignment(r.Str(s, "Alignment"));
  o.Transparent = r.Int(s, "Transparent", 0) == 1;
  o.FontName = r.Str(s, "Font.Name", "Courier New");
  o.FontSize = r.Int(s, "Font.Size", 0);
  o.FontStyle = StrToFontStyle(r.Str(s, "Font.Style"));
  o.FontColor = Colour(r, s, "Font.Color", 0);
  o.ZoneName = r.Str(s, "ZoneName");
  for (std::size_t i = 0; i < o.Smallint.size(); ++i) {
    // Keys count from 1: the first element uses "Smallint1Name", "Smallint1Port" and
    // "Smallint1Channel".
    const std::string prefix = "Smallint" + std::to_string(i + 1);
    o.Smallint[i].Name = r.Str(s, prefix + "Name");
    ReadSubBinding(r, s, prefix, config, o.Smallint[i]);
  }
  return o;
}

// A value the reader gives back as written: one that would lose blanks at
// its ends or a pair of quotes around it is put in double quotes, which the
// reader removes.
std::string Quoted(std::string_view v) {
  const bool blankEnd = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
  // A pair needs two characters, so a lone quote is left as it is. 'x' in single quotes is written
  // as "'x'", and the reader, taking off the outer pair, gives back the inner one.
  const bool quotes = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  if (blankEnd || quotes) return "\"" + std::string(v) + "\"";
  return std::string(v);
}

// Formats typed values into text for the ProfileWriter, of which it holds only a reference, so
// that writer must outlive it. The crlf flag is passed through to Set; callers raise it on the key
// that closes a section or a group of keys, so a key added at the end of a section should take the
// flag over.
class LayoutWriter {
 public:
  explicit LayoutWriter(ProfileWriter& w) : w_(w) {}
  void Str(const std::string& s, std::string_view key, std::string_view v, bool crlf = false) {
    w_.Set(s, key, Quoted(v), crlf);
  }
  void Int(const std::string& s, std::string_view key, int64_t v, bool crlf = false) {
    w_.Set(s, key, std::to_string(v), crlf);
  }
  void Colour(const std::string& s, std::string_view key, uint32_t v, bool crlf = false) {
    // Written as a signed number, the form LayoutReader reads back; a colour with the top bit set
    // appears negative in the file.
    Int(s, key, static_cast<int32_t>(v), crlf);
  }
  void Real(const std::string& s, std::string_view key, float v, bool crlf = false) {
    w_.Set(s, key, FormatGeneralFloat(v), crlf);
  }
  void Binding(const std::string& s, const MeterObject& o) {
    Int(s, "Port", o.Port);
    Int(s, "ConnectionNo", o.ConnectionNo);
    Int(s, "Channel", o.Channel);
    Int(s, "Pos", o.Pos);
    Int(s, "VarLen", o.VarLen);
    Int(s, "Bit", o.Bit);
    Int(s, "chType", o.chType);
    Real(s, "offset", o.offset);
    Real(s, "factor", o.factor);
    Int(s, "dec", o.dec);
  }
  void Geometry(const std::string& s, const MeterObject& o) {
    Int(s, "Left", o.Left);
    Int(s, "Top", o.Top);
    Int(s, "Height", o.Height);
    Int(s, "Width", o.Width);
  }
  void Font(const std::string& s, const MeterObject& o) {
    Str(s, "Font.Name", o.FontName);
    Int(s, "Font.Size", o.FontSize);
    Str(s, "Font.Style", FontStyleToStr(o.FontStyle));
    Colour(s, "Font.Color", o.FontColor, true);
  }
  bool Has(const std::string& s, std::string_view key) const { return w_.HasKey(s, key); }

 private:
  ProfileWriter& w_;
};

void WriteObject(LayoutWriter& w, int list, const std::string& s, const MeterObject& o, bool shownValues) {
  w.Int(s, "id", o.Id);
  // The label and the bevel show no signal, so no binding keys are written for them.
  if (list != LabelA && list != BevelA) w.Binding(s, o);
  if (list == LabeledEditA) {
    w.Int(s, "Left", o.Left);
    w.Int(s, "Top", o.Top);
    w.Str(s, "Caption", o.Caption, true);
    return;
  }
  w.Geometry(s, o);
  switch (list) {
    case LabelA:
      w.Str(s, "Caption", o.Caption);
      w.Str(s, "Alignment", AlignmentToStr(o.Alignment));
      w.Int(s, "Transparent", o.Transparent ? 1 : 0);
      w.Str(s, "Shape", BevelShapeToStr(o.FrameShape));
      w.Str(s, "Style", BevelStyleToStr(o.FrameStyle));
      w.Colour(s, "Color", o.Color);
      w.Font(s, o);
      break;
    case EditA:
    case RectangleC:
      w.Str(s, "Shape", BevelShapeToStr(o.FrameShape));
      w.Str(s, "Style", BevelStyleToStr(o.FrameStyle));
      w.Colour(s, "Color", o.Color);
      w.Colour(s, "WarningColor", o.WarningColor);
      w.Colour(s, "AlarmColor", o.AlarmColor);
      // The caption of an EditA is written only when shown values are wanted. In the image for the
      // change check it is blank, so a different text in the field does not make the layout count
      // as changed. The caption of a RectangleC is part of the layout and is written either way.
      w.Str(s, "Caption", list == EditA && !shownValues ? std::string() : o.Caption);
      w.Str(s, "Alignment", AlignmentToStr(o.Alignment));
      w.Int(s, "Transparent", o.Transparent ? 1 : 0);
      if (list == EditA) {
        w.Font(s, o);
        break;
      }
      // The font keys are spelled out here because Font would raise the closing flag on the
      // colour, while the values and strings still follow; the flag goes to "String8" instead.
      w.Str(s, "Font.Name", o.FontName);
      w.Int(s, "Font.Size", o.FontSize);
      w.Str(s, "Font.Style", FontStyleToStr(o.FontStyle));
      w.Colour(s, "Font.Color", o.FontColor);
      for (int i = 0; i < 7; ++i) w.Real(s, "Value" + std::to_string(i + 1), o.Values[static_cast<std::size_t>(i)]);
      for (int i = 0; i < 8; ++i) {
        w.Str(s, "String" + std::to_string(i + 1), o.Strings[static_cast<std::size_t>(i)], i == 7);
      }
      break;
    case RectangleA:
    case RectangleB:
      w.Str(s, "Shape", BevelShapeToStr(o.FrameShape));
      w.Str(s, "Style", BevelStyleToStr(o.FrameStyle));
      w.Colour(s, "TrueColor", o.TrueColor);
      w.Colour(s, "FalseColor", o.FalseColor, list == RectangleA);
      if (list == RectangleB) {
        w.Str(s, "Caption", o.Caption);
        w.Str(s, "Alignment", AlignmentToStr(o.Alignment));
        w.Font(s, o);
      }
      break;
    case BevelA:
      w.Str(s, "Shape", BevelShapeToStr(o.FrameShape));
      w.Str(s, "Style", BevelStyleToStr(o.FrameStyle), true);
      break;
    case ShapeA:
      w.Str(s, "Shape", ShapeTypeToStr(o.ShapeType));
      w.Int(s, "BorderWidth", o.BorderWidth);
      w.Colour(s, "BorderColor", o.BorderColor);
      w.Colour(s, "TrueColor", o.TrueColor);
      w.Colour(s, "FalseColor", o.FalseColor, true);
      break;
    case ButtonA:
      w.Str(s, "Caption", o.Caption);
      w.Int(s, "ReadOnly", o.ReadOnly ? 1 : 0);
      w.Colour(s, "TrueColor", o.TrueColor);
      w.Colour(s, "FalseColor", o.FalseColor);
      w.Font(s, o);
      break;
    case CheckBoxA:
    case RadioButtonA: {
      w.Str(s, "Caption", o.Caption);
      w.Int(s, "ReadOnly", o.ReadOnly ? 1 : 0);
      w.Colour(s, "Color", o.Color);
      if (list == CheckBoxA) {
        w.Font(s, o);
        break;
      }
      w.Str(s, "Font.Name", o.FontName);
      w.Int(s, "Font.Size", o.FontSize);
      w.Str(s, "Font.Style", FontStyleToStr(o.FontStyle));
      w.Colour(s, "Font.Color", o.FontColor);
      const std::size_t n = o.Items.size();
      for (std::size_t i = 0; i < n; ++i) w.Str(s, "String" + std::to_string(i + 1), o.Items[i]);
      // Item keys the file still holds beyond the group's items would bring
      // removed items back at the next load.
      for (std::size_t i = n; i < 8; ++i) {
        const std::string key = "String" + std::to_string(i + 1);
        // Only a key already in the file is emptied. With three items and a file that holds five,
        // "String4" and "String5" become empty, and "String6" to "String8" are not added.
        if (w.Has(s, key)) w.Str(s, key, "");
      }
      break;
    }
    case LineA:
      w.Int(s, "LineWidth", o.LineWidth);
      w.Int(s, "LineStyle", o.LineStyle);
      w.Colour(s, "TrueColor", o.TrueColor);
      w.Colour(s, "FalseColor", o.FalseColor, true);
      break;
    default:
      break;
  }
}


// "%d," / "%.3f," / "%s," lists of the first n entries, "." whatever the
// locale; built in one pass.
template <typename T>
std::string IntList(const std::vector<T>& v, std::size_t n) {
  // The entries 3, -1 and 12 give "3,-1,12,", with a comma after the last one too. The loop also
  // stops at the end of the vector, so a count larger than the list writes fewer entries instead
  // of reading past it.
  std::string out;
  out.reserve(n * 4);
  // Enough for any 64-bit integer, which needs at most 20 characters with its sign, so the
  // conversion cannot run out of room.
  char buf[24];
  for (std::size_t i = 0; i < n && i < v.size(); ++i) {
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v[i]));
    out.append(buf, r.ptr);
    out += ',';
  }
  return out;
}

std::string WidthList(const std::vector<float>& v, std::size_t n) {
  std::string out;
  // The widest finite float in fixed form takes 44 characters: a sign, 39 digits, the point and
  // three decimals.
  char buf[64];
  for (std::size_t i = 0; i < n && i < v.size(); ++i) {
    const double d = v[i];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 3);
    if (r.ec == std::errc()) out.append(buf, r.ptr);
    else out += "0.000";
    out += ',';
  }
  return out;
}

std::string NameList(const std::vector<std::string>& v, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < v.size(); ++i) {
    out += v[i];
    out += ',';
  }
  return out;
}

void WriteZoneTrace(LayoutWriter& w, const std::string& s, const TZoneTrace& z) {
  // A negative zone count writes empty lists instead of turning into a huge unsigned length.
  const std::size_t n = z.ZoneNum > 0 ? static_cast<std::size_t>(z.ZoneNum) : 0;
  const FamilyKeys k = KeysOf(FamilyOfZoneKind(z.Kind));
  // A filled slot only needs an "id" that is not negative, as the reader tests no more than the
  // sign; zone lists and coil-id records therefore use 0.
  w.Int(s, "id", 0);
  w.Int(s, "ZoneNum", z.ZoneNum);
  w.Str(s, "ZoneWidth", WidthList(z.ZoneWidth, n));
  w.Str(s, "ZoneTraceId_Port", IntList(z.TraceIdPort, n));
  w.Str(s, "ZoneTraceId_Channel", IntList(z.TraceIdChannel, n));
  w.Str(s, "ZoneSpeed_Port", IntList(z.SpeedPort, n));
  w.Str(s, "ZoneSpeed_Channel", IntList(z.SpeedChannel, n));
  w.Str(s, k.thirdPort, IntList(z.ThirdPort, n));
  w.Str(s, k.thirdChannel, IntList(z.ThirdChannel, n));
  w.Str(s, k.fourthPort, IntList(z.FourthPort, n));
  w.Str(s, k.fourthChannel, IntList(z.FourthChannel, n));
  w.Str(s, "ZoneName", NameList(z.ZoneName, n));
  w.Colour(s, "TrueColor", z.TrueColor);
  w.Colour(s, "FalseColor", z.FalseColor);
  w.Int(s, "Top", z.Top);
  w.Int(s, "WholeLeft", z.WholeLeft);
  w.Int(s, "WholeRight", z.WholeRight);
  w.Real(s, "WholeLeftPos", z.WholeLeftPos);
  // Closes the section. The zone left positions and the scale are not written, since ReadZoneTrace
  // rebuilds them from the widths and the whole line.
  w.Real(s, "WholeRightPos", z.WholeRightPos, true);
}

void WriteCoilIds(LayoutWriter& w, const std::string& s, const TTraceIdCoilId& c) {
  const std::size_t n = c.PairCount();
  w.Int(s, "id", 0);
  w.Str(s, "TraceIdPort", IntList(c.TraceIdPort, n));
  // Here and below the channels are stored as they were read, not in their checked form, and the
  // connection indexes are left out because a load looks them up again.
  w.Str(s, "TraceIdChannel", IntList(c.TraceIdChannel, n));
  w.Str(s, "CoilIdPort", IntList(c.CoilIdPort, n));
  w.Str(s, "CoilIdHighChannel", IntList(c.CoilIdHighChannel, n));
  w.Str(s, "CoilIdLowChannel", IntList(c.CoilIdLowChannel, n), true);
}

// "id", the binding keys and the geometry keys of a tracking object. Left
// and top are the unscrolled screen's, as the record holds them: the B
// objects never scroll, and the A objects' records are kept unscrolled.
void WriteTrackingHead(LayoutWriter& w, const std::string& s, const TTrackingHead& h) {
  w.Int(s, "id", h.Id);
  w.Int(s, "Port", h.Main.Port);
  // Stored for completeness only; ReadTrackingBinding finds the index from the port again.
  w.Int(s, "ConnectionNo", h.Main.ConnectionNo);
  w.Int(s, "Channel", h.Main.Channel);
  w.Int(s, "Pos", h.Pos);
  w.Int(s, "VarLen", h.VarLen);
  w.Int(s, "Bit", h.Bit);
  w.Int(s, "chType", h.chType);
  w.Real(s, "offset", h.offset);
  w.Real(s, "factor", h.factor);
  w.Int(s, "dec", h.Main.Decimals);
  w.Int(s, "Left", h.Left);
  w.Int(s, "Top", h.Top);
  w.Int(s, "Height", h.Height);
  w.Int(s, "Width", h.Width);
}

template <typename T>
void WriteOutline(LayoutWriter& w, const std::string& s, const T& o) {
  w.Str(s, "Shape", ShapeTypeToStr(o.ShapeType));
  w.Int(s, "BorderWidth", o.BorderWidth);
  w.Colour(s, "BorderColor", o.BorderColor);
}

template <typename T>
void WriteWholeLine(LayoutWriter& w, const std::string& s, const T& o, bool crlf) {
  w.Int(s, "WholeLeft", o.WholeLeft);
  w.Int(s, "WholeRight", o.WholeRight);
  w.Real(s, "WholeLeftPos", o.WholeLeftPos);
  w.Real(s, "WholeRightPos", o.WholeRightPos, crlf);
}

void WriteTraceShape(LayoutWriter& w, const std::string& s, const TTraceShape& o) {
  WriteTrackingHead(w, s, o);
  // The outline keys exist only for the RM family, matching the same test in ReadTraceShape.
  if (o.Family == TraceFamily::RM) WriteOutline(w, s, o);
  w.Colour(s, "TrueColor", o.TrueColor);
  w.Colour(s, "FalseColor", o.FalseColor);
  w.Str(s, "ZoneName", o.ZoneName);
  w.Real(s, "ZoneLeftPos", o.ZoneLeftPos);
  w.Real(s, "ZoneLen", o.ZoneLen);
  WriteWholeLine(w, s, o, false);
  const std::span<const SubBindingKey> keys = SubBindingsOf(o.Family);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const TZymVar& v = o.*keys[i].binding;
    const std::string prefix = keys[i].prefix;
    w.Int(s, prefix + "Port", v.Port);
    // The last binding of the family closes the section, whichever table is in use.
    w.Int(s, prefix + "Channel", v.Channel, i + 1 == keys.size());
  }
}

void WriteTraceCircle(LayoutWriter& w, const std::string& s, const TTraceCircle& o) {
  WriteTrackingHead(w, s, o);
  WriteOutline(w, s, o);
  w.Colour(s, "TrueColor", o.TrueColor);
  w.Colour(s, "FalseColor", o.FalseColor);
  w.Str(s, "DeviceName", o.DeviceName);
  w.Real(s, "CenterPos", o.CenterPos);
  WriteWholeLine(w, s, o, true);
}

void WriteTraceLabel(LayoutWriter& w, const std::string& s, const TTraceLabel& o) {
  WriteTrackingHead(w, s, o);
  w.Str(s, "Alignment", AlignmentToStr(o.Alignment));
  w.Int(s, "Transparent", o.Transparent ? 1 : 0);
  w.Str(s, "Font.Name", o.FontName);
  w.Int(s, "Font.Size", o.FontSize);
  w.Str(s, "Font.Style", FontStyleToStr(o.FontStyle));
  w.Colour(s, "Font.Color", o.FontColor);
  w.Colour(s, "TrueColor", o.TrueColor);
  w.Colour(s, "FalseColor", o.FalseColor);
  w.Str(s, "ZoneName", o.ZoneName);
  for (std::size_t i = 0; i < o.Smallint.size(); ++i) {
    const std::string prefix = "Smallint" + std::to_string(i + 1);
    w.Str(s, prefix + "Name", o.Smallint[i].Name);
    w.Int(s, prefix + "Port", o.Smallint[i].Port);
    w.Int(s, prefix + "Channel", o.Smallint[i].Channel, i + 1 == o.Smallint.size());
  }
}

// Writes a tracking object's section; false for an empty slot.
bool WriteTrackingObject(LayoutWriter& w, const MeterModel& m, int list, int n, const std::string& s) {
  // The lookups are tried in turn, and the one that finds an object decides the writer. When none
  // does, nothing has been written and the caller marks the slot as empty.
  if (const TTraceShape* o = m.TraceShapeAt(list, n)) {
    WriteTraceShape(w, s, *o);
  } else if (const TTraceCircle* c = m.CircleAt(list, n)) {
    WriteTraceCircle(w, s, *c);
  } else if (const TTraceLabel* l = m.TraceLabelAt(list, n)) {
    WriteTraceLabel(w, s, *l);
  } else {
    return false;
  }
  return true;
}

// The kinds whose bound values "HMI_Frame_len" adds up.
bool CountsTowardsFrame(int list) {
  switch (list) {
    // Labels and bevels are absent because they show no signal, and the zone lists and coil-id
    // records are absent as well. A new bound kind must be added here, or its bytes are missing
    // from the total.
    case EditA: case RectangleA: case RectangleB: case RectangleC: case ShapeA: case ButtonA: case CheckBoxA:
    case RadioButtonA: case LabeledEditA: case LineA: case RMTraceShapeA: case FMTraceShapeA: case DCTraceShapeA:
    case CircleA: case LabelTraceIdA: case RMTraceShapeB: case FMTraceShapeB: case DCTraceShapeB: case CircleB:
    case LabelTraceIdB:
      return true;
    default:
      return false;
  }
}

// Reads a whole file within the size limit. Missing: empty text, true.
enum class FileRead { Ok, Missing, TooLarge, Failed };
FileRead ReadLayoutFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file or folder is told apart from other failures, because DigitalMetersOpen opens a
  // missing file as an empty layout but refuses one that cannot be read.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks apply to the very file that is
  // then read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::Failed;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxLayoutFileSize) {
    ::close(fd);
    return FileRead::TooLarge;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return FileRead::Failed;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // The size is tested again while reading, because the file can grow after the check above;
    // memory use stays within the limit plus one buffer.
    if (text.size() > kMaxLayoutFileSize) {
      ::close(fd);
      return FileRead::TooLarge;
    }
  }
  ::close(fd);
  return FileRead::Ok;
}

void Refuse(const std::string& text) EXCLUDES(WorkspaceMutex) { ShowMessageBox(SystemInformationCaption(), text, MessageIcon::Warning); }

}  // namespace

// Splits at commas into exactly count fields, trimmed of blanks and control characters. The text "
// 5 ,,7" with a count of 4 gives "5", an empty field, "7" and another empty field. Fields beyond
// the count are ignored, and a count of 0 or less gives an empty list. The results are views, so
// the text must live as long as they are used.
std::vector<std::string_view> ListEntries(std::string_view text, int count) {
  std::vector<std::string_view> out(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < out.size() && pos <= text.size(); ++i) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(pos, end - pos);
    while (!field.empty() && static_cast<unsigned char>(field.front()) <= 0x20) field.remove_prefix(1);
    while (!field.empty() && static_cast<unsigned char>(field.back()) <= 0x20) field.remove_suffix(1);
    out[i] = field;
    pos = end + 1;
  }
  return out;
}

int ReachableCoilIdRecords(const std::vector<TTraceIdCoilId>& records) {
  int n = 0;
  // Counts the leading records that have pairs: with 2, 1, 0 and 3 pairs the answer is 2, since
  // ParseLayout stops at the first section without any. The limit of 32767 is the one ParseLayout
  // puts on a list count.
  while (static_cast<std::size_t>(n) < records.size() && records[static_cast<std::size_t>(n)].PairCount() > 0 &&
         n < 32767) {
    ++n;
  }
  return n;
}

std::optional<ParsedLayout> ParseLayout(std::string_view text) {
  const LayoutReader r(text);
  ParsedLayout out;
  int64_t total = 0;
  for (int list = 0; list < kMeterListCount; ++list) {
    int32_t c = r.Int("Number", MeterListName(list), 0);
    // Limited to 32767 because the slot number is later stored as a 16-bit Id; a negative count
    // reads as 0.
    c = c < 0 ? 0 : (c > 32767 ? 32767 : c);
    out.Counts[static_cast<std::size_t>(list)] = c;
    total += c;
  }
  // Tested before any slot vector is sized, so a file with inflated counts is turned down without
  // the memory being asked for. The zones and coil-id pairs read below are added to the same
  // total.
  if (total > kMaxLayoutObjects) return std::nullopt;

  WindowPlace& p = out.Place;
  p.Top = r.Int("Position", "Top", 0);
  p.Left = r.Int("Position", "Left", 0);
  p.Height = r.Int("Position", "Height", 0);
  p.Width = r.Int("Position", "Width", 0);
  // All four values at 0, as in a file without a "Position" section, mean that no place is given,
  // and DigitalMetersOpen then leaves the window where it is.
  out.PlaceSet = p.Top != 0 || p.Left != 0 || p.Height != 0 || p.Width != 0;

  out.TargetIP = r.Str("MPC", "tgtIP");
  // An address that is no IPv4 text is dropped and not carried into the screen. The port below
  // keeps its low 16 bits, so 70000 reads as 4464.
  if (!IsIPv4(out.TargetIP)) out.TargetIP.clear();
  out.TargetPort = static_cast<uint16_t>(r.Int("MPC", "tgtPort", 0) & 0xFFFF);

  // Relies on the set B lists standing next to each other in the list numbering, from
  // RMTraceShapeB to DCTraceB; a list inserted between them would count as set B too.
  for (int list = RMTraceShapeB; list <= DCTraceB; ++list) {
    if (out.Counts[static_cast<std::size_t>(list)] > 0) out.BTrackingPresent = true;
  }

  // One snapshot is used for the whole parse, so the connection indexes of the objects fit
  // together even if the configuration is replaced meanwhile. It may be null, which the readers
  // accept.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // The zone lists first; their zones count towards the budget before any
  // list is made, so a layout asking for huge zone tables is refused cheaply.
  for (const int list : kZoneTraceLists) {
    auto& slots = out.ZoneTraces[static_cast<std::size_t>(list)];
    const int32_t count = out.Counts[static_cast<std::size_t>(list)];
    slots.resize(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      const std::string s = Section(list, n);
      // Only a negative "id" leaves the slot empty. A section without the key, or no section at
      // all, reads as 0 and gives an object made of the defaults.
      if (r.Int(s, "id", 0) < 0) continue;
      // Kept as its low 16 bits; a negative count reads as no zones.
      int16_t zones = Low16(r.Int(s, "ZoneNum", 0));
      if (zones < 0) zones = 0;
      total += zones;
      // Tested before ReadZoneTrace allocates its per-zone lists; up to 32767 zones can be asked
      // for by a single section.
      if (total > kMaxLayoutObjects) return std::nullopt;
      TZoneTrace z = ReadZoneTrace(r, list, s, zones, config.get());
      z.Id = 0;
      slots[static_cast<std::size_t>(n)] = std::move(z);
    }
  }

  // The coil-id pairs, up to the first section without any.
  const int32_t coilCount = out.Counts[TraceIdCoilId];
  out.CoilIds.resize(static_cast<std::size_t>(coilCount));
  for (int n = 0; n < coilCount; ++n) {
    const std::string s = Section(TraceIdCoilId, n);
    if (r.Int(s, "id", 0) < 0) continue;
    TTraceIdCoilId c = ReadCoilIds(r, s, config.get());
    // The record is not stored and later sections are not looked at. CoilIds keeps its full
    // length, with the remaining slots unset.
    if (c.PairCount() == 0) break;
    total += static_cast<int64_t>(c.PairCount());
    if (total > kMaxLayoutObjects) return std::nullopt;
    out.CoilIds[static_cast<std::size_t>(n)] = std::move(c);
  }

  // The tracking shapes, circles and trace labels, A before B in each group.
  for (const int list : kTrackingLoadOrder) {
    const int32_t count = out.Counts[static_cast<std::size_t>(list)];
    const std::size_t l = static_cast<std::size_t>(list);
    if (IsTraceShapeList(list)) out.TraceShapes[l].resize(static_cast<std::size_t>(count));
    if (IsCircleList(list)) out.Circles[l].resize(static_cast<std::size_t>(count));
    if (IsTraceLabelList(list)) out.TraceLabels[l].resize(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      const std::string s = Section(list, n);
      if (r.Int(s, "id", 0) < 0) continue;
      const std::size_t slot = static_cast<std::size_t>(n);
      if (IsTraceShapeList(list)) {
        out.TraceShapes[l][slot] = ReadTraceShape(r, list, s, config.get());
        // The Id is the slot number, whatever non-negative number the file holds, so the two
        // cannot drift apart. The cast loses nothing, as counts stop at 32767.
        out.TraceShapes[l][slot]->Id = static_cast<int16_t>(n);
      } else if (IsCircleList(list)) {
        out.Circles[l][slot] = ReadTraceCircle(r, list, s, config.get());
        out.Circles[l][slot]->Id = static_cast<int16_t>(n);
      } else {
        out.TraceLabels[l][slot] = ReadTraceLabel(r, list, s, config.get());
        out.TraceLabels[l][slot]->Id = static_cast<int16_t>(n);
      }
    }
  }

  for (int list = 0; list < kPlainListCount; ++list) {
    auto& slots = out.Objects[static_cast<std::size_t>(list)];
    const int32_t count = out.Counts[static_cast<std::size_t>(list)];
    slots.resize(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      const std::string s = Section(list, n);
      if (r.Int(s, "id", 0) < 0) continue;
      // The two readers apply different defaults and number ranges, so the list decides which one
      // is used. Kind and Id are set afterwards for both.
      MeterObject o = IsLabelBevelList(list) ? ReadLabelBevel(r, list, s, config.get())
                                             : ReadOther(r, list, s, config.get());
      o.Kind = MeterListKind(list);
      o.Id = static_cast<int16_t>(n);
      slots[static_cast<std::size_t>(n)] = std::move(o);
    }
  }
  return out;
}

// Replaces the content of the screen with a parsed layout, which it takes by value and empties by
// moving. It has no way to fail, so the caller finishes every check beforehand. The file name, the
// saved image and the caption are left to the caller.
void ApplyLayout(ParsedLayout layout, MeterScreen& screen) {
  // The selected object went with the layout before: nothing is selected.
  SelectedMeterIndex = -1;
  MeterModel& m = screen.Meters;
  m.RemoveAll();
  m.Reset();
  for (int list = 0; list < kMeterListCount; ++list) {
    // The counts come before the objects, so the slots exist when Place and its relatives fill
    // them. Slots without an object stay empty but keep their number.
    m.SetCount(list, layout.Counts[static_cast<std::size_t>(list)]);
  }
  for (int list = 0; list < kPlainListCount; ++list) {
    auto& slots = layout.Objects[static_cast<std::size_t>(list)];
    for (std::size_t n = 0; n < slots.size(); ++n) {
      if (slots[n]) m.Place(list, static_cast<int>(n), std::move(*slots[n]));
    }
  }
  for (const int list : kZoneTraceLists) {
    auto& slots = layout.ZoneTraces[static_cast<std::size_t>(list)];
    for (std::size_t n = 0; n < slots.size(); ++n) {
      if (slots[n]) m.PlaceZoneTrace(list, static_cast<int>(n), std::move(*slots[n]));
    }
  }
  for (const int list : kTrackingLoadOrder) {
    const std::size_t l = static_cast<std::size_t>(list);
    // A list has entries in only one of the three vectors, since ParseLayout sizes just the one
    // for its kind. The other two loops run zero times and need no test of the kind.
    for (std::size_t n = 0; n < layout.TraceShapes[l].size(); ++n) {
      if (layout.TraceShapes[l][n]) m.PlaceTraceShape(list, static_cast<int>(n), std::move(*layout.TraceShapes[l][n]));
    }
    for (std::size_t n = 0; n < layout.Circles[l].size(); ++n) {
      if (layout.Circles[l][n]) m.PlaceCircle(list, static_cast<int>(n), std::move(*layout.Circles[l][n]));
    }
    for (std::size_t n = 0; n < layout.TraceLabels[l].size(); ++n) {
      if (layout.TraceLabels[l][n]) m.PlaceTraceLabel(list, static_cast<int>(n), std::move(*layout.TraceLabels[l][n]));
    }
  }
  m.ResizeCoilIdRecords(layout.CoilIds.size());
  for (std::size_t n = 0; n < layout.CoilIds.size(); ++n) {
    if (layout.CoilIds[n]) m.SetCoilIdRecord(n, std::move(*layout.CoilIds[n]));
  }
  screen.TargetIP = std::move(layout.TargetIP);
  screen.TargetPort = layout.TargetPort;
  screen.BTrackingPresent = layout.BTrackingPresent;
}

// Exchanges the last four characters for ".bmp" whatever they are: "/lines/mill.dmc" gives
// "/lines/mill.bmp". A name shorter than four characters gives just ".bmp". The file is looked up
// without regard to case, in the current directory when the name has no folder.
std::string BackgroundPictureName(const std::string& layoutFileName) {
  const std::string base =
      (layoutFileName.size() >= 4 ? layoutFileName.substr(0, layoutFileName.size() - 4) : std::string()) + ".bmp";
  const std::size_t slash = base.rfind('/');
  if (slash == std::string::npos) return platform::FindFileNoCase(".", base);
  return platform::FindFileNoCase(base.substr(0, slash), base.substr(slash + 1));
}

// Opens a layout in an order that keeps the current one until success is certain: read, parse and
// set the background, each of which can refuse, and only then replace the meters. A step that can
// fail must stay ahead of ApplyLayout, or a refusal would leave the screen half changed.
bool DigitalMetersOpen(MeterScreen& screen, LayoutHost& host, const std::string& fileName) {
  std::string text;
  switch (ReadLayoutFile(fileName, text)) {
    case FileRead::TooLarge:
      Refuse("The layout " + fileName + " is too large to be a layout file.");
      return false;
    case FileRead::Failed:
      Refuse("The layout " + fileName + " cannot be read.");
      return false;
    // A missing file goes on with empty text, which parses as a layout without objects; the screen
    // then carries the given name, and a later save creates the file.
    case FileRead::Missing:
    case FileRead::Ok:
      break;
  }
  // A layout is sections of keys; bytes without any section are no layout
  // (saving over such a file would destroy it).
  if (!text.empty() && PrivateProfile(text).SectionNames().empty()) {
    Refuse("The file " + fileName + " is not a layout file.");
    return false;
  }
  std::optional<ParsedLayout> layout = ParseLayout(text);
  if (!layout) {
    Refuse("The layout " + fileName + " holds too many objects.");
    return false;
  }

  const std::string picture = BackgroundPictureName(fileName);
  struct stat st {};
  const bool hasPicture = ::stat(picture.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::string error;
  // The last step that can refuse. It comes after the parse, so a file that is turned down does
  // not change the background.
  if (!host.SetBackground(hasPicture ? picture : std::string(), &error)) {
    Refuse("The picture " + picture + " cannot be read" + (error.empty() ? "." : ": " + error));
    return false;
  }

  // Copied out now because the layout is moved away two lines below.
  const bool place = layout->PlaceSet;
  const WindowPlace where = layout->Place;
  ApplyLayout(std::move(*layout), screen);
  if (place) host.SetPlace(where);
  // Reads the flag from the screen, so it must follow ApplyLayout, which sets it.
  if (screen.BTrackingPresent) host.PrepareTrackingSurface();
  screen.LayoutFileName = fileName;
  // Built from the loaded objects, not from the text of the file. Defaults filled in and numbers
  // cut to range by the readers therefore do not count as unsaved changes right after opening.
  screen.SavedImage = LayoutImage(screen);
  host.SetCaption(fileName + std::string(kCaptionSuffix));
  host.MetersChanged();
  return true;
}

std::string LayoutImage(const MeterScreen& screen) {
  ProfileWriter writer;
  // A zero place and zero scrolling keep window moves out of the image, and passing false leaves
  // out the captions of EditA objects. The writer starts empty, so foreign keys in the file on
  // disk play no part either.
  WriteLayout(screen, WindowPlace{}, 0, 0, writer, false);
  return writer.Text();
}

bool HasUnsavedChanges(const MeterScreen& screen) {
  // Nothing opened or saved yet: the empty layout is what there is to lose.
  const std::string saved = screen.SavedImage.empty() ? LayoutImage(MeterScreen{}) : screen.SavedImage;
  // Compares complete texts, so each call writes the whole layout anew. Only what WriteLayout puts
  // out can be noticed as a change; a property without a key goes unseen.
  return LayoutImage(screen) != saved;
}

void WriteLayout(const MeterScreen& screen, const WindowPlace& place, int scrollX, int scrollY,
                 ProfileWriter& writer, bool shownValues) {
  LayoutWriter w(writer);
  const MeterModel& m = screen.Meters;
  // A first value to put the key at the head of "Number", ahead of the counts; the real sum is
  // known only after the objects are written and is set by the last line.
  w.Int("Number", "HMI_Frame_len", 0);
  const int coilIds = ReachableCoilIdRecords(m.CoilIdRecords());
  for (int list = 0; list < kMeterListCount; ++list) {
    // Only the coil-id records a reload reaches are written.
    const int count = list == TraceIdCoilId ? coilIds : m.Count(list);
    w.Int("Number", MeterListName(list), count, list == LineA || list == DCTraceA || list == DCTraceB);
  }
  w.Str("MPC", "tgtIP", screen.TargetIP);
  w.Int("MPC", "tgtPort", screen.TargetPort, true);
  w.Int("Position", "Top", place.Top);
  w.Int("Position", "Left", place.Left);
  // The scroll offset is added in 64 bits, so the sum cannot overflow: a height of 600 with 150
  // scrolled is stored as 750.
  w.Int("Position", "Height", static_cast<int64_t>(place.Height) + scrollY);
  w.Int("Position", "Width", static_cast<int64_t>(place.Width) + scrollX, true);

  int16_t frameLen = 0;
  for (int list = 0; list < kPlainListCount; ++list) {
    for (int n = 0; n < m.Count(list); ++n) {
      const std::string s = Section(list, n);
      const MeterObject* o = m.At(list, n);
      if (!o) {
        // An empty slot gets only this mark. The slots after it keep their numbers, and older keys
        // the section may hold in the file are passed over at load because the reader looks at
        // "id" first.
        w.Int(s, "id", -1);
        continue;
      }
      WriteObject(w, list, s, *o, shownValues);
      if (CountsTowardsFrame(list)) {
        // The sum is kept as a signed 16-bit number and wraps on the way: 32760 plus 10 gives
        // -32766. The step through the unsigned type makes the cut to 16 bits explicit.
        frameLen = static_cast<int16_t>(static_cast<uint16_t>(frameLen + HmiValueLength(o->chType, o->VarLen)));
      }
    }
  }
  for (int n = 0; n < coilIds; ++n) {
    // Uses the count found above, so the number of sections agrees with the one written under
    // "Number".
    WriteCoilIds(w, Section(TraceIdCoilId, n), m.CoilIdRecords()[static_cast<std::size_t>(n)]);
  }
  // The tracking kinds follow in the list order, which is the writer's
  // section order: the A objects, the A zone lists, the B objects, the B
  // zone lists. The zone lists add nothing to "HMI_Frame_len".
  for (int list = TraceIdCoilId + 1; list < kMeterListCount; ++list) {
    for (int n = 0; n < m.Count(list); ++n) {
      const std::string s = Section(list, n);
      if (IsZoneTraceList(list)) {
        if (const TZoneTrace* z = m.ZoneTraceAt(list, n)) {
          WriteZoneTrace(w, s, *z);
        } else {
          w.Int(s, "id", -1);
        }
        continue;
      }
      if (!WriteTrackingObject(w, m, list, n, s)) {
        w.Int(s, "id", -1);
        continue;
      }
      // Cannot be null here: WriteTrackingObject returned true, so the slot holds a tracking
      // object.
      const TTrackingHead* h = m.TrackingAt(list, n);
      if (CountsTowardsFrame(list)) {
        frameLen = static_cast<int16_t>(static_cast<uint16_t>(frameLen + HmiValueLength(h->chType, h->VarLen)));
      }
    }
  }
  w.Int("Number", "HMI_Frame_len", frameLen);
}

bool DigitalMeters2dmc(const MeterScreen& screen, const LayoutHost& host, const std::string& fileName) {
  ProfileWriter writer;
  // The present content of the file is loaded first, so keys and sections WriteLayout does not set
  // are carried over into the saved file. When loading fails the function returns before Save, and
  // the file stays as it is.
  if (!writer.Load(fileName)) return false;
  WriteLayout(screen, host.Place(), host.ScrollX(), host.ScrollY(), writer);
  return writer.Save(fileName);
}

}  // namespace zym
