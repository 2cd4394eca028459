/*
 * Shows the selected meter object's fields, colours and font in a docked panel and writes the
 * user's changes back. Refresh reads the record named by SelectedMeterKind and SelectedMeterIndex
 * into the widgets; a change goes through EditLeft, a list handler, ChooseColor or ChooseFont into
 * the screen's Meters, after which Applied tells the form. The flag refreshing_ keeps the reading
 * half from setting off the writing half, and a null form_ stops both. ShowPropertyEditor makes
 * one editor per form and docks it in the splitter pane Panel2; FormClose folds the pane and
 * remembers its width.
 */
#include "client/meters/ui/meter_property_window.h"

#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "client/canvas/canvas.h"
#include "client/controls/ui/modal_loops.h"
#include "client/controls/ui/ui_text.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_designer_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/format.h"
#include "common/records.h"
#include "common/view_changes.h"
#include "common/client/language_texts.h"
#include "common/convert.h"

namespace zym {
namespace {

// One editor per form, keyed by the form's address. ShowPropertyEditor adds the entry and the
// form's destroyed signal erases it, so a later form at the same address does not find a dead
// editor.
std::map<TDigitalMetersForm*, TfrmProperty*>& Editors() {
  static std::map<TDigitalMetersForm*, TfrmProperty*> editors;
  return editors;
}

// Red lies in the lowest byte, the reverse of the usual RGB hex order: 0x0000FF is pure red, and
// 0xFF8000 gives red 0, green 128, blue 255. ToColorRef packs the bytes back in the same order.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// A swatch without a colour: the object has none of that kind.
void Paint(QFrame* swatch, std::optional<uint32_t> color) {
  swatch->setProperty("colorRef", color ? QVariant(*color) : QVariant());
  swatch->setStyleSheet(color ? QString("background-color: %1; border: 1px inset gray;").arg(FromColorRef(*color).name())
                              : QString("border: 1px inset gray;"));
}

}  // namespace

// Lays the panel out at fixed pixel places. The local helpers create a widget, enter it in edits_,
// lists_ or swatches_ under its enum value and connect it; the rest of the class finds widgets by
// that value, so a value added to an enum needs a helper call here, or its pointer stays null.
TfrmProperty::TfrmProperty(TDigitalMetersForm* form) : QWidget(nullptr), form_(form) {
  setObjectName("frmProperty");
  setWindowTitle("Property");
  resize(170, 716);
  setMinimumHeight(716);
  // The 8-point face the form was laid out for (a pixel height of 8 is
  // unreadably small).
  QFont face(QStringLiteral("Liberation Sans"));
  face.setPointSize(8);
  setFont(face);

  auto label = [this](const char* name, const char* text, int x, int y, int w, Qt::Alignment a = Qt::AlignRight) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setAlignment(a | Qt::AlignVCenter);
    l->setGeometry(x, y, w, 21);
    return l;
  };
  auto edit = [this](PropertyEdit e, const char* name, const char* text, int x, int y, int w, bool white = false) {
    auto* f = new QLineEdit(QString::fromUtf8(text), this);
    f->setObjectName(name);
    f->setGeometry(x, y, w, 20);
    if (white) f->setStyleSheet("background: white;");
    edits_[static_cast<std::size_t>(e)] = f;
    connect(f, &QLineEdit::editingFinished, this, [this, e] { EditLeft(e); });
    return f;
  };
  auto list = [this](PropertyList l, const char* name, QStringList items, int item, int x, int y, int w) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->setEditable(true);
    c->addItems(items);
    // Set before the connection below is made, so the starting item is not applied to an object.
    c->setCurrentIndex(item);
    c->setGeometry(x, y, w, 20);
    lists_[static_cast<std::size_t>(l)] = c;
    connect(c, &QComboBox::currentIndexChanged, this, [this, l](int i) {
      // Refresh changes the index too. Without this test, showing an object would write its values
      // back and call Applied in the middle of the refresh.
      if (refreshing_ || !form_) return;
      ApplyPropertyList(form_->Screen().Meters, l, i);
      Applied();
    });
    // A typed text that matches no item leaves no item chosen.
    connect(c->lineEdit(), &QLineEdit::editingFinished, this, [c] {
      // findText gives -1 for an unknown text. If an item was chosen until then, setting that
      // index runs the handler above with -1, so ApplyPropertyList learns that nothing is chosen.
      const int found = c->findText(c->currentText());
      if (found != c->currentIndex()) c->setCurrentIndex(found);
    });
    return c;
  };
  auto swatch = [this](PropertyColor which, const char* name, int x, int y) {
    auto* s = new QFrame(this);
    s->setObjectName(name);
    s->setFrameShape(QFrame::Panel);
    s->setFrameShadow(QFrame::Sunken);
    s->setGeometry(x, y, 17, 17);
    s->installEventFilter(this);
    swatches_[static_cast<std::size_t>(which)] = s;
    Paint(s, 0xFFFFFF);
    return s;
  };
  using G = PropertyGroup;
  auto group = [this](G g, std::initializer_list<QWidget*> ws) {
    // Refresh switches a widget entered here on and off with its group. Left, Top, Height and
    // Width join no group, so Refresh never disables them.
    for (QWidget* w : ws) groups_.emplace(g, w);
  };

  // The elements of a braced list are evaluated left to right, so the widgets are created, and the
  // Tab key visits them, in the order written.
  group(G::Binding, {label("LPort", "Port", 2, 0, 75), edit(PropertyEdit::Port, "txtPort", "0", 80, 0, 80, true),
                     label("LConNo", "Connection No", 2, 21, 75),
                     edit(PropertyEdit::ConnectionNo, "txtConNo", "0", 80, 21, 80, true),
                     label("LCH", "Channel", 2, 42, 75), edit(PropertyEdit::Channel, "txtCH", "0", 80, 42, 80, true)});
  label("LLeft", "Left", 2, 63, 75);
  edit(PropertyEdit::Left, "txtLeft", "0", 80, 63, 80);
  label("LTop", "Top", 2, 84, 75);
  edit(PropertyEdit::Top, "txtTop", "0", 80, 84, 80);
  label("LHeight", "Height", 2, 105, 75);
  edit(PropertyEdit::Height, "txtHeight", "0", 80, 105, 80);
  label("LWidth", "Width", 2, 126, 75);
  edit(PropertyEdit::Width, "txtWidth", "0", 80, 126, 80);
  group(G::Caption, {label("LCaption", "Caption", 2, 147, 75), edit(PropertyEdit::Caption, "txtCaption", "", 80, 147, 80)});
  group(G::Decimals, {label("LDec", "Decimal", 2, 168, 75), edit(PropertyEdit::Dec, "txtDec", "", 80, 168, 80)});
  group(G::Alignment, {label("LAlignment", "Alignment", 2, 189, 75),
                       list(PropertyList::Alignment, "txtAlignment", {"taCenter", "taLeftJustify", "taRightJustify"}, 1,
                            80, 189, 80)});
  group(G::Transparency, {label("LTransparent", "Transparent", 2, 210, 75),
                          list(PropertyList::Transparent, "txtTransparent", {"True", "False"}, 0, 80, 210, 80)});
  group(G::ReadOnly, {label("LReadOnly", "ReadOnly", 2, 231, 75),
                      list(PropertyList::ReadOnly, "txtReadOnly", {"True", "False"}, 0, 80, 231, 80)});
  group(G::Shape, {label("LShape", "Shape", 2, 252, 75),
                   list(PropertyList::Shape, "txtShape",
                        {"stCircle", "stEllipse", "stRectangle", "stRoundRect", "stRoundSquare", "stSquare"}, 2, 80, 252,
                        80),
                   label("LBorderWidth", "BorderWidth", 2, 273, 75),
                   edit(PropertyEdit::BorderWidth, "txtBorderWidth", "0", 80, 273, 80),
                   label("LBorderColor", "BorderColor", 2, 316, 75),
                   swatch(PropertyColor::Border, "txtBorderColor", 80, 318)});
  group(G::Line, {label("LLineWidth", "LineWidth", 2, 294, 75),
                  edit(PropertyEdit::LineWidth, "txtLineWidth", "0", 80, 294, 33),
                  list(PropertyList::LineStyle, "txtLineStyle", {"0", "1", "2", "3", "4", "5"}, 0, 113, 294, 47)});
  group(G::BevelShape, {label("LShape1", "Shape", 2, 334, 75),
                        list(PropertyList::BevelShape, "txtShape1",
                             {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"},
                             0, 80, 334, 80)});
  group(G::BevelStyle, {label("LStyle", "Style", 2, 355, 75),
                        list(PropertyList::BevelStyle, "txtStyle", {"bsLowered", "bsRaised"}, 0, 80, 355, 80)});
  group(G::NormalColor, {label("LNormalColor", "NormalBackColor", 40, 376, 100),
                         swatch(PropertyColor::Normal, "txtNormalColor", 143, 378)});
  group(G::WarningAlarm, {label("LWarningColor", "WarningBackColor", 40, 395, 100),
                          swatch(PropertyColor::Warning, "txtWarningColor", 143, 397),
                          label("LAlarmColor", "AlarmBackColor", 40, 414, 100),
                          swatch(PropertyColor::Alarm, "txtAlarmColor", 143, 416)});
  typeName_ = label("ComponentTypeName", "", 4, 433, 90, Qt::AlignLeft);
  typeName_->setEnabled(false);
  group(G::TrueFalse, {label("LTrueColor", "True color", 40, 433, 100),
                       swatch(PropertyColor::True, "txtTrueColor", 143, 435),
                       label("LFalseColor", "False color", 40, 452, 100),
                       swatch(PropertyColor::False, "txtFalseColor", 143, 454)});
  // The name shares its row with the "True color" caption and overlaps it from x 40 to 94. Widgets
  // created later lie in front, so it has to be raised.
  typeName_->raise();
  font_ = label("txtFont", "(TFont)", 6, 483, 115, Qt::AlignLeft);
  font_->installEventFilter(this);
  group(G::Font, {font_});
  group(G::SwitchValues, {label("LValue", "Value", 0, 501, 64, Qt::AlignHCenter)});
  group(G::SwitchStrings, {label("LString", "String", 64, 501, 96, Qt::AlignHCenter)});
  // The rows are 21 pixels apart from 518 on, so the seventh lies at 644 and the "Other" row after
  // the loop at 665. The casts need Value1 to Value7 and String1 to String7 to be numbered without
  // gaps.
  static const char* kValues[] = {"0", "10", "20", "30", "35", "200", "2"};
  for (int i = 0; i < 7; ++i) {
    const int y = 518 + 21 * i;
    const auto v = static_cast<PropertyEdit>(static_cast<int>(PropertyEdit::Value1) + i);
    const auto s = static_cast<PropertyEdit>(static_cast<int>(PropertyEdit::String1) + i);
    group(G::SwitchValues, {edit(v, ("txtValue" + std::to_string(i + 1)).c_str(), kValues[i], 1, y, 64)});
    group(G::SwitchStrings, {edit(s, ("txtString" + std::to_string(i + 1)).c_str(),
                                  ("string" + std::to_string(i + 1)).c_str(), 65, y, 96)});
  }
  group(G::SwitchValues, {label("LOther", "Other", 0, 665, 64, Qt::AlignHCenter)});
  group(G::SwitchStrings, {edit(PropertyEdit::String8, "txtString8", "string8", 65, 665, 96)});
  // Why the last place or size typed was refused.
  refusal_ = label("LRefusal", "", 2, 687, 158, Qt::AlignLeft | Qt::AlignTop);
  refusal_->setWordWrap(true);
  refusal_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  refusal_->setStyleSheet(
      QStringLiteral("QLabel { color: rgb(192, 0, 0); background: rgb(255, 255, 225); border: 1px solid rgb(192, 0, 0); }"));
  refusal_->resize(158, 28);
  refusal_->hide();

  AskColor = [this](uint32_t preset, uint32_t* chosen) {
    const std::optional<QColor> c = AskColour(FromColorRef(preset), this);
    if (!c) return false;
    *chosen = ToColorRef(*c);
    return true;
  };
  AskFont = [this](QFont* font) {
    const std::optional<QFont> f = zym::AskFont(*font, this);
    if (f) *font = *f;
    return f.has_value();
  };
  // The widening comes first, since the refusal label and DockWidth take their size from the final
  // width.
  WidenForListItems();
  refusal_->resize(width() - 4, refusal_->height());
  DockWidth = width();
  SetMeterEditorRefresh([this] { Refresh(); });
}

// The lists were laid out 80 pixels wide for a narrower face and drop-down
// button than this toolkit draws, which cut items such as "stRoundSquare":
// the column of edits and lists widens until its longest item fits, the
// swatches and their captions move with its right edge, and the window
// grows by as much.
void TfrmProperty::WidenForListItems() {
  // The right edge of the edit column as laid out, 80 + 80. The moves below recognise a widget by
  // its geometry alone, so changed coordinates in the constructor must be matched here.
  constexpr int kColumnRight = 160;
  int delta = 0;
  for (QComboBox* c : lists_) {
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = true;
    option.rect = QRect(QPoint(0, 0), c->size());
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    // The line edit's own frame and text margins inside the field.
    const int usable = field.width() - 6;
    const QFontMetrics metrics(c->font());
    // The largest shortfall over the lists wins. An item 92 pixels wide in a field with 70 usable
    // gives 22: the window then grows from 170 to 192 and an 80-pixel edit to 102.
    for (int i = 0; i < c->count(); ++i) delta = std::max(delta, metrics.horizontalAdvance(c->itemText(i)) - usable);
  }
  if (delta <= 0) return;
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect g = w->geometry();
    // Swatches at x 143 end at 160 and match. The border swatch at x 80 ends at 97, so it stays at
    // the left edge of the column.
    if (g.right() + 1 == kColumnRight && g.width() == 17) {
      w->move(g.x() + delta, g.y());  // a swatch
    } else if (g.right() + 1 == kColumnRight - 20 && g.x() == 40) {
      w->move(g.x() + delta, g.y());  // a swatch's caption
    } else if (g.x() >= 65 && (g.right() + 1 == kColumnRight || g.right() + 1 == kColumnRight + 1)) {
      // The string fields run from 65 to 161, one pixel past the column, hence the second right
      // edge. The lower bound of 65 leaves out the refusal label, which starts at 2 and is resized
      // by the constructor.
      w->resize(g.width() + delta, g.height());  // an edit or list of the right column
    }
  }
  resize(width() + delta, height());
}

// The callback holds a pointer to this editor, so it must be withdrawn before the editor is gone.
TfrmProperty::~TfrmProperty() { SetMeterEditorRefresh(nullptr); }

void TfrmProperty::SetGroup(PropertyGroup g, bool on) {
  auto [from, to] = groups_.equal_range(g);
  for (auto it = from; it != to; ++it) it->second->setEnabled(on);
}

void TfrmProperty::Refresh() {
  if (!form_) return;
  // Disabling the field that has the focus takes the focus away, which can end its edit. While the
  // flag is set, EditLeft and the list handlers ignore such signals.
  refreshing_ = true;
  const uint8_t k = SelectedMeterKind;
  for (int g = 0; g <= static_cast<int>(PropertyGroup::Font); ++g)
    SetGroup(static_cast<PropertyGroup>(g), PropertyGroupEnabled(static_cast<PropertyGroup>(g), k));
  // Every field shows the selected object as it is now; a field the object
  // has no value for is empty, never what another object left in it.
  const MeterModel& meters = form_->Screen().Meters;
  const PropertyView v = ViewOfSelection(meters);
  for (std::size_t i = 0; i < v.Edits.size(); ++i) edits_[i]->setText(v.Edits[i] ? MeterText(*v.Edits[i]) : QString());
  for (std::size_t i = 0; i < v.Lists.size(); ++i) lists_[i]->setCurrentIndex(v.Lists[i] ? *v.Lists[i] : -1);
  // Must stand in the numeric order of PropertyColor, because the index also picks the swatch and
  // the preset.
  const std::optional<uint32_t> colors[] = {v.NormalColor, v.WarningColor, v.AlarmColor,
                                            v.TrueColor,   v.FalseColor,   v.BorderColor};
  for (std::size_t i = 0; i < 6; ++i) {
    if (!colors[i]) {
      Paint(swatches_[i], std::nullopt);
      continue;
    }
    Paint(swatches_[i], *colors[i]);
    // The colour dialog starts at the preset. The border's preset keeps its initial 0, so that
    // dialog opens on black, and a colour the object lacks leaves the preset of the object shown
    // before.
    if (i != static_cast<std::size_t>(PropertyColor::Border)) presets_[i] = *colors[i];
  }
  font_->setFont(v.HasFont ? MeterFont(v.FontName, v.FontSize, v.FontStyle) : font());
  std::string name = ComponentTypeName(k, SelectedMeterIndex);
  // A tracking object is named and placed, though the editor changes nothing of it.
  if (name.empty() && SelectedMeterIndex >= 0) {
    const int list = MeterListOfKind(k);
    // The lambda's parameter is auto because the record's type depends on the list. A false result
    // means there was no record to visit, and the name stays empty.
    const bool held = meters.VisitRecord(list, SelectedMeterIndex, [&](const auto& o) {
      Edit(PropertyEdit::Left)->setText(QString::number(o.Left));
      Edit(PropertyEdit::Top)->setText(QString::number(o.Top));
      Edit(PropertyEdit::Height)->setText(QString::number(o.Height));
      Edit(PropertyEdit::Width)->setText(QString::number(o.Width));
    });
    if (held) name = std::string(MeterListName(list)) + std::to_string(SelectedMeterIndex);
  } else if (!v.Edits[static_cast<std::size_t>(PropertyEdit::Left)]) {
    name.clear();  // the selected object is gone
  }
  typeName_->setText(QString::fromStdString(name));
  refreshing_ = false;
}

int TfrmProperty::strCount() {
  // The result is the position of the last filled field, not the number of filled ones: "a", "",
  // "c" gives 3.
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    SwitchStrings[static_cast<std::size_t>(i)] =
        Trim(AnsiText(edits_[static_cast<std::size_t>(PropertyEdit::String1) + static_cast<std::size_t>(i)]->text()));
    if (!SwitchStrings[static_cast<std::size_t>(i)].empty()) count = i + 1;
  }
  return count;
}

void TfrmProperty::EditLeft(PropertyEdit e) {
  // A field that loses the focus while the form goes applies nothing.
  if (refreshing_ || !form_ || !Edit(e)->isEnabled()) return;
  // The records hold texts in the interface code page.
  const std::string text = AnsiText(Edit(e)->text());
  // Fields numbered from String1 up count as string fields, so nothing else may follow them in the
  // enum. A radio group takes its strings as a set, so all eight are read whichever one was left;
  // SwitchStrings gets trimmed copies, ApplyRadioStrings the texts as typed.
  if (e >= PropertyEdit::String1 && SelectedMeterKind == kKindRadioButtonA) {
    std::array<std::string, 8> strings;
    for (int i = 0; i < 8; ++i)
      strings[static_cast<std::size_t>(i)] =
          AnsiText(edits_[static_cast<std::size_t>(PropertyEdit::String1) + static_cast<std::size_t>(i)]->text());
    strCount();
    ApplyRadioStrings(form_->Screen().Meters, strings);
  } else {
    // Judged before anything is applied, so a refused number does not reach the record. Refresh
    // then replaces the typed text with the stored value.
    if (const std::string refusal = PlaceRefusal(e, text); !refusal.empty()) {
      // The field shows the object as it stays, and the reason stands under it.
      ShowReason(e, MeterText(refusal));
      Refresh();
      return;
    }
    const std::optional<int32_t> clamped = ClampedPlaceValue(e, text);
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    if (auto shown = ApplyPropertyEdit(form_->Screen().Meters, config.get(), e, text))
      Edit(PropertyEdit::ConnectionNo)->setText(QString::fromStdString(*shown));
    // A number beyond what a widget takes is stored as the nearest one it takes: said, not hidden.
    if (clamped)
      ShowReason(e, MeterText(Format(CurrentLangStr().Label[kClampLabel].c_str(), StrToIntSafe(text), *clamped)));
    else
      ShowReason(e, QString());
  }
  Applied();
}

void TfrmProperty::ShowReason(PropertyEdit e, const QString& text) {
  refusal_->setText(text);
  if (text.isEmpty()) {
    refusal_->hide();
    return;
  }
  // Right under the field it concerns, over the rows below it until the next edit.
  const QRect field = Edit(e)->geometry();
  // The height of 10 is a placeholder. Once the width is set, heightForWidth gives the height the
  // wrapped text needs, and 4 pixels are added to it.
  refusal_->setGeometry(2, field.bottom() + 2, width() - 4, 10);
  refusal_->resize(refusal_->width(), refusal_->heightForWidth(refusal_->width()) + 4);
  refusal_->show();
  refusal_->raise();
}

// Tries the typed number against the object as it stands: the other three place values come from
// the current selection, and the typed one replaces its own. Fields other than place and size pass
// untested.
std::string TfrmProperty::PlaceRefusal(PropertyEdit e, const std::string& text) const {
  if (e != PropertyEdit::Left && e != PropertyEdit::Top && e != PropertyEdit::Width && e != PropertyEdit::Height)
    return {};
  const PropertyView v = ViewOfSelection(form_->Screen().Meters);
  const auto now = [&](PropertyEdit f) {
    const auto& shown = v.Edits[static_cast<std::size_t>(f)];
    return shown ? StrToIntSafe(*shown) : 0;
  };
  if (!v.Edits[static_cast<std::size_t>(e)]) return {};  // nothing selected: nothing applies
  int32_t left = now(PropertyEdit::Left), top = now(PropertyEdit::Top);
  int32_t width = now(PropertyEdit::Width), height = now(PropertyEdit::Height);
  const int32_t typed = StrToIntSafe(text);
  switch (e) {
    case PropertyEdit::Left: left = typed; break;
    case PropertyEdit::Top: top = typed; break;
    case PropertyEdit::Width: width = typed; break;
    default: height = typed; break;
  }
  // An object with no size, or wholly above or left of the screen, can no
  // longer be seen or pressed.
  const TLangStr& t = CurrentLangStr();
  if ((e == PropertyEdit::Width || e == PropertyEdit::Height) && typed < 1) return t.Label[kSizeRefusalLabel];
  // At least one pixel must reach past the left and the top edge. Left -50 with width 50 sums to 0
  // and is refused, while -49 passes; narrowing an object at left -40 from 60 to 30 is refused
  // too. The sum is made in 64 bits because two large 32-bit numbers would overflow.
  if (int64_t{left} + width < 1 || int64_t{top} + height < 1) return t.Label[kPlaceRefusalLabel];
  return {};
}

// Names the object by the current selection, so it has to run before anything selects another one.
void TfrmProperty::Applied() { form_->MeterEdited(MeterListOfKind(SelectedMeterKind), SelectedMeterIndex); }

void TfrmProperty::ChooseColor(PropertyColor which) {
  if (!form_) return;
  uint32_t chosen = 0;
  if (!AskColor || !AskColor(presets_[static_cast<std::size_t>(which)], &chosen)) return;
  if (SelectedMeterIndex >= 0) Paint(swatches_[static_cast<std::size_t>(which)], chosen);
  ApplyPropertyColor(form_->Screen().Meters, which, chosen);
  Applied();
}

void TfrmProperty::ChooseFont() {
  if (!form_) return;
  QFont f = font_->font();
  if (!AskFont || !AskFont(&f)) return;
  if (SelectedMeterIndex >= 0) font_->setFont(f);
  // The style is a set of bits: bold and underlined gives 1 + 4 = 5, and 0 is a plain face.
  uint8_t style = 0;
  if (f.bold()) style |= 1;
  if (f.italic()) style |= 2;
  if (f.underline()) style |= 4;
  if (f.strikeOut()) style |= 8;
  // pointSize is -1 for a font sized in pixels. It is passed on as 0, which MeterFont turns into
  // the application's own size.
  const int points = f.pointSize() > 0 ? f.pointSize() : 0;
  ApplyPropertyFont(form_->Screen().Meters, AnsiText(f.family()), points, style, 0);
  Applied();
}

bool TfrmProperty::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == font_) {
      ChooseFont();
      return true;
    }
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
      if (watched == swatches_[i]) {
        ChooseColor(static_cast<PropertyColor>(i));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmProperty::FormClose() {
  hide();
  if (!form_) return;
  QWidget* panel = form_->Panes()->findChild<QWidget*>("Panel2");
  if (!panel) return;
  QSplitter* panes = form_->Panes();
  const int index = panes->indexOf(panel);
  QList<int> sizes = panes->sizes();
  // Read before the pane is hidden, because a hidden pane reports 0. A width of 3 or less counts
  // as collapsed and is not remembered, or the next opening would show a mere sliver.
  if (index >= 0 && sizes[index] > 3) DockWidth = sizes[index];
  panel->hide();
  form_->update();
}

TfrmProperty* PropertyEditorOf(TDigitalMetersForm& form) {
  // find is used because operator[] would enter a null editor for a form that has none.
  auto it = Editors().find(&form);
  return it == Editors().end() ? nullptr : it->second;
}

void ShowPropertyEditor(TDigitalMetersForm& form) {
  TfrmProperty* editor = PropertyEditorOf(form);
  if (!editor) {
    // Made without a parent. The missing parent is what tells the last part of this function to
    // dock the editor; the scroll area then becomes its ancestor, so docking happens once.
    editor = new TfrmProperty(&form);
    Editors()[&form] = editor;
    // When destroyed is sent the form is already being torn down, so the lambda uses its address
    // as a key and nothing more.
    QObject::connect(&form, &QObject::destroyed, [f = &form] { Editors().erase(f); });
    // The editor follows every change of the objects (a shift, a load, an
    // add, its own edits) and shows the selected one as it is then.
    const int subscription = SubscribeChanges(kMeterObjectsChanged, [editor](uint32_t) { editor->Refresh(); });
    // The subscription captures the editor's pointer and must end with it, or the next change
    // would call Refresh on a deleted widget.
    QObject::connect(editor, &QObject::destroyed, [subscription] { UnsubscribeChanges(subscription); });
  }
  if (editor->isVisible()) return;
  if (!isNormalType(SelectedMeterKind)) return;
  if (!VarTreeOf(form)) ShowMeterDesigner(form);  // the panes exist
  QSplitter* panes = form.Panes();
  QWidget* panel = panes->findChild<QWidget*>("Panel2");
  if (!panel) return;
  panel->show();
  QList<int> sizes = panes->sizes();
  const int index = panes->indexOf(panel);
  // The editor's width is taken from the first pane: with 900 there and a DockWidth of 192, 708
  // remain. The pane does not go below 0, however narrow the form is.
  sizes[0] = std::max(sizes[0] - editor->DockWidth, 0);
  sizes[index] = editor->DockWidth;
  panes->setSizes(sizes);
  editor->Refresh();
  if (!editor->parentWidget()) {
    // The editor scrolls within its pane when the form is lower than it.
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::Panel);
    scroll->setFrameShadow(QFrame::Raised);
    scroll->setWidget(editor);
    // The pane shows the editor's whole width beside the vertical scroll bar.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With horizontal scrolling off, a narrower pane would cut off the right column with no way to
    // reach it.
    panel->setMinimumWidth(editor->width() + scroll->verticalScrollBar()->sizeHint().width() +
                           2 * scroll->frameWidth());
    panel->layout()->addWidget(scroll);
    scroll->show();
  }
  editor->show();
}

}  // namespace zym
