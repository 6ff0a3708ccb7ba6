/*
 * Replaces the window system in tests: timers only change state on the toolkit, and dialogs are
 * recorded and return without waiting for a user. Both kinds of dialog pass through Open, which
 * stores the dialog before while_open runs. Timer peers hold a reference to the toolkit, so they
 * must not be started or stopped after it is destroyed.
 */
#include "tests/support/fake_toolkit.h"

#include <utility>

namespace korvane::testing {

namespace {

class FakeTimerPeer final : public platform::TimerPeer {
 public:
  FakeTimerPeer(FakeToolkit& toolkit, std::string name) : toolkit_(toolkit), name_(std::move(name)) {}
  bool Start(std::uint32_t) override {
    const bool poll_timer = name_ == FakeToolkit::kPollTimer;
    // A failing start returns before anything is changed, so the running flags and the start count
    // keep their earlier values.
    if (poll_timer ? toolkit_.timer_start_fails : toolkit_.other_timer_start_fails)
      return false;
    toolkit_.running[name_] = true;
    if (poll_timer) {
      toolkit_.timer_running = true;
      ++toolkit_.timer_starts;
    }
    return true;
  }
  void Stop() override {
    toolkit_.running[name_] = false;
    if (name_ == FakeToolkit::kPollTimer)
      toolkit_.timer_running = false;
  }

 private:
  FakeToolkit& toolkit_;
  std::string name_;
};

constexpr int kClosedWithoutAnswer = 2;

}  // namespace

FakeToolkit::FakeToolkit() {
  platform::Application.SetToolkit(this);
}

FakeToolkit::~FakeToolkit() {
  platform::Application.SetToolkit(nullptr);
}

std::unique_ptr<platform::TimerPeer> FakeToolkit::CreateTimer(platform::TTimer& timer) {
  return std::make_unique<FakeTimerPeer>(*this, timer.Name());
}

void FakeToolkit::Open(const Dialog& dialog) {
  dialogs.push_back(dialog);
  if (while_open)
    while_open(dialog);
}

void FakeToolkit::MessageBox(const std::string& caption, const std::string& text, platform::DialogIcon icon) {
  Open(Dialog{false, caption, text, icon});
}

int FakeToolkit::Confirm(const std::string& text) {
  Open(Dialog{true, "Confirm", text, platform::DialogIcon::Question});
  // Looked at only after while_open has run, so that callback can still queue the answer to this
  // very dialog.
  if (confirm_answers.empty())
    return kClosedWithoutAnswer;
  const int answer = confirm_answers.front();
  confirm_answers.pop_front();
  return answer;
}

}  // namespace korvane::testing
