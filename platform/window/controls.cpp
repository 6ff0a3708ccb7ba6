/*
 * Holds the state of forms, controls and timers and passes changes on to a peer once one is
 * attached. Control setters store the value before they tell the peer, so the state is the same
 * with or without a window; a user's choice comes in through UserSelected, which does not write
 * back to the peer. Handlers run through Application.Dispatch, so their errors are shown there
 * instead of reaching the caller. Timers leave the choice between starting and stopping the peer
 * to Apply.
 */
#include "platform/window/controls.h"

#include "platform/window/application.h"

namespace korvane::platform {

void TControl::SetCaption(const std::string& text) {
  text_ = text;
  if (peer_)
    peer_->SetText(text);
}

void TControl::SetHint(const std::string& text) {
  hint_ = text;
  if (peer_)
    peer_->SetHint(text);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (peer_)
    peer_->SetEnabled(enabled);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (peer_)
    peer_->SetBounds(left, top, width, height);
}

void TButton::Click() {
  if (Enabled() && OnClick) {
    Application.Dispatch([this] { OnClick(this); });
  }
}

// Does not itself run OnClick, unlike UserSelected.
void TRadioGroup::SetItemIndex(int index) {
  item_index_ = index;
  if (Peer() != nullptr)
    Peer()->SetItemIndex(index);
}

std::string TRadioGroup::ItemHint(int index) const {
  const auto position = static_cast<std::size_t>(index);
  return index >= 0 && position < item_hints_.size() ? item_hints_[position] : std::string();
}

void TRadioGroup::SetItemHint(int index, const std::string& text) {
  if (index < 0 || static_cast<std::size_t>(index) >= Items.size()) {
    return;
  }
  // The hints grow to match Items on first need: with 5 items and a hint for item 2, the other
  // four become "".
  if (item_hints_.size() < Items.size())
    item_hints_.resize(Items.size());
  item_hints_[static_cast<std::size_t>(index)] = text;
  if (Peer() != nullptr)
    Peer()->SetItemHint(index, text);
}

void TRadioGroup::UserSelected(int index) {
  if (!Enabled()) {
    return;
  }
  item_index_ = index;
  if (OnClick) {
    Application.Dispatch([this] { OnClick(this); });
  }
}

void TTimer::SetEnabled(bool enabled) {
  // Enabling a timer that is already enabled must not restart its running interval.
  if (enabled_ == enabled) {
    return;
  }
  enabled_ = enabled;
  Apply();
}

void TTimer::SetInterval(std::uint32_t interval_ms) {
  interval_ = interval_ms;
  if (enabled_)
    Apply();
}

void TTimer::AttachPeer(std::unique_ptr<TimerPeer> peer) {
  peer_ = std::move(peer);
  Apply();
}

// Without a peer the settings just wait, and AttachPeer applies them. A missing OnTimer or an
// interval of 0 stops the peer but leaves enabled_ as it was.
void TTimer::Apply() {
  if (!peer_) {
    return;
  }
  if (!enabled_ || !OnTimer || interval_ == 0) {
    peer_->Stop();
    return;
  }
  if (!peer_->Start(interval_)) {
    // Cleared before the throw, so that a later SetEnabled(true) gets past its equality check and
    // tries again.
    enabled_ = false;
    throw EOutOfResources("Not enough timers available");
  }
}

void TTimer::Fire() {
  if (enabled_ && OnTimer) {
    Application.Dispatch([this] { OnTimer(this); });
  }
}

TForm::~TForm() = default;

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& control : controls_) {
    if (control->Name() == name)
      return control.get();
  }
  return nullptr;
}

TTimer* TForm::AddTimer(std::string name) {
  timers_.push_back(std::make_unique<TTimer>(std::move(name)));
  return timers_.back().get();
}

void TForm::Close() {
  if (closed_) {
    return;
  }
  // caFree stands when there is no OnClose, or when it throws before choosing an action, so the
  // form closes then too. After caNone closed_ stays false and the next Close asks again.
  TCloseAction action = TCloseAction::caFree;
  if (OnClose) {
    Application.Dispatch([&] { OnClose(this, action); });
  }
  if (action != TCloseAction::caNone) {
    closed_ = true;
  }
}

}  // namespace korvane::platform
