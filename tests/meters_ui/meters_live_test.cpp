// The meters screen with its feeds running: values from the test rings and
// from bus messages reach the widgets, operator writes reach the write-back
// images, a load during refreshes, and the closing protocol.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "client/meters/ui/tracking_widgets.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "platform/local_bus.h"
#include "support/connection_config.h"
#include "support/ring_writer.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

using testing_support::TestRingWriter;
constexpr int kWaitMs = 20000;  // an upper bound for a wait, never a speed check

void OwnSharedMemoryNames() {
  static const bool once = [] {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    setenv("ZYM_SHM_PREFIX", (std::string(p ? p : "") + "metersui" + std::to_string(getpid()) + "_").c_str(), 1);
    return true;
  }();
  (void)once;
}

TVar Signal(uint8_t typeCode, int16_t pos, uint8_t bit = 0) {
  TVar v;
  v.TypeCode = typeCode;
  v.DataType = typeCode;
  v.IsBit = typeCode == 9;
  v.ValuePos = pos;
  v.FramePosRecv = pos;
  v.Len = typeCode == 9 ? 1 : 4;
  v.BitIndex = bit;
  v.Gain = 1;
  return v;
}

// Port 7 (served): REAL at 0, BIT 2 at 4, DINT at 5; frames of 23 bytes.
constexpr int kFrameLen = 14 + 9;

std::vector<uint8_t> Frame(float real, bool bit) {
  std::vector<uint8_t> f = TestRingWriter::ValueFrame(7, 45000.0, kFrameLen);
  std::memcpy(f.data() + 14, &real, 4);
  f[14 + 4] = bit ? 0x04 : 0x00;
  return f;
}

const char* kLayout =
    "[Number]\nEditA=1\nRectangleA=1\nButtonA=2\nCheckBoxA=1\nRadioButtonA=1\n"
    "[EditA0]\nPort=7\nChannel=1\ndec=2\nLeft=10\nTop=10\nWidth=80\nHeight=21\n"
    "[RectangleA0]\nPort=7\nChannel=2\nLeft=10\nTop=40\nWidth=80\nHeight=21\n"
    "[ButtonA0]\nPort=7\nChannel=2\nTrueColor=65280\nFalseColor=14737632\nLeft=10\nTop=70\nWidth=80\nHeight=21\n"
    "[ButtonA1]\nPort=7\nChannel=3\nReadOnly=1\nLeft=100\nTop=70\nWidth=80\nHeight=21\n"
    "[CheckBoxA0]\nPort=7\nChannel=1\nLeft=10\nTop=100\nWidth=80\nHeight=21\n"
    "[RadioButtonA0]\nPort=7\nChannel=3\nLeft=10\nTop=130\nWidth=120\nHeight=84\nString1=a\nString2=b\n"
    "String3=c\n";

class MetersLive : public MetersUiSuite {
 protected:
  void SetUp() override {
    OwnSharedMemoryNames();
    dir_ = testing_support::MakeTempDir("zym-meters-live-");
    savedServerDir_ = ServerDataDir;
    ServerDataDir = dir_.string() + "/";
    TConnection c;
    c.Port = 7;
    c.Kind = 1;
    c.CH = 3;
    c.ValueFrameLen = kFrameLen;
    c.Vars = {TVar{}, Signal(5, 0), Signal(9, 4, 2), Signal(2, 5)};
    ConnectionConfig config;
    config.FramesPerMap = 10;
    config.ConnectionCount = 1;
    config.Connections.push_back(c);
    PublishConnectionConfig(std::move(config));
    writer_ = std::make_unique<TestRingWriter>();
    ASSERT_TRUE(writer_->ok());
    TestRingWriter::Publish(0, 1);
  }
  void TearDown() override {
    form_.reset();
    writer_.reset();
    ServerDataDir = savedServerDir_;
    std::filesystem::remove_all(dir_);
  }
  TDigitalMetersForm& Open(const char* layout = kLayout) {
    form_ = std::make_unique<TDigitalMetersForm>();
    form_->LayoutSearched = true;
    const std::string path = (dir_ / "l.dmc").string();
    std::ofstream(path, std::ios::binary) << layout;
    EXPECT_TRUE(DigitalMetersOpen(form_->Screen(), *form_, path));
    form_->show();
    form_->FormActivate();
    return *form_;
  }
  QString EditText() const {
    auto* edit = static_cast<TLabel_Bevel*>(form_->WidgetOf(EditA, 0));
    return edit && edit->CaptionLabel ? edit->CaptionLabel->Text() : QString();
  }
  bool WaitForText(const QString& text) {
    return QTest::qWaitFor([&] { return EditText() == text; }, kWaitMs);
  }

  config_test::ScopedConnectionConfig scoped_;
  std::filesystem::path dir_;
  std::string savedServerDir_;
  std::unique_ptr<TestRingWriter> writer_;
  std::unique_ptr<TDigitalMetersForm> form_;
};

TEST_F(MetersLive, RingValuesReachEveryKindOfMeter) {
  TestRingWriter::WriteAt(1, 3, Frame(12.3f, true));
  TestRingWriter::Publish(3, 1);
  TDigitalMetersForm& form = Open();
  ASSERT_TRUE(WaitForText("12.30")) << EditText().toStdString();
  const MeterObject* edit = form.Screen().Meters.At(EditA, 0);
  EXPECT_EQ(edit->Caption, "12.30");  // what a save writes
  auto* rect = static_cast<TLabel_Bevel*>(form.WidgetOf(RectangleA, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rect->CaptionLabel->Background() == kGreen; }, kWaitMs));
  auto* button = static_cast<TButtonA*>(form.WidgetOf(ButtonA, 0));
  EXPECT_EQ(button->Color(), QColor(0, 255, 0));
  EXPECT_TRUE(static_cast<TCheckBoxA*>(form.WidgetOf(CheckBoxA, 0))->Checked());
  EXPECT_EQ(form.Feed().LastCopiedIndex.load(), 3);
  EXPECT_TRUE(form.Feed().SharedMemoryFed.load());
  // A new slot: the next cycle follows it.
  TestRingWriter::WriteAt(1, 4, Frame(-2.5f, false));
  TestRingWriter::Publish(4, 1);
  ASSERT_TRUE(WaitForText("-2.50"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rect->CaptionLabel->Background() == kLightGrey; }, kWaitMs));
}

TEST_F(MetersLive, BusMessagesFeedTheScreen) {
  TestRingWriter::WriteAt(1, 0, Frame(45.5f, false));
  TestRingWriter::WriteAt(1, 6, Frame(66.0f, false));
  TDigitalMetersForm& form = Open();
  const platform::BusWindow to{"TDigitalMetersForm", static_cast<uint32_t>(getpid())};
  ASSERT_EQ(platform::PostBusMessage(to, platform::RegisterMessage(kScreenDataMessageName), 0, 65537),
            platform::PostResult::Sent);
  ASSERT_TRUE(WaitForText("45.50"));
  EXPECT_TRUE(form.Feed().MessageFed.load());
  ASSERT_EQ(platform::PostBusMessage(to, platform::RegisterMessage(kMetersLiveDataMessageName), 6, 0),
            platform::PostResult::Sent);
  ASSERT_TRUE(WaitForText("66.00"));
}

TEST_F(MetersLive, OperatorWritesReachTheImages) {
  TDigitalMetersForm& form = Open();
  const std::vector<uint8_t> before = TheWriteBackImages().Image(1);
  auto image = [] { return TheWriteBackImages().Image(1); };
  QWidget* button = form.WidgetOf(ButtonA, 0);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_GE(image().size(), 5u);
  EXPECT_EQ(image()[4] & 0x04, 0x04);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(image()[4] & 0x04, 0);
  QTest::mousePress(button, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(image()[4] & 0x04, 0);  // the right button writes nothing
  QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(5, 5));

  auto* box = static_cast<TCheckBoxA*>(form.WidgetOf(CheckBoxA, 0));
  box->SetChecked(true);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
  float real = 0;
  std::memcpy(&real, image().data(), 4);
  EXPECT_EQ(real, 1.0f);

  auto* radio = static_cast<TRadioButtonA*>(form.WidgetOf(RadioButtonA, 0));
  radio->SetItemIndex(2);
  QTest::mouseRelease(radio, Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_GE(image().size(), 9u);
  int32_t whole = 0;
  std::memcpy(&whole, image().data() + 5, 4);
  EXPECT_EQ(whole, 3);
  // The read-only button on the same channel writes nothing.
  QTest::mouseClick(form.WidgetOf(ButtonA, 1), Qt::LeftButton, {}, QPoint(5, 5));
  std::memcpy(&whole, image().data() + 5, 4);
  EXPECT_EQ(whole, 3);
}

TEST_F(MetersLive, LoadsDuringRefreshesShowTheNewLayout) {
  TestRingWriter::WriteAt(1, 2, Frame(7.25f, true));
  TestRingWriter::Publish(2, 1);
  TDigitalMetersForm& form = Open();
  ASSERT_TRUE(WaitForText("7.25"));
  const std::string path = (dir_ / "m.dmc").string();
  for (int round = 0; round < 12; ++round) {
    std::string layout = std::string("[Number]\nEditA=") + std::to_string(1 + round % 3) + "\n";
    for (int k = 0; k <= round % 3; ++k) {
      const std::string s = "[EditA" + std::to_string(k) + "]\n";
      layout += s + "Port=7\nChannel=1\ndec=" + std::to_string(k + 1) + "\nWidth=80\nHeight=21\n";
    }
    std::ofstream(path, std::ios::binary) << layout;
    ASSERT_TRUE(DigitalMetersOpen(form.Screen(), form, path));
    QTest::qWait(round % 4 * 20);
  }
  // The last layout has three fields of 1, 2 and 3 decimals.
  ASSERT_TRUE(WaitForText("7.3"));
  auto* third = static_cast<TLabel_Bevel*>(form.WidgetOf(EditA, 2));
  EXPECT_TRUE(QTest::qWaitFor([&] { return third->CaptionLabel->Text() == "7.250"; }, kWaitMs));
}

TEST_F(MetersLive, CloseWaitsForTheThreadsAndAReopenRestartsThem) {
  TestRingWriter::WriteAt(1, 3, Frame(1.0f, true));
  TestRingWriter::Publish(3, 1);
  TDigitalMetersForm& form = Open();
  ASSERT_TRUE(WaitForText("1.00"));
  ASSERT_TRUE(form.Running());
  form.close();  // refused while the threads run
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Feed().Closing.load());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs));  // Timer1 closes it
  EXPECT_FALSE(form.Running());
  EXPECT_FALSE(form.Feed().Closing.load());
  EXPECT_EQ(form.Feed().LastCopiedIndex.load(), 3);
  form.show();
  form.FormActivate();
  EXPECT_TRUE(form.Running());
  EXPECT_EQ(form.Feed().CopyThreadStarts.load(), 2);
  EXPECT_EQ(form.Feed().LastCopiedIndex.load(), 3);
}

// An edit in the property editor changes the one edited meter in place: the
// refresh that follows sets the radio group's item without a click, so the
// selection stays on the meter the user chose (and the next edit goes there).
TEST_F(MetersLive, SelectionStaysOnTheEditedMeterWhileTheRefreshRuns) {
  TestRingWriter::WriteAt(1, 3, Frame(1.5f, true));
  TestRingWriter::Publish(3, 1);
  TDigitalMetersForm& form = Open();
  ASSERT_TRUE(WaitForText("1.50"));
  QPointer<QWidget> edit = form.WidgetOf(EditA, 0);
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(SelectedMeterKind, kKindEditA);
  ShowPropertyEditor(form);
  TfrmProperty* editor = PropertyEditorOf(form);
  ASSERT_NE(editor, nullptr);
  for (const char* left : {"30", "40"}) {
    editor->Edit(PropertyEdit::Left)->setText(left);
    emit editor->Edit(PropertyEdit::Left)->editingFinished();
    const int applied = form.AppliedResults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.AppliedResults() >= applied + 2; }, kWaitMs));
    EXPECT_EQ(SelectedMeterKind, kKindEditA);
    EXPECT_EQ(SelectedMeterIndex, 0);
    ASSERT_TRUE(edit);
    EXPECT_EQ(form.WidgetOf(EditA, 0), edit.data());  // the same widget, moved
    EXPECT_EQ(edit->x(), std::stoi(left));
  }
  EXPECT_EQ(form.Screen().Meters.At(EditA, 0)->Left, 40);
  EXPECT_EQ(form.Screen().Meters.At(RadioButtonA, 0)->Left, 10);
}

// A frame of port 7 with the REAL, the bit and the DINT (a ring frame holds
// every number as a 32-bit float).
std::vector<uint8_t> Frame(float real, bool bit, int32_t whole) {
  std::vector<uint8_t> f = Frame(real, bit);
  const float value = static_cast<float>(whole);
  std::memcpy(f.data() + 14 + 5, &value, 4);
  return f;
}

// A tracking zone on a running screen keeps the trace id it took at its
// edge through the designer's actions: leaving an unchanged field with Tab
// and "Shift down 5mil" (which rebuilds the widgets) do not start the
// tracking afresh, so the zone does not take the trace id the signal reads
// now.
TEST_F(MetersLive, TrackingZoneKeepsItsTraceIdThroughTabAndShift) {
  TestRingWriter::WriteAt(1, 1, Frame(0.25f, true, 9));  // LR rises with trace id 9
  TestRingWriter::Publish(1, 1);
  TDigitalMetersForm& form = Open();
  TTraceShape zone;
  zone.Main = {"", 7, 1, 1, 0};           // the strip fraction: the REAL
  zone.LRBinding = {"", 7, 1, 2, 0};      // the bit
  zone.TraceIdBinding = {"", 7, 1, 3, 0};  // the DINT
  zone.ZoneName = "F1";
  zone.ZoneLen = 10;
  zone.WholeLeft = 200;
  zone.WholeRight = 600;
  zone.PixelsPerUnit = 10;
  zone.Left = 300;
  zone.Top = 300;
  zone.Width = 100;
  zone.Height = 20;
  form.Screen().Meters.SetCount(FMTraceShapeA, 1);
  form.Screen().Meters.PlaceTraceShape(FMTraceShapeA, 0, zone);
  form.MetersChanged();
  const auto traceIdShown = [&] {
    auto* shape = qobject_cast<TStackTraceShapeA*>(form.WidgetOf(FMTraceShapeA, 0));
    return shape && shape->Labels[0] ? shape->Labels[0]->Text() : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return traceIdShown() == "9"; }, kWaitMs)) << traceIdShown().toStdString();
  // The trace-id signal reads 13 from now on; LR stays up.
  int slot = 2;
  const auto next = [&](float real, const char* shown) {
    TestRingWriter::WriteAt(1, slot, Frame(real, true, 13));
    TestRingWriter::Publish(slot++, 1);
    return WaitForText(shown);
  };
  ASSERT_TRUE(next(0.5f, "0.50"));
  EXPECT_EQ(traceIdShown(), "9");

  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::mouseClick(form.WidgetOf(EditA, 0), Qt::LeftButton, {}, QPoint(5, 5));
  ShowPropertyEditor(form);
  QLineEdit* left = PropertyEditorOf(form)->Edit(PropertyEdit::Left);
  const uint64_t generation = form.Screen().Meters.Generation();
  QTest::mouseClick(left, Qt::LeftButton);
  ASSERT_TRUE(left->hasFocus());
  QTest::keyClick(left, Qt::Key_Tab);
  EXPECT_NE(form.Screen().Meters.Generation(), generation);  // the field was applied, unchanged
  ASSERT_TRUE(next(0.75f, "0.75"));
  EXPECT_EQ(traceIdShown(), "9");

  QAction* shift = form.findChild<QAction*>("Shiftdown5mil1");
  ASSERT_NE(shift, nullptr);
  shift->trigger();
  EXPECT_EQ(form.Screen().Meters.TraceShapeAt(FMTraceShapeA, 0)->Top, 305);
  ASSERT_TRUE(next(1.0f, "1.00"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !traceIdShown().isEmpty(); }, kWaitMs));
  EXPECT_EQ(traceIdShown(), "9");
}

}  // namespace
}  // namespace zym
