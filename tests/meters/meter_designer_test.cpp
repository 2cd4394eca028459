// The designer's add commands, placement grid, object menu and shift.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/meters/meter_designer.h"
#include "support/connection_config.h"

namespace zym {
namespace {

// Flags follow from the type code, so a case only picks the code: 9 makes a bit at index 5, 7 a
// string, and others stay plain values. The fixed offset 2 and gain 0.5 are what the binding test
// later expects to find in the object.
TVar Signal(const char* name, const char* unit, uint8_t typeCode, int16_t valuePos, int16_t len = 0) {
  TVar v;
  v.Name = name;
  v.Unit = unit;
  v.TypeCode = typeCode;
  v.IsBit = typeCode == 9;
  v.IsString = typeCode == 7;
  v.ValuePos = valuePos;
  v.Len = len;
  v.BitIndex = typeCode == 9 ? 5 : 0;
  v.Offset = 2;
  v.Gain = 0.5f;
  return v;
}

// An empty TVar goes in front of the given signals, so the first real one sits at index 1 and
// channel numbers in node texts count from 1. CH is taken before that and counts real signals
// only.
TConnection Connection(int32_t port, uint16_t frameLen, std::vector<TVar> vars) {
  TConnection c;
  c.Port = port;
  c.Kind = 1;
  c.ValueFrameLen = frameLen;
  c.CH = static_cast<int16_t>(vars.size());
  c.Vars.push_back(TVar{});
  for (auto& v : vars) c.Vars.push_back(v);
  return c;
}

// Port 7 (frame at buffer byte 8): 1 "Speed" [m/s] REAL at 4, 2 "Run" BIT at
// 8, 3 "Coil" STRING[10] at 9. Port 9 (at 8 + 40 + 4): 1 "Temp" REAL at 0.
class Designer : public ::testing::Test {
 public:
  void SetUp() override {
    // With a 40-byte frame starting at 8 and 4 bytes between frames, the second frame starts at 8
    // + 40 + 4 = 52. Changing a frame length here moves the positions expected in
    // BindingFromTheSignal.
    config_ = config_test::UseConnections(
        {Connection(7, 40, {Signal("Speed", "m/s", 5, 4), Signal("Run", "", 9, 8, 1), Signal("Coil", "", 7, 9, 10)}),
         Connection(9, 20, {Signal("Temp", "C", 5, 0)})});
    layout_ = ComputeMeterFrameLayout(config_);
    // The selection lives in globals rather than in the fixture, so it is put back to "nothing
    // selected" before each test; otherwise a test could start with the selection of an earlier
    // one in the same process.
    SelectedMeterKind = 0;
    SelectedMeterIndex = -1;
  }
  // Returns the slot of the new object, or a negative number when none was added. The 650 x 500
  // area is large enough that the placement tests using it never reach the last cell.
  int Add(uint8_t kind, DesignerNode node = {2, "1:Speed", "7:line"}) {
    return AddMeter(model_, kind, node, *layout_, 650, 500);
  }
  // An empty slot gives {-1, -1}, so a missing object shows up as a failed comparison instead of a
  // null dereference.
  CellPosition At(int list, int slot) const {
    const MeterObject* o = model_.At(list, slot);
    return o ? CellPosition{o->Left, o->Top} : CellPosition{-1, -1};
  }
  // Commands such as CopyFormat, ToTarget and RemoveSelected take no slot argument; they work on
  // these two globals. A test must therefore select again before a command that is meant for
  // another object.
  void Select(int list, int slot) {
    SelectedMeterKind = MeterListKind(list);
    SelectedMeterIndex = static_cast<int16_t>(slot);
  }
  // A tracking shape, circle or trace label at (left, top), shaped further by
  // `more` (called with the record of the list's type).
  template <class More = void (*)(TTrackingHead&)>
  void PlaceTracking(int list, int slot, int32_t left, int32_t top, More more = [](TTrackingHead&) {}) {
    // The lambda is generic because the three list families hold different record types. It is
    // compiled for each of them whatever `list` is at run time, so `more` must compile for all
    // three too; a callback touching a field that one type lacks has to guard it.
    auto fill = [&](auto record) {
      record.Left = left;
      record.Top = top;
      more(record);
      return record;
    };
    if (IsTraceShapeList(list)) model_.PlaceTraceShape(list, slot, fill(TTraceShape{}));
    if (IsCircleList(list)) model_.PlaceCircle(list, slot, fill(TTraceCircle{}));
    if (IsTraceLabelList(list)) model_.PlaceTraceLabel(list, slot, fill(TTraceLabel{}));
  }
  CellPosition TrackingCell(int list, int slot) const {
    const TTrackingHead* t = model_.TrackingAt(list, slot);
    return t ? CellPosition{t->Left, t->Top} : CellPosition{-1, -1};
  }

  config_test::ScopedConnectionConfig scoped_;
  ConnectionConfigPtr config_;
  MeterFrameLayoutPtr layout_;
  MeterModel model_;
  DesignerState state_;
};

// The node text is "channel:name" and the parent text "port:name"; both numbers must resolve.
// Blanks around a number are accepted, as is further text after the name. Each case also runs
// through AddMeter, which must refuse exactly the nodes that SignalOfNode refuses.
TEST_F(Designer, SignalOfNodeNeedsAKnownSignalNode) {
  struct Case {
    DesignerNode node;
    bool found;
  } cases[] = {
      {{-1, "", ""}, false},
      {{1, "7:line", "root"}, false},        // a connection node
      {{2, "1:Speed", "8:none"}, false},     // unknown port
      {{2, "0:Speed", "7:line"}, false},     // channel 0
      {{2, "4:beyond", "7:line"}, false},    // beyond the connection
      {{2, "x:Speed", "7:line"}, false},     // not a number
      {{2, "1:Temp,note", "9:oven"}, true},
      {{2, " 2 : Run", " 7 :line"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.Text + " / " + c.node.ParentText);
    EXPECT_EQ(SignalOfNode(c.node, *layout_).has_value(), c.found);
    EXPECT_EQ(Add(kKindRectangleA, c.node) >= 0, c.found);
  }
}

// Pos is the frame's start in the buffer plus 14 plus the signal's own position: "Speed" gives 8 +
// 14 + 4 = 26, "Temp" 52 + 14 + 0 = 66. VarLen of a REAL is 4 although its Len is 0, while the
// string takes its Len of 10.
TEST_F(Designer, BindingFromTheSignal) {
  struct Case {
    DesignerNode node;
    int16_t connectionNo;
    int32_t pos;
    uint8_t varLen, bit, chType;
  } cases[] = {
      {{2, "1:Speed", "7:a"}, 1, 8 + 4 + 14, 4, 0, 5},
      {{2, "2:Run", "7:a"}, 1, 8 + 8 + 14, 1, 5, 9},
      {{2, "3:Coil", "7:a"}, 1, 8 + 9 + 14, 10, 0, 7},
      {{2, "1:Temp", "9:b"}, 2, 52 + 0 + 14, 4, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.Text);
    const int slot = Add(kKindEditA, c.node);
    ASSERT_GE(slot, 0);
    const MeterObject& o = *model_.At(EditA, slot);
    EXPECT_EQ(o.Port, c.connectionNo == 1 ? 7 : 9);
    // ConnectionNo is the connection's place in the configuration, counted from 1, not its port:
    // port 9 is connection 2.
    EXPECT_EQ(o.ConnectionNo, c.connectionNo);
    EXPECT_EQ(o.Pos, c.pos);
    EXPECT_EQ(o.VarLen, c.varLen);
    EXPECT_EQ(o.Bit, c.bit);
    EXPECT_EQ(o.chType, c.chType);
    // These come from the signal's Offset and Gain, whereas dec is not part of the signal set up
    // here and keeps the new object's value of 3.
    EXPECT_EQ(o.offset, 2.0f);
    EXPECT_EQ(o.factor, 0.5f);
    EXPECT_EQ(o.dec, 3);
  }
}

// Rows are 23 high; captions go to the column at x 0 and values to the one at x 125. The first
// label starts one row down, which leaves {0, 0} free for the bevel. Different value kinds share
// one column, so each takes the next cell there.
TEST_F(Designer, LabelsAndValuesFillTheGridColumnByColumn) {
  EXPECT_EQ(At(LabelA, Add(kKindLabelA)), (CellPosition{0, 23}));
  EXPECT_EQ(At(LabelA, Add(kKindLabelA)), (CellPosition{0, 46}));
  EXPECT_EQ(At(LabelA, Add(kKindLabelA)), (CellPosition{0, 69}));
  EXPECT_EQ(At(BevelA, Add(kKindBevelA)), (CellPosition{0, 0}));
  EXPECT_EQ(At(EditA, Add(kKindEditA)), (CellPosition{125, 0}));
  EXPECT_EQ(At(ShapeA, Add(kKindShapeA)), (CellPosition{125, 23}));
  EXPECT_EQ(At(RadioButtonA, Add(kKindRadioButtonA)), (CellPosition{125, 46}));
  // A line does not take a value cell.
  EXPECT_EQ(At(LineA, Add(kKindLineA)), (CellPosition{125, 69}));
  EXPECT_EQ(At(ButtonA, Add(kKindButtonA)), (CellPosition{125, 69}));
  // The label's caption is the node's second field; the radio group's items.
  EXPECT_EQ(model_.At(LabelA, 0)->Caption, "Speed");
  EXPECT_EQ(model_.At(RadioButtonA, 0)->Items, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(Designer, FullColumnMovesOnAndAFullGridGivesTheLastCell) {
  // 430 x 46: two columns of two rows.
  std::vector<CellPosition> got;
  // Columns are 213 wide, so the second value column is at 125 + 213 = 338, and 46 / 23 gives two
  // rows. The fifth field finds all four cells taken and is laid over the last one.
  for (int i = 0; i < 5; ++i) got.push_back(At(EditA, AddMeter(model_, kKindEditA, {2, "1:S", "7:a"}, *layout_, 430, 46)));
  EXPECT_EQ(got, (std::vector<CellPosition>{{125, 0}, {125, 23}, {338, 0}, {338, 23}, {338, 23}}));
  // Smaller than one cell: the first cell.
  EXPECT_EQ(At(LabelA, AddMeter(model_, kKindLabelA, {}, *layout_, 100, 10)), (CellPosition{0, 0}));
  // A width of 212 is one short of a column. The first cell is then given even though a field from
  // the loop above already occupies it.
  EXPECT_EQ(At(EditA, AddMeter(model_, kKindEditA, {2, "1:S", "7:a"}, *layout_, 212, 500)), (CellPosition{125, 0}));
}

// These fields have a grid apart from the value cells and take no area size. Index 2 is at x 5 + 2
// * 162 = 329 in the top row, and index 5 is back at x 5 but 60 lower, which fits rows of five.
TEST_F(Designer, LabelledFieldsTakeTheirOwnGrid) {
  std::vector<CellPosition> got;
  for (int i = 0; i < 6; ++i) {
    const int slot = AddLabeledField(model_, SignalOfNode({2, "1:Speed", "7:a"}, *layout_));
    got.push_back(At(LabeledEditA, slot));
  }
  EXPECT_EQ(got[2], (CellPosition{329, 25}));
  EXPECT_EQ(got[5], (CellPosition{5, 85}));
  // Without a signal the call returns -1 and must leave the list as it was, hence the count of 6
  // after it.
  EXPECT_EQ(AddLabeledField(model_, std::nullopt), -1);
  EXPECT_EQ(model_.Count(LabeledEditA), 6);
}

// Slots are identities: the new object takes the freed slot 0 and gets the matching Id, while the
// others keep theirs. The list does not grow, so its count stays 3.
TEST_F(Designer, FreedSlotIsReusedAndKeepsTheOthers) {
  for (int i = 0; i < 3; ++i) Add(kKindEditA);
  model_.Remove(EditA, 0);
  EXPECT_EQ(Add(kKindEditA), 0);
  EXPECT_EQ(model_.At(EditA, 0)->Id, 0);
  EXPECT_EQ(model_.At(EditA, 2)->Id, 2);
  EXPECT_EQ(model_.Count(EditA), 3);
}

// The unit is added in brackets only when there is one. The long case makes sure nothing is cut
// off: 160 + 12 characters and the two brackets are 174.
TEST_F(Designer, LabelledFieldCaption) {
  struct Case {
    const char* name;
    const char* unit;
    std::string caption;
  } cases[] = {
      {"Speed", "m/s", "Speed[m/s]"},
      {"Run", "", "Run"},
  };
  for (const auto& c : cases) EXPECT_EQ(LabeledFieldCaption(Signal(c.name, c.unit, 5, 0)), c.caption);
  TVar longName = Signal("", "unit", 5, 0);
  longName.Name = std::string(160, 'n');
  longName.Unit = "abcdefghijkl";
  EXPECT_EQ(LabeledFieldCaption(longName).size(), 174u);
}

TEST_F(Designer, TargetCommands) {
  const int slot = Add(kKindEditA);
  Select(EditA, slot);
  // The target's sizes are still unset here; applying them would lose the field's default width of
  // 80.
  ToTarget(model_, state_, TargetCommand::Width);  // no target yet
  EXPECT_EQ(model_.At(EditA, slot)->Width, 80);
  ToTarget(model_, state_, TargetCommand::Top);
  EXPECT_EQ(model_.At(EditA, slot)->Top, 0);

  // Four different numbers, none of them equal to the other field's values, so a command that
  // mixes up two attributes fails its case.
  model_.Edit(EditA, slot, [](MeterObject& o) { o.Left = 10; o.Top = 20; o.Width = 30; o.Height = 40; });
  SetAsTarget(model_, state_);
  const int other = Add(kKindEditA);
  struct Case {
    TargetCommand command;
    CellPosition leftTop;
    int32_t width, height;
  } cases[] = {
      {TargetCommand::Left, {10, 23}, 80, 21},
      {TargetCommand::Top, {125, 20}, 80, 21},
      {TargetCommand::Width, {125, 23}, 30, 21},
      {TargetCommand::Height, {125, 23}, 80, 40},
      {TargetCommand::WidthHeight, {125, 23}, 30, 40},
      {TargetCommand::LeftWidth, {10, 23}, 30, 21},
      {TargetCommand::LeftWidthHeight, {10, 23}, 30, 40},
  };
  for (const auto& c : cases) {
    // Each command changes the field, so it is put back first; otherwise an attribute aligned by
    // an earlier case would hide a command that touches too much or too little.
    model_.Edit(EditA, other, [](MeterObject& o) { o.Left = 125; o.Top = 23; o.Width = 80; o.Height = 21; });
    Select(EditA, other);
    ToTarget(model_, state_, c.command);
    const MeterObject& o = *model_.At(EditA, other);
    EXPECT_EQ((CellPosition{o.Left, o.Top}), c.leftTop) << static_cast<int>(c.command);
    EXPECT_EQ(o.Width, c.width) << static_cast<int>(c.command);
    EXPECT_EQ(o.Height, c.height) << static_cast<int>(c.command);
  }
  // A line is not aligned; a removed selection is not either.
  const int line = Add(kKindLineA);
  Select(LineA, line);
  ToTarget(model_, state_, TargetCommand::Left);
  // The target's left is 10, so a line still at 125 shows that the command passed it by.
  EXPECT_EQ(model_.At(LineA, line)->Left, 125);
}

// A width of 0 must survive the copy as a real value, not be taken for "not set". The second round
// pastes 2 over the cleared border, so a pasted 0 must not stick either.
TEST_F(Designer, ShapeBorderPasteSetsThePen) {
  const int a = Add(kKindShapeA), b = Add(kKindShapeA);
  model_.Edit(ShapeA, a, [](MeterObject& o) { o.BorderWidth = 0; o.FalseColor = 0x123456; o.ShapeType = 5; });
  Select(ShapeA, a);
  CopyFormat(model_, state_);
  Select(ShapeA, b);
  PasteFormat(model_, state_);
  EXPECT_EQ(model_.At(ShapeA, b)->BorderWidth, 0);  // clear pen
  EXPECT_EQ(model_.At(ShapeA, b)->FalseColor, 0x123456u);
  EXPECT_EQ(model_.At(ShapeA, b)->ShapeType, 5);
  model_.Edit(ShapeA, a, [](MeterObject& o) { o.BorderWidth = 2; });
  Select(ShapeA, a);
  CopyFormat(model_, state_);
  Select(ShapeA, b);
  PasteFormat(model_, state_);
  EXPECT_EQ(model_.At(ShapeA, b)->BorderWidth, 2);  // solid again
}

// CopyFormat overwrites only the fields the selected kind uses, so state_.CompFormat builds up
// over several copies. PasteFormat likewise applies only what the receiving kind uses.
TEST_F(Designer, CopyKeepsWhatTheKindDoesNotUseAndPasteCrossesKinds) {
  const int edit = Add(kKindEditA);
  model_.Edit(EditA, edit, [](MeterObject& o) { o.dec = 5; o.Color = 0x11; o.FontSize = 14; o.Width = 99; });
  Select(EditA, edit);
  CopyFormat(model_, state_);
  const TCompFormat copied = state_.CompFormat;
  EXPECT_EQ(copied.dec, 5);
  EXPECT_EQ(copied.Width, 99);

  // A labelled value field copies nothing.
  const int field = AddLabeledField(model_, SignalOfNode({2, "1:Speed", "7:a"}, *layout_));
  Select(LabeledEditA, field);
  CopyFormat(model_, state_);
  EXPECT_EQ(state_.CompFormat, copied);

  // A bevel copies only its size and frame; the rest stays from the field.
  const int bevel = Add(kKindBevelA);
  // The format holds styles by name, so FrameStyle 1 is expected as "bsRaised" after the copy.
  model_.Edit(BevelA, bevel, [](MeterObject& o) { o.Width = 7; o.FrameStyle = 1; });
  Select(BevelA, bevel);
  CopyFormat(model_, state_);
  EXPECT_EQ(state_.CompFormat.Width, 7);
  EXPECT_EQ(state_.CompFormat.Style, "bsRaised");
  EXPECT_EQ(state_.CompFormat.dec, 5);

  // Pasted on a check box: size, colour and font; no dec.
  const int box = Add(kKindCheckBoxA);
  Select(CheckBoxA, box);
  PasteFormat(model_, state_);
  const MeterObject& o = *model_.At(CheckBoxA, box);
  // One paste mixes two copies: the width 7 is the bevel's, the colour and font size are the value
  // field's. The format's dec is 5, yet the check box keeps its own 3.
  EXPECT_EQ(o.Width, 7);
  EXPECT_EQ(o.Color, 0x11u);
  EXPECT_EQ(o.FontSize, 14);
  EXPECT_EQ(o.dec, 3);
}

TEST_F(Designer, RemoveLeavesAnEmptySlotExceptForLines) {
  const int a = Add(kKindEditA);
  Add(kKindEditA);
  const int line = Add(kKindLineA);
  Select(EditA, a);
  const uint64_t before = model_.Generation();
  RemoveSelected(model_);
  EXPECT_EQ(model_.At(EditA, a), nullptr);
  // Count includes the emptied slot, so the indices of later objects stay valid. Code walking a
  // list up to Count must expect null from At.
  EXPECT_EQ(model_.Count(EditA), 2);
  EXPECT_GT(model_.Generation(), before);
  RemoveSelected(model_);  // already gone: nothing
  // The selection still points at the emptied slot after a removal, which is why every command has
  // to cope with a selected object that is gone.
  EXPECT_EQ(SelectedMeterIndex, a);
  Select(LineA, line);
  RemoveSelected(model_);
  EXPECT_NE(model_.At(LineA, line), nullptr);
}

TEST_F(Designer, ShiftMovesDesignerObjectsOnly) {
  const int label = Add(kKindLabelA);
  // Set A's tracking objects are designer objects; set B's are not.
  const struct {
    int list;
    bool moves;
  } cases[] = {
      {RMTraceShapeA, true}, {FMTraceShapeA, true},  {DCTraceShapeA, true},  {CircleA, true},
      {LabelTraceIdA, true}, {RMTraceShapeB, false}, {FMTraceShapeB, false}, {DCTraceShapeB, false},
      {CircleB, false},      {LabelTraceIdB, false},
  };
  // The objects go into slot 1 while slot 0 was never placed, so the shift has to get past an
  // unused slot.
  for (const auto& c : cases) PlaceTracking(c.list, 1, 40, 60);
  MoveAllMeters(model_, -5, 3);
  // The label starts at {0, 23}; a shift by -5 takes it to a negative left, which is kept and not
  // held at 0.
  EXPECT_EQ(At(LabelA, label), (CellPosition{-5, 26}));
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    EXPECT_EQ(TrackingCell(c.list, 1), c.moves ? (CellPosition{35, 63}) : (CellPosition{40, 60}));
  }
}

TEST_F(Designer, TrackingObjectsTakeValueCells) {
  const struct {
    int list;
    bool takes;
  } cases[] = {
      {RMTraceShapeA, true}, {FMTraceShapeA, true}, {DCTraceShapeA, true},  {CircleA, true},
      {LabelTraceIdA, true}, {CircleB, false},      {RMTraceShapeB, false}, {LabelTraceIdB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    // Objects left from the previous case would still occupy cells and change where the field
    // lands.
    model_.Reset();
    PlaceTracking(c.list, 0, 125, 0);
    EXPECT_EQ(At(EditA, Add(kKindEditA)), c.takes ? (CellPosition{125, 23}) : (CellPosition{125, 0}));
  }
}

// The kind table of the copied format for set A's tracking objects: the
// shapes with an outline (RM shapes, circles) carry ShapeA's fields, the
// others size and colours only.
TEST_F(Designer, TrackingFormatByTheKindTable) {
  const struct {
    int list;
    bool outline;
  } cases[] = {
      {RMTraceShapeA, true}, {CircleA, true}, {FMTraceShapeA, false}, {DCTraceShapeA, false}, {LabelTraceIdA, false},
  };
  // Each outline field starts with a value that differs from the object's, so afterwards it is
  // clear whether the copy wrote it or left it alone.
  TCompFormat before;
  before.ShapeType = "stEllipse";
  before.BorderWidth = 9;
  before.BorderColor = 0x999999;
  before.Alignment = "taLeftJustify";
  before.dec = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    model_.Reset();
    PlaceTracking(c.list, 0, 0, 0, [](auto& o) {
      o.Height = 11;
      o.Width = 22;
      o.TrueColor = 0x44;
      o.FalseColor = 0x55;
      // The trace label's record has no border fields, and this callback is compiled for it as
      // well; without the check the test would not build.
      if constexpr (requires { o.BorderWidth; }) {
        o.ShapeType = 3;  // round square
        o.BorderWidth = 0;
        o.BorderColor = 0x33;
      }
    });
    state_.CompFormat = before;
    Select(c.list, 0);
    CopyFormat(model_, state_);
    const TCompFormat& f = state_.CompFormat;
    EXPECT_EQ(f.Height, 11);
    EXPECT_EQ(f.Width, 22);
    EXPECT_EQ(f.TrueColor, 0x44u);
    EXPECT_EQ(f.FalseColor, 0x55u);
    // FM and DC shapes use the same record as RM shapes and hold ShapeType 3 here too, but their
    // format keeps "stEllipse". The list decides what is copied, not the fields the record happens
    // to have.
    EXPECT_EQ(f.ShapeType, c.outline ? "stRoundSquare" : "stEllipse");
    EXPECT_EQ(f.BorderWidth, c.outline ? 0 : 9);
    EXPECT_EQ(f.BorderColor, c.outline ? 0x33u : 0x999999u);
    EXPECT_EQ(f.Alignment, "taLeftJustify");  // not the trace label's
    EXPECT_EQ(f.dec, 4);

    // Pasting a ShapeA's format: size and colours everywhere, the outline
    // only where the kind has one.
    const int shape = Add(kKindShapeA);
    model_.Edit(ShapeA, shape, [](MeterObject& o) {
      o.Height = 7; o.Width = 8; o.ShapeType = 4; o.BorderWidth = 2; o.BorderColor = 0x66; o.TrueColor = 0x77;
      o.FalseColor = 0x88;
    });
    Select(ShapeA, shape);
    CopyFormat(model_, state_);
    Select(c.list, 0);
    // Taken after the shape was added and edited, so the increase checked below can only come from
    // the paste.
    const uint64_t generation = model_.Generation();
    PasteFormat(model_, state_);
    EXPECT_GT(model_.Generation(), generation);
    const TTrackingHead* head = model_.TrackingAt(c.list, 0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Height, 7);
    EXPECT_EQ(head->Width, 8);
    EXPECT_EQ(head->TrueColor, 0x77u);
    EXPECT_EQ(head->FalseColor, 0x88u);
    const TTraceShape* s = model_.TraceShapeAt(c.list, 0);
    const TTraceCircle* circle = model_.CircleAt(c.list, 0);
    // Both pointers are null for the trace label, which has no outline to check. FM and DC shapes
    // do get here and must still hold the 3, 0 and 0x33 they were placed with.
    if (s || circle) {
      EXPECT_EQ(s ? s->ShapeType : circle->ShapeType, c.outline ? 4 : 3);
      EXPECT_EQ(s ? s->BorderWidth : circle->BorderWidth, c.outline ? 2 : 0);
      EXPECT_EQ(s ? s->BorderColor : circle->BorderColor, c.outline ? 0x66u : 0x33u);
    }
  }
}

TEST_F(Designer, TrackingObjectsRemoveAndAlignByKind) {
  const struct {
    int list;
    bool arranged;  // removed, target set from it, aligned by every command
  } cases[] = {
      {RMTraceShapeA, true}, {FMTraceShapeA, true}, {DCTraceShapeA, true}, {CircleA, true}, {LabelTraceIdA, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    model_.Reset();
    // A target left over from the previous case would give the trace label a TargetWidth of 30
    // where 0 is expected.
    state_ = DesignerState{};
    PlaceTracking(c.list, 0, 10, 20, [](auto& o) { o.Width = 30; o.Height = 40; });
    PlaceTracking(c.list, 1, 100, 200, [](auto& o) { o.Width = 5; o.Height = 6; });
    Select(c.list, 0);
    SetAsTarget(model_, state_);
    EXPECT_EQ(state_.TargetWidth, c.arranged ? 30 : 0);
    // SetAsTarget ignores a trace label, so the target is written by hand. For the other kinds
    // these are the values it has just stored, and all cases go on from the same target.
    state_.TargetLeft = 10;
    state_.TargetTop = 20;
    state_.TargetWidth = 30;
    state_.TargetHeight = 40;

    Select(c.list, 1);
    ToTarget(model_, state_, TargetCommand::Top);
    EXPECT_EQ(model_.TrackingAt(c.list, 1)->Top, c.arranged ? 20 : 200);
    ToTarget(model_, state_, TargetCommand::WidthHeight);
    EXPECT_EQ(model_.TrackingAt(c.list, 1)->Width, c.arranged ? 30 : 5);
    // "To target left width height" also aligns a trace label.
    ToTarget(model_, state_, TargetCommand::LeftWidthHeight);
    const TTrackingHead* t = model_.TrackingAt(c.list, 1);
    // CellPosition serves only as a pair here: its second value is the width, not the top.
    EXPECT_EQ((CellPosition{t->Left, t->Width}), (CellPosition{10, 30}));
    EXPECT_EQ(t->Height, 40);

    RemoveSelected(model_);
    EXPECT_EQ(model_.TrackingAt(c.list, 1) == nullptr, c.arranged);
    EXPECT_NE(model_.TrackingAt(c.list, 0), nullptr);
    // Two in every case: a trace label is not removed, and a removed shape or circle leaves its
    // slot behind.
    EXPECT_EQ(model_.Count(c.list), 2);
    // A removed object takes no further command.
    ToTarget(model_, state_, TargetCommand::Top);
    PasteFormat(model_, state_);
    // Neither command may bring an object back into the emptied slot; the trace label, which was
    // never removed, is still there.
    EXPECT_EQ(model_.TrackingAt(c.list, 1) == nullptr, c.arranged);
  }
}

}  // namespace
}  // namespace zym
