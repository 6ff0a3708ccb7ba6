// The progress line a person watches on a terminal, on the fake port and its virtual clock: the time left it
// shows against the time the run then really takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "tests/cli/cli_fixture.h"

namespace korvane::cli {
namespace {

// Standard error as a terminal gets it: each flush kept as one piece with the virtual clock's time.
class TimedPieces final : public std::stringbuf {
 public:
  explicit TimedPieces(const std::uint32_t& clock) : clock_(clock) {}

  struct Piece {
    std::uint32_t at;
    std::string text;
  };
  std::vector<Piece> pieces;

 protected:
  int sync() override {
    if (!str().empty()) {
      pieces.push_back(Piece{clock_, str()});
      str("");
    }
    return 0;
  }

 private:
  const std::uint32_t& clock_;
};

// "about 1 min 14 s left" as milliseconds; nothing when the piece shows no time left.
std::optional<std::uint32_t> TimeLeftShown(const std::string& text) {
  static const std::regex about("about (?:([0-9]+) min )?([0-9]+) s left");
  std::smatch match;
  if (!std::regex_search(text, match, about)) {
    return std::nullopt;
  }
  const std::uint32_t minutes = match[1].matched ? static_cast<std::uint32_t>(std::stoul(match[1])) : 0;
  return (minutes * 60 + static_cast<std::uint32_t>(std::stoul(match[2]))) * 1000;
}

class ProgressTest : public CliCommandTest {
 protected:
  // Runs `command` with standard error on a terminal; the pieces it wrote, and when the run ended.
  std::uint32_t RunOnTerminal(TimedPieces& pieces, const std::function<int(Console&)>& command) {
    std::ostream terminal(&pieces);
    Console on_terminal{out, terminal, true};
    EXPECT_EQ(command(on_terminal), ExitOk);
    terminal.flush();
    return port.now;
  }
};

// From wherever the cursor stands, the time left shown from the first second on is the time the run then
// takes, within a few seconds: the Go to counted by its steps on the window's tick, the reading at the pace.
// Meanwhile the line says where the cursor is going.
TEST_F(ProgressTest, TheTimeLeftShownIsTheTimeTheRunTakes) {
  struct Case {
    const char* command;
    Cell cursor;
    std::uint32_t pace_ms;
  };
  const std::vector<Case> cases = {
      {"dump", {0x2, 0x00}, 280},  // at the first cell
      {"dump", {0x0, 0x00}, 280},  // two pages away
      {"dump", {0xA, 0x80}, 280},  // the farthest: 8 pages and 128 addresses
      {"dump", {0xA, 0x80}, 60},    {"dump", {0x3, 0xF0}, 60},
      {"verify", {0xA, 0x80}, 280}, {"verify", {0x6, 0x40}, 60},
  };
  CellMap page2;
  for (int address = 0; address < 256; ++address) {
    const Cell cell{0x2, static_cast<std::uint8_t>(address)};
    page2.Set(cell, Planted(cell.page, cell.address));
  }
  const std::string backup = folder.File("page2.hex");
  testing::WriteFile(backup, FormatIntelHex(page2));

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + CellName(c.cursor) + " at " + std::to_string(c.pace_ms) +
                 " ms");
    adapter.model().set_cursor(c.cursor.page, c.cursor.address);
    link.pace_ms = c.pace_ms;
    TimedPieces pieces(port.now);
    const std::uint32_t started = port.now;
    const std::uint32_t ended = RunOnTerminal(pieces, [&](Console& on_terminal) {
      return std::string(c.command) == "dump"
                 ? DumpCommand(link, {{0x2}, folder.File("dump.hex"), std::nullopt}, on_terminal)
                 : VerifyCommand(link, backup, on_terminal);
    });

    ASSERT_FALSE(pieces.pieces.empty());
    const TimedPieces::Piece& first = pieces.pieces.front();
    EXPECT_LE(first.at - started, 1000u) << "silent at first";
    if (c.cursor != Cell{0x2, 0x00}) {
      EXPECT_EQ(first.text.rfind("\r" + std::string(c.command) + ": going to 2:00", 0), 0u) << first.text;
    }
    int estimates = 0;
    for (const TimedPieces::Piece& piece : pieces.pieces) {
      const std::optional<std::uint32_t> shown = TimeLeftShown(piece.text);
      if (!shown) {
        continue;
      }
      if (estimates++ == 0) {
        EXPECT_LE(piece.at - started, 1000u) << "the first time left comes late: " << piece.text;
      }
      const double real = ended - piece.at;
      EXPECT_NEAR(*shown, real, 2000 + real * 0.05) << piece.text << " at " << piece.at - started << " ms";
    }
    EXPECT_GT(estimates, 256);
  }
}

}  // namespace
}  // namespace korvane::cli
