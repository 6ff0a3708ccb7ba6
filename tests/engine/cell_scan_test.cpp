#include "engine/cell_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "common/app_state.h"
#include "link/protocol.h"
#include "tests/engine/engine_fixture.h"

namespace korvane::testing {
namespace {

using Words = std::vector<std::uint16_t>;

// A value for every cell that differs from its neighbours', so a byte read at the wrong cell shows.
std::uint8_t Planted(std::uint8_t page, std::uint8_t address) {
  return static_cast<std::uint8_t>(page * 37 + address * 11 + 5);
}

std::vector<Cell> WholePages(std::initializer_list<std::uint8_t> pages) {
  std::vector<Cell> cells;
  for (const std::uint8_t page : pages) {
    for (int address = 0; address < 256; ++address) {
      cells.push_back(Cell{page, static_cast<std::uint8_t>(address)});
    }
  }
  return cells;
}

// Everything a scan did, tick by tick.
struct ScanRun {
  std::map<Cell, std::uint8_t> read;
  std::vector<Cell> given_up;
  std::vector<Cell> cursor_found;
  bool stalled = false;
  int ticks = 0;
  int navigating_ticks = 0;
  Words commands;
  // The commands sent from the tick that read `cell` up to (not including) the tick that read the next one.
  std::map<Cell, Words> commands_after;
};

class CellScanTest : public EngineTest {
 protected:
  CellScanTest() : CellScanTest(Options()) {}
  explicit CellScanTest(sim::AdapterOptions options) : EngineTest(std::move(options)) {}

  // The cursor starts at E:10, as in the window's worked Go to.
  static sim::AdapterOptions Options() {
    sim::AdapterOptions options;
    options.page = 0xE;
    options.address = 0x10;
    return options;
  }

  void PlantMemory() {
    for (int page = 0; page < 16; ++page) {
      for (int address = 0; address < 256; ++address) {
        const auto p = static_cast<std::uint8_t>(page);
        const auto a = static_cast<std::uint8_t>(address);
        adapter.model().set_memory(p, a, Planted(p, a));
      }
    }
  }

  // Runs the scan to its end (or `max_ticks`), the Go to at the window's tick and the reading at 60 ms.
  // `before_tick` may change the adapter between ticks, as a person or a line would.
  ScanRun Run(CellScan& scan, int max_ticks = 20000, const std::function<void(int tick)>& before_tick = {}) {
    ScanRun run;
    std::optional<Cell> last_read;
    while (!scan.Finished() && run.ticks < max_ticks) {
      if (before_tick) {
        before_tick(run.ticks);
      }
      if (scan.Navigating()) {
        ++run.navigating_ticks;
      }
      adapter.NextTick(scan.Navigating() ? 280 : 60);
      const ScanTick tick = scan.Step();
      ++run.ticks;
      const Words words = adapter.TakeCommands();
      run.commands.insert(run.commands.end(), words.begin(), words.end());
      if (tick.read) {
        EXPECT_EQ(run.read.count(*tick.read), 0u) << "a cell is read once";
        run.read[*tick.read] = tick.value;
        last_read = tick.read;
      }
      if (last_read) {
        auto& after = run.commands_after[*last_read];
        after.insert(after.end(), words.begin(), words.end());
      }
      if (tick.given_up) {
        run.given_up.push_back(*tick.given_up);
      }
      if (tick.cursor_found) {
        run.cursor_found.push_back(*tick.cursor_found);
      }
      run.stalled = run.stalled || tick.stalled;
    }
    return run;
  }

  // Every cell read holds the value the adapter's memory holds: nothing is invented or shifted.
  void ExpectReadAsPlanted(const ScanRun& run) {
    for (const auto& [cell, value] : run.read) {
      EXPECT_EQ(value, adapter.model().memory(cell.page, cell.address))
          << "cell " << int(cell.page) << ":" << int(cell.address);
    }
  }

  static void ExpectOnlyNavigation(const Words& commands) {
    for (const std::uint16_t word : commands) {
      EXPECT_TRUE(word == CmdStart || word == CmdPageUp || word == CmdPageDown || word == CmdAddrUp ||
                  word == CmdAddrDown)
          << std::hex << word;
    }
  }
};

TEST_F(CellScanTest, TwoPagesAreReadOneCellPerTickAfterTheGoTo) {
  PlantMemory();
  CellScan scan(WholePages({0x2, 0x3}));
  const ScanRun run = Run(scan);

  ASSERT_TRUE(scan.Finished());
  EXPECT_FALSE(run.stalled);
  EXPECT_TRUE(run.given_up.empty());
  EXPECT_TRUE(run.cursor_found.empty());
  ASSERT_EQ(run.read.size(), 512u);
  ExpectReadAsPlanted(run);
  ExpectOnlyNavigation(run.commands);

  // The window's Go to from E:10 to 2:00: the start, 4 page steps, the page found, 16 address steps down,
  // four confirmations.
  EXPECT_EQ(run.navigating_ticks, 1 + 4 + 1 + 16 + 4);
  EXPECT_EQ(run.commands.front(), CmdStart);
  // Then one tick a cell, and one more for the page turn.
  EXPECT_EQ(run.ticks, run.navigating_ticks + 512 + 1);
  EXPECT_EQ(run.commands_after.at(Cell{0x2, 0x10}), Words{CmdAddrUp});
  // After address FF the page is stepped, then the address.
  EXPECT_EQ(run.commands_after.at(Cell{0x2, 0xFF}), (Words{CmdPageUp, CmdAddrUp}));
}

// On a line that answers every query the ticks a scan foresees are the ticks it takes, at every tick from the
// one that first read the cursor back: the Go to's (start, page steps, the page found, address steps, the
// confirmations) and the reading's (a tick a cell, a tick a step between cells).
TEST_F(CellScanTest, TheTicksForeseenAreTheTicksTaken) {
  PlantMemory();
  struct Case {
    Cell start;
    std::vector<Cell> cells;
  };
  const std::vector<Case> cases = {
      {{0x2, 0x00}, WholePages({0x2})},       // at the first cell
      {{0xE, 0x10}, WholePages({0x2, 0x3})},  // the window's worked Go to, then a page turn
      {{0xA, 0x80}, WholePages({0x2})},       // the farthest: 8 pages and 128 addresses away
      {{0x2, 0xFF}, WholePages({0x2, 0xF})},  // the address the short way down, pages far apart
      {{0x5, 0x00}, {Cell{0x9, 0x01}, Cell{0x2, 0x12}, Cell{0x2, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "cursor at " << std::hex << int(c.start.page) << ":" << int(c.start.address));
    adapter.model().set_cursor(c.start.page, c.start.address);
    CellScan scan(c.cells);
    std::vector<ScanTicksLeft> foreseen;
    std::vector<bool> navigating;
    const ScanRun run = Run(scan, 20000, [&](int) {
      foreseen.push_back(scan.TicksLeft());
      navigating.push_back(scan.Navigating());
    });
    ASSERT_TRUE(scan.Finished());
    ASSERT_TRUE(run.given_up.empty());
    const auto total = static_cast<int>(foreseen.size());
    for (int tick = 0; tick < total; ++tick) {
      SCOPED_TRACE(tick);
      const ScanTicksLeft& left = foreseen[static_cast<std::size_t>(tick)];
      if (tick < 2) {
        EXPECT_FALSE(left.goto_ticks) << "the cursor has not been read back yet";
        continue;
      }
      ASSERT_TRUE(left.goto_ticks);
      const auto goto_left = static_cast<int>(std::count(navigating.begin() + tick, navigating.end(), true));
      EXPECT_EQ(*left.goto_ticks, goto_left);
      EXPECT_EQ(left.reading_ticks, total - tick - goto_left);
    }
  }
}

TEST_F(CellScanTest, ScatteredCellsAreVisitedInOrderTheShorterWay) {
  PlantMemory();
  adapter.model().set_cursor(0x5, 0x00);
  CellScan scan({Cell{0x9, 0x01}, Cell{0x2, 0x12}, Cell{0x2, 0x10}, Cell{0x2, 0x10}});
  const ScanRun run = Run(scan);

  ASSERT_EQ(run.read.size(), 3u) << "a cell named twice is read once";
  ExpectReadAsPlanted(run);
  EXPECT_EQ(run.commands_after.at(Cell{0x2, 0x10}), (Words{CmdAddrUp, CmdAddrUp}));
  // From 2:12 to 9:01: seven pages up is shorter than nine down; then 0x11 addresses down.
  Words expected(7, CmdPageUp);
  expected.insert(expected.end(), 0x11, CmdAddrDown);
  EXPECT_EQ(run.commands_after.at(Cell{0x2, 0x12}), expected);
}

TEST_F(CellScanTest, ACursorMovedBySomeoneElseIsBroughtBackWithTheGoTo) {
  PlantMemory();
  CellScan scan(WholePages({0x4}));
  bool moved = false;
  const ScanRun run = Run(scan, 20000, [&](int) {
    if (!moved && !scan.Navigating() && scan.NextCell() == Cell{0x4, 0x80}) {
      adapter.model().set_cursor(0xB, 0x33);
      moved = true;
    }
  });

  ASSERT_EQ(run.cursor_found, std::vector<Cell>{(Cell{0xB, 0x33})});
  EXPECT_EQ(run.read.size(), 256u);
  ExpectReadAsPlanted(run);
  EXPECT_EQ(std::count(run.commands.begin(), run.commands.end(), CmdStart), 2)
      << "one Go to at the start, one after the cursor was moved";
}

TEST_F(CellScanTest, AByteIsTakenOnlyWhenTwoReadBacksAgree) {
  PlantMemory();
  // Cell 6:41 answers a different byte to every data query, 6:42 to the first two queries only.
  const Cell restless{0x6, 0x41};
  const Cell settling{0x6, 0x42};
  int queries_at_settling = 0;
  auto adapter_peer = port.peer;
  port.peer = [&](std::uint8_t byte, FakeSerialSystem& fake) {
    const Cell cursor{adapter.model().page(), adapter.model().address()};
    if (byte == QueryData && cursor == restless) {
      adapter.model().set_memory(restless.page, restless.address,
                                 static_cast<std::uint8_t>(adapter.model().memory(0x6, 0x41) + 1));
    }
    if (byte == QueryData && cursor == settling && ++queries_at_settling <= 2) {
      adapter.model().set_memory(settling.page, settling.address,
                                 static_cast<std::uint8_t>(queries_at_settling));
    }
    adapter_peer(byte, fake);
  };
  CellScan scan({Cell{0x6, 0x40}, restless, settling, Cell{0x6, 0x43}});
  const ScanRun run = Run(scan);

  EXPECT_EQ(run.given_up, std::vector<Cell>{restless}) << "never two equal read-backs: left out";
  EXPECT_EQ(run.read.count(restless), 0u);
  ASSERT_EQ(run.read.count(settling), 1u);
  EXPECT_EQ(run.read.at(settling), 2) << "read on the second try, once the byte held still";
  EXPECT_EQ(run.read.size(), 3u);
}

TEST_F(CellScanTest, ARefusedStatusIsRetriedAtTheCellAndThenLeftOut) {
  PlantMemory();
  const Cell refused_for_good{0x7, 0x02};
  const Cell refused_twice{0x7, 0x03};
  int refusals_at_second = 0;
  CellScan scan({Cell{0x7, 0x01}, refused_for_good, refused_twice, Cell{0x7, 0x04}});
  const ScanRun run = Run(scan, 20000, [&](int) {
    const Cell cursor{adapter.model().page(), adapter.model().address()};
    bool refuse = cursor == refused_for_good && !scan.Navigating();
    if (cursor == refused_twice && !scan.Navigating() && refusals_at_second < 2) {
      refuse = true;
      ++refusals_at_second;
    }
    adapter.model().set_status(refuse ? 0x00 : 0xF0);
  });

  EXPECT_EQ(run.given_up, std::vector<Cell>{refused_for_good});
  EXPECT_EQ(run.read.size(), 3u);
  EXPECT_EQ(run.read.count(refused_twice), 1u);
  ExpectReadAsPlanted(run);
}

TEST_F(CellScanTest, AnAdapterThatNeverLetsTheGoToArriveStallsTheScanWithNothingRead) {
  adapter.model().set_status(0x00);  // every data read-back refused: the Go to's address phase never confirms
  CellScan scan({Cell{0x1, 0x01}});
  const ScanRun run = Run(scan);

  EXPECT_TRUE(run.stalled);
  EXPECT_TRUE(scan.Finished());
  EXPECT_EQ(run.ticks, ScanStallTickLimit);
  EXPECT_TRUE(run.read.empty());
  EXPECT_EQ(scan.NextCell(), (Cell{0x1, 0x01})) << "the cell not read is still named";
}

TEST_F(CellScanTest, ASilenceOnTheWayCostsTheCellsNothing) {
  PlantMemory();
  CellScan scan(WholePages({0x0}));
  const ScanRun run = Run(scan, 20000, [&](int tick) { adapter.muted = tick >= 60 && tick < 64; });

  EXPECT_TRUE(run.given_up.empty());
  EXPECT_EQ(run.read.size(), 256u);
  ExpectReadAsPlanted(run);
}

class FaultyLineScanTest : public CellScanTest {
 protected:
  FaultyLineScanTest() : CellScanTest(FaultyLine()) {}

  static sim::AdapterOptions FaultyLine() {
    sim::AdapterOptions options = Options();
    options.faults.drop = 0.02;
    options.faults.late = 0.02;
    options.faults.garbage = 0.02;
    options.faults.ignore = 0.05;
    options.faults.refuse_ack = 0.05;
    options.faults.refuse_status = 0.05;
    options.faults.seed = 20261215;
    return options;
  }
};

TEST_F(FaultyLineScanTest, EveryByteTakenIsTheDevicesOwn) {
  PlantMemory();
  CellScan scan(WholePages({0x8, 0x9}));
  const ScanRun run = Run(scan);

  EXPECT_FALSE(run.stalled);
  EXPECT_EQ(run.read.size() + run.given_up.size(), 512u) << "every cell read or named as not read";
  EXPECT_GT(run.read.size(), 480u);
  ExpectReadAsPlanted(run);
  ExpectOnlyNavigation(run.commands);
}

}  // namespace
}  // namespace korvane::testing
