// Several programs writing one journal at once: each line whole, none lost, a torn line mended under the
// lock. On Linux the writers are processes of their own; on Windows, threads with a file handle each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/journal.h"
#include "tests/cli/test_files.h"

#ifdef _WIN32
#include <thread>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#endif

namespace korvane::cli {
namespace {

constexpr int kWriters = 4;
constexpr int kLinesEach = 200;

// Writer `writer`'s lines: its own device, a long name so that a line spans more than a few bytes, and the
// line's number in the bytes.
void WriteLines(const std::string& path, int writer) {
  Journal journal(path);
  const std::string device = "/dev/serial/by-id/usb-Writer_" + std::to_string(writer) + std::string(200, 'x');
  journal.SetDevice({device, "/dev/ttyUSB" + std::to_string(writer)});
  for (int line = 0; line < kLinesEach; ++line) {
    journal.Record(JournalEvent::Change,
                   Cell{static_cast<std::uint8_t>(writer), static_cast<std::uint8_t>(line)},
                   static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(line + 1));
  }
}

// Runs WriteLines for every writer at once and waits for them all; false when one of them failed.
bool RunWriters(const std::string& path) {
#ifdef _WIN32
  std::vector<std::thread> writers;
  bool failed = false;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      try {
        WriteLines(path, writer);
      } catch (const JournalError&) {
        failed = true;
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  return !failed;
#else
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        WriteLines(path, writer);
      } catch (const JournalError&) {
        _exit(1);
      }
      _exit(0);
    }
    if (pid > 0) {
      writers.push_back(pid);
    }
  }
  bool all_done = writers.size() == kWriters;
  for (const pid_t pid : writers) {
    int status = 0;
    all_done = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all_done;
  }
  return all_done;
#endif
}

TEST(JournalWritersTest, LinesOfWritersAtOnceNeverInterleave) {
  testing::TempFolder folder;
  const std::string path = folder.File("journal.tsv");
  testing::WriteFile(path, "2026-12-15T16:2");  // torn by a crash before any of them started
  ASSERT_TRUE(RunWriters(path));
  const JournalContents contents = ReadJournal(path);
  EXPECT_EQ(contents.unreadable_lines, std::vector<std::size_t>{1}) << "only the torn line";
  ASSERT_EQ(contents.entries.size(), static_cast<std::size_t>(kWriters * kLinesEach));
  // Each writer's lines whole and in its own order.
  std::vector<int> next(kWriters, 0);
  for (const JournalEntry& entry : contents.entries) {
    const int writer = entry.cell->page;
    ASSERT_LT(writer, kWriters);
    EXPECT_EQ(entry.node, "/dev/ttyUSB" + std::to_string(writer));
    EXPECT_EQ(entry.cell->address, next[static_cast<std::size_t>(writer)]);
    EXPECT_EQ(*entry.new_value, (next[static_cast<std::size_t>(writer)] + 1) & 0xFF);
    ++next[static_cast<std::size_t>(writer)];
  }
}

#ifndef _WIN32
// Whether /proc/locks shows process `pid` waiting for a flock.
bool WaitsForFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && kind == "FLOCK" &&
        holder == pid) {
      return true;
    }
  }
  return false;
}

TEST(JournalWritersTest, ALineWaitsForTheLockAndStartsAfterALineTornMeanwhile) {
  testing::TempFolder folder;
  const std::string path = folder.File("journal.tsv");
  const int holder = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    try {
      Journal journal(path);
      journal.SetDevice({"/dev/pts/4", "/dev/pts/4"});
      journal.Record(JournalEvent::Store);
    } catch (const JournalError&) {
      _exit(1);
    }
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  // The writer must wait for the lock this test holds; a writer that ends first did not.
  int status = 0;
  bool waiting = false;
  bool ended = false;
  for (int tries = 0; tries < 1000 && !waiting && !ended; ++tries) {
    ended = waitpid(writer, &status, WNOHANG) == writer;
    waiting = WaitsForFlock(writer);
    if (!waiting && !ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Meanwhile a line torn, as by another program that crashed holding the lock.
  const std::string torn = "2026-12-15T16:2";
  EXPECT_EQ(write(holder, torn.data(), torn.size()), static_cast<ssize_t>(torn.size()));
  EXPECT_EQ(flock(holder, LOCK_UN), 0);
  close(holder);
  if (!ended) {
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
  }
  EXPECT_TRUE(waiting) << "the line went out without the lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const JournalContents contents = ReadJournal(path);
  EXPECT_EQ(contents.unreadable_lines, std::vector<std::size_t>{1});
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].event, JournalEvent::Store);
}
#endif

}  // namespace
}  // namespace korvane::cli
