// Room for the texts of a window whose controls are placed by hand (at
// pixel positions, without a layout), once the texts and the font of the
// current language are set.
#pragma once

class QWidget;

namespace zym {

// Every label, check box, radio button and push button of the window (and of
// the hand-placed panels and group boxes inside it) takes the size its text
// needs in its own font, every list the width of its longest item; a wrapped label takes the height its text needs.
// A control that then reaches into a control to its right in the same row
// pushes that control, and everything as far right as it, to the right by
// what it needs; a wrapped label that grows down pushes what lies below it
// down the same way. Each panel, group box and finally the window grows to
// hold its controls. Nothing shrinks, so calling it again changes nothing.
void MakeRoomForTexts(QWidget* window);

}  // namespace zym
