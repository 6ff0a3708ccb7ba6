// The answer to a question read from standard input: line by line, and given up on an interruption.
#include "platform/console/input_line.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/console/interruption.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#endif

namespace korvane::platform {
namespace {

// Standard input taken from a pipe for the length of a test; the test writes into the pipe and closes it.
class PipedInput {
 public:
  PipedInput() {
#ifdef _WIN32
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 0)) {
      saved_ = GetStdHandle(STD_INPUT_HANDLE);
      SetStdHandle(STD_INPUT_HANDLE, read_end);
      read_end_ = read_end;
      write_end_ = write_end;
    }
#else
    int ends[2];
    if (pipe(ends) == 0) {
      saved_ = dup(STDIN_FILENO);
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]);
      write_end_ = ends[1];
    }
#endif
  }
  ~PipedInput() {
    Close();
#ifdef _WIN32
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    // The read end stays open: a reading thread left behind by an interrupted wait may still hold it.
#else
    dup2(saved_, STDIN_FILENO);
    close(saved_);
#endif
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

  bool ready() const {
#ifdef _WIN32
    return write_end_ != nullptr;
#else
    return write_end_ != -1;
#endif
  }
  void Write(const std::string& text) {
#ifdef _WIN32
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_end_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
#else
    ASSERT_EQ(write(write_end_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
#endif
  }
  void Close() {
#ifdef _WIN32
    if (write_end_ != nullptr) {
      CloseHandle(write_end_);
      write_end_ = nullptr;
    }
#else
    if (write_end_ != -1) {
      close(write_end_);
      write_end_ = -1;
    }
#endif
  }

 private:
#ifdef _WIN32
  HANDLE saved_ = nullptr;
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
#else
  int saved_ = -1;
  int write_end_ = -1;
#endif
};

TEST(InputLineTest, ReadsLineByLineToTheEnd) {
  ForgetInterruption();
  PipedInput input;
  ASSERT_TRUE(input.ready());
  input.Write("yes\n\nno");
  input.Close();
  std::string line = "left over";
  EXPECT_EQ(ReadInputLine(line), InputLine::Read);
  EXPECT_EQ(line, "yes");
  EXPECT_EQ(ReadInputLine(line), InputLine::Read);
  EXPECT_EQ(line, "");
  EXPECT_EQ(ReadInputLine(line), InputLine::Read) << "the last line, without its line end";
  EXPECT_EQ(line, "no");
  EXPECT_EQ(ReadInputLine(line), InputLine::End);
}

#ifndef _WIN32
// Waits until thread `tid` of this process has taken every byte of standard input and sleeps: then it waits
// for more. False when that does not happen within a generous bound.
bool WaitsForMoreInput(pid_t tid) {
  for (int tries = 0; tries < 1000; ++tries) {
    int unread = -1;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    if (ioctl(STDIN_FILENO, FIONREAD, &unread) == 0 && unread == 0 && state == "S") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
#endif

TEST(InputLineTest, AnInterruptionEndsTheWaitForALineThatNeverComes) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    ForgetInterruption();
    PipedInput input;  // the line is never ended: only the interruption can end the wait
    ASSERT_TRUE(input.ready());
    input.Write("y");
    InputLine result = InputLine::Read;
#ifdef _WIN32
    std::thread reader([&] {
      std::string line;
      result = ReadInputLine(line);
    });
#else
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
      tid = gettid();
      std::string line;
      result = ReadInputLine(line);
    });
    while (tid == 0) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(WaitsForMoreInput(tid)) << "the reader should be waiting for the rest of the line";
#endif
    NoteInterruption(signal_number);
    reader.join();
    EXPECT_EQ(result, InputLine::Interrupted) << signal_number;
    EXPECT_EQ(InterruptionSignal(), signal_number);
    ForgetInterruption();
  }
  PipedInput input;
  input.Write("y\n");
  std::string line;
  EXPECT_EQ(ReadInputLine(line), InputLine::Read) << "a forgotten interruption ends no later wait";
  EXPECT_EQ(line, "y");
}

}  // namespace
}  // namespace korvane::platform
