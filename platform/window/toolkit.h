#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korvane::platform {

class TForm;
class TTimer;

// The native widget behind one control. A control keeps its own state (caption, bounds, enabled, ...); its
// peer mirrors every change on screen.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  // The tool tip shown while the pointer rests on the control ("" for none).
  virtual void SetHint(const std::string& text) = 0;
  virtual void SetItemIndex(int index) { (void)index; }
  // A radio group's item `index` has the tool tip `text`.
  virtual void SetItemHint(int index, const std::string& text) {
    (void)index;
    (void)text;
  }
};

// The system timer behind a TTimer.
class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  // Starts (or restarts) the interval from now. False when the system has no timer to give.
  virtual bool Start(std::uint32_t interval_ms) = 0;
  virtual void Stop() = 0;
};

enum class DialogIcon { None, Stop, Question };

// Buttons the confirmation dialog returns.
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// A window system: builds the native widgets of a form, runs the event loop and shows modal dialogs. The
// back ends forward user actions to the controls (TButton::Click, TEdit::UserChangedText, ...), each through
// TApplication::Dispatch, so that no error reaches the window system's own loop.
class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Creates native widgets for the form and each of its controls, with the controls' current state.
  virtual void Realize(TForm& form) = 0;
  virtual std::unique_ptr<TimerPeer> CreateTimer(TTimer& timer) = 0;
  // Shows the form and runs the event loop until it has closed.
  virtual void Run(TForm& form) = 0;

  // A modal box with one "OK" button (chosen by Enter and by Escape), centred on the screen.
  virtual void MessageBox(const std::string& caption, const std::string& text, DialogIcon icon) = 0;
  // The modal confirmation dialog: caption "Confirm", question icon, "&Yes" (default) and "&No" (Escape), the
  // text wrapped to half the screen width, centred. Returns mrYes, mrNo or another value for any other close.
  virtual int Confirm(const std::string& text) = 0;
};

}  // namespace korvane::platform
