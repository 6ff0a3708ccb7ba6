#include "tests/support/fake_toolkit.h"

namespace korvane::testing {

namespace {

class FakeTimerPeer final : public platform::TimerPeer {
 public:
  explicit FakeTimerPeer(FakeToolkit& toolkit) : toolkit_(toolkit) {}
  bool Start(std::uint32_t) override {
    if (toolkit_.timer_start_fails)
      return false;
    toolkit_.timer_running = true;
    ++toolkit_.timer_starts;
    return true;
  }
  void Stop() override { toolkit_.timer_running = false; }

 private:
  FakeToolkit& toolkit_;
};

constexpr int kClosedWithoutAnswer = 2;

}  // namespace

FakeToolkit::FakeToolkit() {
  platform::Application.SetToolkit(this);
}

FakeToolkit::~FakeToolkit() {
  platform::Application.SetToolkit(nullptr);
}

std::unique_ptr<platform::TimerPeer> FakeToolkit::CreateTimer(platform::TTimer&) {
  return std::make_unique<FakeTimerPeer>(*this);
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
  if (confirm_answers.empty())
    return kClosedWithoutAnswer;
  const int answer = confirm_answers.front();
  confirm_answers.pop_front();
  return answer;
}

}  // namespace korvane::testing
