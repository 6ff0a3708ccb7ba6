#pragma once

#include <QWidget>
#include <vector>

#include "platform/window/controls.h"
#include "platform/window/qt/event_gate.h"

namespace korvane::platform::qt {

// Creates the widget of `control` in `parent` with the control's current state, attaches the peer that
// mirrors later changes, and connects the user's actions to the control through `gate`. Returns the widgets
// that take the keyboard focus, in their order (a radio group's items; nothing for a label).
std::vector<QWidget*> RealizeControl(TControl& control, QWidget& parent, EventGate& gate);

}  // namespace korvane::platform::qt
