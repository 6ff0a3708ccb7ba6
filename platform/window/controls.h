#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/toolkit.h"

namespace korvane::platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum class ControlKind { Label, Edit, Button, RadioGroup };

// A visible control of a form. It keeps its state itself, so a form works (and is tested) with no window
// system; a back end attaches a peer that shows it.
class TControl : public TObject {
 public:
  TControl(ControlKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }

  // The caption of a label, button or group; the text of an edit field.
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& text);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The tool tip; "" for none.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& text);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);

  // Position in the keyboard's tab order; -1 for a control that takes no focus.
  int TabOrder = -1;

  TNotifyEvent OnClick;

  void AttachPeer(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }
  ControlPeer* Peer() const { return peer_.get(); }

 protected:
  // State changed by the user on screen: stored, not echoed back to the peer.
  void StoreText(const std::string& text) { text_ = text; }

 private:
  ControlKind kind_;
  std::string name_;
  std::string text_;
  std::string hint_;
  bool enabled_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::unique_ptr<ControlPeer> peer_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(std::string name) : TControl(ControlKind::Label, std::move(name)) {}
};

class TEdit : public TControl {
 public:
  explicit TEdit(std::string name) : TControl(ControlKind::Edit, std::move(name)) {}
  const std::string& Text() const { return Caption(); }
  void SetText(const std::string& text) { SetCaption(text); }
  // The user typed: called by the back end.
  void UserChangedText(const std::string& text) { StoreText(text); }
};

class TButton : public TControl {
 public:
  explicit TButton(std::string name) : TControl(ControlKind::Button, std::move(name)) {}
  // A click, by the user or by a test: runs OnClick when the button is enabled.
  void Click();
};

class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(std::string name) : TControl(ControlKind::RadioGroup, std::move(name)) {}
  std::vector<std::string> Items;
  int Columns = 1;
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  // The user chose item `index`: selects it and runs OnClick, also when it was chosen already (choosing a
  // port again opens it again).
  void UserSelected(int index);

  // Each item has a tool tip of its own; "" for none or for an item that does not exist.
  std::string ItemHint(int index) const;
  void SetItemHint(int index, const std::string& text);

 private:
  int item_index_ = -1;
  std::vector<std::string> item_hints_;
};

// The poll timer. Enabling it starts the interval afresh; its ticks are delivered by the event loop between
// handlers, never overlapping, and a tick that falls due while the window is busy comes once.
class TTimer : public TObject {
 public:
  explicit TTimer(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  bool Enabled() const { return enabled_; }
  // Throws EOutOfResources when the system has no timer to give.
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval_ms);

  TNotifyEvent OnTimer;

  void AttachPeer(std::unique_ptr<TimerPeer> peer);
  // A tick: called by the back end. Ignored unless the timer is enabled.
  void Fire();

 private:
  void Apply();

  std::string name_;
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  std::unique_ptr<TimerPeer> peer_;
};

class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A window with the controls it owns.
class TForm : public TObject {
 public:
  TForm() = default;
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Name;
  std::string Caption;
  int Left = 0, Top = 0;
  // The outer size of the window, frame included, and the client area the controls are placed in.
  int Width = 0, Height = 0;
  int ClientWidth = 0, ClientHeight = 0;
  std::string FontName;
  int FontHeight = 0;  // negative: character height in pixels, as the designer gives it

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

  // Controls in the order they were created.
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  const std::vector<std::unique_ptr<TTimer>>& Timers() const { return timers_; }
  TControl* FindControl(const std::string& name) const;

  // The user (or a test) closes the window: runs OnClose, then the window is gone.
  void Close();
  bool Closed() const { return closed_; }

 protected:
  template <typename Control>
  Control* Add(std::string name) {
    auto control = std::make_unique<Control>(std::move(name));
    Control* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
  }
  TTimer* AddTimer(std::string name);

 private:
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::unique_ptr<TTimer>> timers_;
  bool closed_ = false;
};

}  // namespace korvane::platform
