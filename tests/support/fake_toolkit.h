#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/application.h"
#include "platform/window/toolkit.h"

namespace korvane::testing {

// A window system with no display: it records the dialogs it is asked to show and answers the confirmation
// dialog from a script. Tests click buttons and fire the timer through the controls themselves.
class FakeToolkit final : public platform::Toolkit {
 public:
  struct Dialog {
    bool confirmation = false;
    std::string caption;
    std::string text;
    platform::DialogIcon icon = platform::DialogIcon::None;
  };

  FakeToolkit();
  ~FakeToolkit() override;
  FakeToolkit(const FakeToolkit&) = delete;
  FakeToolkit& operator=(const FakeToolkit&) = delete;

  void Realize(platform::TForm&) override { realized = true; }
  std::unique_ptr<platform::TimerPeer> CreateTimer(platform::TTimer& timer) override;
  void Run(platform::TForm&) override {}
  void MessageBox(const std::string& caption, const std::string& text, platform::DialogIcon icon) override;
  int Confirm(const std::string& text) override;

  std::vector<Dialog> dialogs;
  // Answers for the confirmation dialogs to come; when none is left the dialog is closed without an answer.
  std::deque<int> confirm_answers;
  // Runs while a dialog is open, to look at the window as the user sees it then.
  std::function<void(const Dialog&)> while_open;

  // The poll timer's system timer: whether it runs, how often it was (re)started, and whether the next
  // start fails.
  static constexpr const char* kPollTimer = "Timer1";
  bool timer_running = false;
  int timer_starts = 0;
  bool timer_start_fails = false;
  // Every timer's system timer by the timer's name, and whether starts of timers other than the poll timer
  // fail.
  std::map<std::string, bool> running;
  bool other_timer_start_fails = false;
  bool realized = false;

 private:
  void Open(const Dialog& dialog);
};

}  // namespace korvane::testing
