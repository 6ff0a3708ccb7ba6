/*
 * Checks how the title and error texts are formed, how an exception that leaves an event handler
 * ends up in a dialog, and how a timer's enabled state drives its peer. Dialogs and timer run on a
 * fake toolkit that records what is asked of it. A test builds that toolkit first, before the
 * dispatch or the timer peer that needs it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/window/application.h"
#include "tests/support/fake_toolkit.h"

namespace korvane::platform {
namespace {

// The name is cut at its first dot, so "korvane.tar.gz" gives "Korvane", while a dot in a folder
// ("/opt/x.y/") does not count. Just the first letter becomes a capital: "korvane-sim" keeps its
// small 's'.
TEST(ApplicationTitleTest, ProgramNameWithoutFolderOrExtensionInTitleCase) {
  struct Case {
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {"/usr/bin/korvane", "Korvane"},
      {"C:\\Tools\\KORVANE.EXE", "Korvane"},
      {"korvane.tar.gz", "Korvane"},
      {"/opt/x.y/KorVane", "Korvane"},
      {"/home/u/build/app/korvane-sim", "Korvane-sim"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title) << c.path;
  }
}

TEST(ErrorDisplayTextTest, AppendsAFullStopAfterCharactersAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // The last character's code decides: '1' (0x31) lies above '.' (0x2E) and gets the stop, '!'
  // (0x21) does not. An empty message has no last character and stays empty.
  const Case cases[] = {
      {"'' is not a valid integer value", "'' is not a valid integer value."},
      {"Not enough timers available", "Not enough timers available."},
      {"Done.", "Done."},    // '.' itself: no second one
      {"Wrong!", "Wrong!"},  // '!' is below '.'
      {"Value 1", "Value 1."},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message;
  }
}

TEST(DispatchTest, ErrorEndsTheHandlerAndIsShownWithTheTitleAndStopIcon) {
  testing::FakeToolkit toolkit;
  Application.SetTitleFromProgramPath("/usr/bin/korvane");
  bool after_error = false;
  Application.Dispatch([&] {
    throw std::runtime_error("'x' is not a valid integer value");
    after_error = true;  // never reached
  });
  EXPECT_FALSE(after_error);
  ASSERT_EQ(toolkit.dialogs.size(), 1u);
  EXPECT_EQ(toolkit.dialogs[0].caption, "Korvane");
  EXPECT_EQ(toolkit.dialogs[0].text, "'x' is not a valid integer value.");
  EXPECT_EQ(toolkit.dialogs[0].icon, DialogIcon::Stop);
}

TEST(TimerTest, EnablingStartsTheIntervalAfreshAndDisabledTimersDoNotTick) {
  testing::FakeToolkit toolkit;
  TTimer timer("Timer1");
  timer.SetInterval(280);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetEnabled(false);
  timer.AttachPeer(toolkit.CreateTimer(timer));
  EXPECT_FALSE(toolkit.timer_running);
  // A tick that arrives while the timer is disabled must not reach OnTimer.
  timer.Fire();
  EXPECT_EQ(ticks, 0);

  timer.SetEnabled(true);
  EXPECT_TRUE(toolkit.timer_running);
  EXPECT_EQ(toolkit.timer_starts, 1);
  timer.Fire();
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
  EXPECT_FALSE(toolkit.timer_running);
  timer.SetEnabled(true);
  EXPECT_EQ(toolkit.timer_starts, 2);

  // A failed start has to leave the timer disabled, or Enabled() would claim ticks that never
  // come.
  toolkit.timer_start_fails = true;
  timer.SetEnabled(false);
  EXPECT_THROW(timer.SetEnabled(true), EOutOfResources);
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace korvane::platform
