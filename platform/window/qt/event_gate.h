#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace korvane::platform::qt {

// The one door through which Qt calls into our code. It runs the call, keeps every C++ exception inside
// (an error is shown in the default error display, as any handler's error is), and afterwards, when the
// environment variable KORVANE_UI_PROBE names a file, writes the state of the watched widgets there: one line
// per control, "Name<TAB>text<TAB>enabled<TAB>tool tip" (enabled 1 or 0), replaced whole after each call.
// The text is what the widget shows: a label's or button's caption, an edit field's text, the chosen item of
// a radio group; the tool tip is the widget's, for a radio group the chosen item's. A last line
// "(focus)<TAB>Name" names the control that has the keyboard focus (empty when none of them has it); once
// the window has first been drawn, one more line "(drawn)<TAB>1" says so. Tests that drive the real window
// read it instead of the screen.
class EventGate {
 public:
  EventGate();

  void Enter(const std::function<void()>& call) noexcept;
  void Watch(QWidget* widget);
  // Writes the probe file now (a no-op without KORVANE_UI_PROBE).
  void Record() noexcept;
  // The window has been drawn for the first time: recorded now and in every later probe.
  void MarkDrawn() noexcept;

 private:
  void WriteProbe() const;
  QString FocusedControl() const;

  std::string probe_path_;
  std::vector<QPointer<QWidget>> watched_;
  bool drawn_ = false;
};

}  // namespace korvane::platform::qt
