/*
 * Checks the formats a cell map is turned into and read back from: Intel HEX text, a 4096-byte
 * binary and a printed table. The first tests work on strings and byte vectors in memory,
 * comparing exact text, round trips and the words of refusals. The MemoryFileTest cases then write
 * real files to a temporary folder and check how ReadMemoryFile picks the format from the name,
 * the first byte and the size. Refusals are collected through FileErrorOf, so that one table can
 * list many faults with their messages.
 */
#include "cli/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/test_files.h"

#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::cli {
namespace {

using testing::AsText;
using testing::FullMap;
using testing::MapOf;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The message of the FileError that `action` throws; a failure, and nothing, when it throws none.
template <typename Action>
std::optional<std::string> FileErrorOf(Action action) {
  // Only a FileError is caught; an exception of another type passes through and fails the test by
  // itself.
  try {
    action();
  } catch (const FileError& error) {
    return std::string(error.what());
  }
  // ADD_FAILURE marks the test failed but lets it go on, so the caller still gets a value and a
  // loop over cases reaches the rest of them.
  ADD_FAILURE() << "no FileError";
  return std::nullopt;
}

bool Contains(const std::optional<std::string>& text, const std::string& piece) {
  // An empty optional counts as not containing the piece, so a missing exception fails this check
  // as well.
  return text && text->find(piece) != std::string::npos;
}

bool StartsWith(const std::optional<std::string>& text, const std::string& start) {
  // Searching backwards from position 0 can match at position 0 alone, which makes this a prefix
  // test without a scan of the whole text.
  return text && text->rfind(start, 0) == 0;
}

// A map with every kind of gap: a full page, a page of every other cell, runs of 1 to 40 cells between gaps
// of 1 to 3 cells, runs across page boundaries and the first and last cells.
CellMap SparseMap() {
  CellMap cells;
  // The values follow value * 5 + 3 modulo 256: 11, 58, BB and so on. The sequence runs through
  // all 256 byte values before it repeats, so page 0 holds each value once and a cell that comes
  // back shifted by less than a page shows up as a wrong value.
  std::uint8_t value = 0x11;
  // Each call also moves `value` on, so the values depend on the order of the calls below.
  const auto set = [&](std::size_t index) {
    cells.Set(CellAt(index), value);
    value = static_cast<std::uint8_t>(value * 5 + 3);
  };
  for (std::size_t index = 0x000; index < 0x100; ++index) {
    set(index);
  }
  for (std::size_t index = 0x100; index < 0x200; index += 2) {
    set(index);
  }
  // The 40 runs hold 820 cells and the gaps after them 80, so this part ends at 0x200 + 900 =
  // 0x584. That is below 0x5F8, where the next run starts, so the two do not merge.
  std::size_t index = 0x200;
  for (std::size_t run = 1; run <= 40; ++run) {
    for (std::size_t i = 0; i < run; ++i) {
      set(index++);
    }
    // The gap cycles with the run length: 2 cells after a run of 1, 3 after a run of 2, 1 after a
    // run of 3.
    index += 1 + run % 3;
  }
  for (std::size_t i = 0x5F8; i < 0x608; ++i) {  // 5:F8 to 6:07, sixteen cells across a page boundary
    set(i);
  }
  // 34 cells, more than two full records of 16, so this run has to be split as well as cross a
  // page.
  for (std::size_t i = 0x7FA; i < 0x81C; ++i) {  // 7:FA to 8:1B
    set(i);
  }
  set(0xFFF);
  return cells;
}

// The last byte of a record brings the sum of its bytes to 0 modulo 256. For the first record of
// the second case, 03 + 00 + 00 + 00 + 5A + 00 + FF = 15C, and 100 - 5C = A4. The cases also fix
// where a record starts and ends: at a gap, after 16 cells, but not at a page boundary.
TEST(IntelHexTest, ExactTextOfSmallMaps) {
  struct Case {
    const char* what;
    CellMap cells;
    const char* text;
  };
  const Case cases[] = {
      {"no cell", CellMap(), ":00000001FF\n"},
      {"a run and a lone cell",
       MapOf({{{0x0, 0x00}, 0x5A}, {{0x0, 0x01}, 0x00}, {{0x0, 0x02}, 0xFF}, {{0x2, 0xF0}, 0x12}}),
       ":030000005A00FFA4\n"
       ":0102F00012FB\n"
       ":00000001FF\n"},
      {"17 cells: a full record and one of one cell",
       [] {
         // Index 16 is one past a full record, so it must open a second record at address 0010.
         CellMap cells;
         for (std::size_t index = 0; index < 17; ++index) {
           cells.Set(CellAt(index), 0x00);
         }
         return cells;
       }(),
       ":1000000000000000000000000000000000000000F0\n"
       ":0100100000EF\n"
       ":00000001FF\n"},
      {"a run across a page boundary", MapOf({{{0x0, 0xFF}, 0xAA}, {{0x1, 0x00}, 0xBB}}),
       ":0200FF00AABB9A\n"
       ":00000001FF\n"},
      {"the last cell", MapOf({{{0xF, 0xFF}, 0x01}}),
       ":010FFF0001F0\n"
       ":00000001FF\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIntelHex(c.cells), c.text) << c.what;
  }
}

TEST(IntelHexTest, SparseMapComesBackEqualInRecordsOfAtMost16Cells) {
  const CellMap cells = SparseMap();
  const std::string text = FormatIntelHex(cells);
  EXPECT_EQ(ParseIntelHex(text, "sparse.hex"), cells);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends without a newline";
    const std::string line = text.substr(start, end - start);
    // A line is at most 43 characters: the ':', then two digits for each of 16 data bytes and 5
    // others, which are the length, two address bytes, the type and the checksum.
    EXPECT_LE(line.size(), 1 + 2 * (5 + 16)) << line;
    // This also rules out lowercase digits, spaces and carriage returns in what is written.
    EXPECT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos) << line;
    start = end + 1;
  }
}

TEST(IntelHexTest, FullMapTakes256RecordsAndComesBackEqual) {
  const CellMap cells = FullMap();
  const std::string text = FormatIntelHex(cells);
  // 4096 cells at 16 to a record make 256 data records; the end record adds one line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256 + 1);
  EXPECT_EQ(ParseIntelHex(text, "full.hex"), cells);
}

TEST(IntelHexTest, ReadsWhatOtherToolsWrite) {
  struct Case {
    const char* what;
    const char* text;
    CellMap cells;
  };
  // Most cases below spell this same map in a different way, so a difference in the result points
  // at the spelling.
  const CellMap two_cells = MapOf({{{0x0, 0x00}, 0xAA}, {{0x2, 0xF0}, 0x12}});
  const Case cases[] = {
      {"CRLF line ends", ":01000000AA55\r\n:0102F00012FB\r\n:00000001FF\r\n", two_cells},
      {"blank lines and no newline at the end", "\n:01000000AA55\n\n  \n:0102F00012FB\n\r\n:00000001FF",
       two_cells},
      {"blank lines after the end record", ":01000000AA55\n:0102F00012FB\n:00000001FF\n\n\r\n", two_cells},
      {"lowercase digits", ":01000000aa55\n:0102f00012fb\n:00000001ff\n", two_cells},
      {"records out of order", ":0102F00012FB\n:01000000AA55\n:00000001FF\n", two_cells},
      {"a cell given twice with the same value", ":01000000AA55\n:0102F00012FB\n:01000000AA55\n:00000001FF\n",
       two_cells},
      {"extended address records of base 0",
       ":020000040000FA\n:01000000AA55\n:020000020000FC\n:0102F00012FB\n:00000001FF\n", two_cells},
      {"an empty data record", ":0000000000\n:01000000AA55\n:0102F00012FB\n:00000001FF\n", two_cells},
      {"only the end record", ":00000001FF\n", CellMap()},
  };
  for (const Case& c : cases) {
    CellMap cells;
    // The assignment sits inside the macro so that a refusal is reported with the name of its
    // case.
    ASSERT_NO_THROW(cells = ParseIntelHex(c.text, "dump.hex")) << c.what;
    EXPECT_EQ(cells, c.cells) << c.what;
  }
}

TEST(IntelHexTest, RefusesMalformedRecordsNamingTheFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* message_start;  // the file and the line
    const char* says;
  };
  // Appended to most cases, so that the missing end record is not itself a reason to refuse them.
  const std::string end = ":00000001FF\n";
  // The records refused for their type, length field, address or value carry a right checksum, so
  // the message must come from the fault named. In the data at 1000, 01 + 10 + 00 + 00 + AA = BB
  // and 100 - BB = 45. A missing end record belongs to no line, so those messages name the file
  // alone.
  const Case cases[] = {
      {"no ':'", "01000000AA55\n" + end, "dump.hex line 1: ", "':'"},
      {"a space before ':'", " :01000000AA55\n" + end, "dump.hex line 1: ", "':'"},
      {"a letter that is no digit", ":0100G000AA55\n" + end,
       "dump.hex line 1: ", "'G' is not a hexadecimal digit"},
      {"a control character", ":01000000AA55\x1A\n" + end,
       "dump.hex line 1: ", "$1A is not a hexadecimal digit"},
      {"a space at the end", ":01000000AA55 \n" + end, "dump.hex line 1: ", "' ' is not a hexadecimal digit"},
      {"an odd number of digits", ":01000000AA5\n" + end, "dump.hex line 1: ", "odd number"},
      {"a record too short", ":0000FF\n" + end, "dump.hex line 1: ", "too short"},
      {"only ':'", ":\n" + end, "dump.hex line 1: ", "too short"},
      {"a length too large", ":02000000AA54\n" + end,
       "dump.hex line 1: ", "length field says 2 data bytes, the record holds 1"},
      {"a length too small", ":01000000AABB9A\n" + end,
       "dump.hex line 1: ", "length field says 1 data bytes, the record holds 2"},
      {"a wrong checksum, counted after blank and CRLF lines",
       "\r\n:01000000AA55\r\n\n:0102F00012FA\r\n" + end, "dump.hex line 4: ", "checksum is FA, should be FB"},
      {"record type 03", ":0400000300001000E9\n" + end, "dump.hex line 1: ", "record type 03"},
      {"record type 05, well formed", ":0400000500001000E7\n" + end, "dump.hex line 1: ", "record type 05"},
      {"a segment base above 0", ":020000021000EC\n" + end, "dump.hex line 1: ", "extended address 1000"},
      {"a linear base above 0", ":020000040001F9\n" + end, "dump.hex line 1: ", "extended address 0001"},
      {"an extended address record of one byte", ":0100000400FB\n" + end,
       "dump.hex line 1: ", "2 data bytes"},
      {"data at 1000", ":01000000AA55\n:01100000AA45\n" + end, "dump.hex line 2: ", "1000"},
      {"data running past 0FFF", ":020FFF00AABB8B\n" + end, "dump.hex line 1: ", "0FFF to 1000"},
      {"a cell given twice with different values", ":01000000AA55\n:01000000BB44\n" + end,
       "dump.hex line 2: ", "cell 0:00 is $BB here but $AA"},
      {"an end record with data", ":01000001AA54\n", "dump.hex line 1: ", "end-of-file record holds data"},
      {"a record after the end record", end + ":01000000AA55\n",
       "dump.hex line 2: ", "after the end-of-file"},
      {"a second end record", end + end, "dump.hex line 2: ", "after the end-of-file"},
      {"no end record", ":01000000AA55\n", "dump.hex: ", "no end-of-file record"},
      {"nothing at all", "", "dump.hex: ", "no end-of-file record"},
  };
  for (const Case& c : cases) {
    // The file name is just a label for the message here; the text comes from memory.
    const std::optional<std::string> message = FileErrorOf([&] { (void)ParseIntelHex(c.text, "dump.hex"); });
    EXPECT_TRUE(StartsWith(message, c.message_start)) << c.what << ": " << message.value_or("");
    EXPECT_TRUE(Contains(message, c.says)) << c.what << ": " << message.value_or("");
  }
}

// The bad record is also an end record that holds data, a fault of its own in the table above. The
// message must be about the checksum, so that is checked first. The right value is 54, since 01 +
// 00 + 00 + 01 + AA = AC, and the blank second line is counted.
TEST(IntelHexTest, ChecksumMessageGivesBothValues) {
  const std::optional<std::string> message =
      FileErrorOf([] { (void)ParseIntelHex(":01000000AA55\n\n:01000001AA4F\n", "dump.hex"); });
  EXPECT_EQ(message, "dump.hex line 3: checksum is 4F, should be 54");
}

TEST(BinaryTest, FullMapGivesItsValuesInIndexOrderAndComesBackEqual) {
  const CellMap cells = FullMap();
  const std::vector<std::uint8_t> bytes = FormatBinary(cells);
  // Fatal when it fails, because the loop below indexes into the vector.
  ASSERT_EQ(bytes.size(), CellCount);
  for (const Cell cell :
       {Cell{0x0, 0x00}, Cell{0x0, 0xFF}, Cell{0x1, 0x00}, Cell{0x2, 0xF0}, Cell{0xF, 0xFF}}) {
    // A cell's place in the file is page * 256 + address: 2:F0 lies at 2 * 256 + 240 = 752.
    EXPECT_EQ(bytes[std::size_t{cell.page} * 256 + cell.address], cells.Get(cell)) << CellName(cell);
  }
  EXPECT_EQ(ParseBinary(bytes, "full.bin"), cells);
}

TEST(BinaryTest, RefusesAMapWithACellNotRead) {
  CellMap cells = FullMap();
  // A copy of the full map without 3:10. The binary format has no way to mark a gap, so one cell
  // not read is enough for a refusal.
  CellMap partial;
  for (const Cell cell : cells.Cells()) {
    if (cell != Cell{0x3, 0x10}) {
      partial.Set(cell, *cells.Get(cell));
    }
  }
  const std::optional<std::string> message = FileErrorOf([&] { (void)FormatBinary(partial); });
  EXPECT_TRUE(Contains(message, "3:10")) << message.value_or("");
  // The message must also give the number of cells the map does hold, 4096 - 1.
  EXPECT_TRUE(Contains(message, "4095")) << message.value_or("");
  EXPECT_THROW((void)FormatBinary(CellMap()), FileError);
}

TEST(BinaryTest, ParseRefusesAnyOtherSize) {
  // Nothing, a single byte, and one byte to either side of the exact size.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, CellCount - 1, CellCount + 1}) {
    const std::optional<std::string> message =
        FileErrorOf([&] { (void)ParseBinary(std::vector<std::uint8_t>(size, 0x00), "dump.bin"); });
    EXPECT_TRUE(StartsWith(message, "dump.bin: ")) << size << ": " << message.value_or("");
    EXPECT_TRUE(Contains(message, std::to_string(size))) << size << ": " << message.value_or("");
  }
}

TEST(TableTest, SixteenLinesPerPageWithDashesForCellsNotRead) {
  // Page 2 has values at both ends of its first and last lines. 1:FF and 3:00 are its direct
  // neighbours, so a page range that is off by one cell would let a 77 into the table.
  const CellMap cells = MapOf({{{0x2, 0x00}, 0x5A},
                               {{0x2, 0x01}, 0x00},
                               {{0x2, 0x02}, 0xFF},
                               {{0x2, 0x0F}, 0x0A},
                               {{0x2, 0xF0}, 0x12},
                               {{0x2, 0xFF}, 0xFF},
                               {{0x1, 0xFF}, 0x77},  // on pages not asked for
                               {{0x3, 0x00}, 0x77}});
  const std::string page2 =
      "2:00  5A 00 FF -- -- -- -- -- -- -- -- -- -- -- -- 0A\n"
      "2:10  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:20  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:30  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:40  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:50  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:60  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:70  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:80  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:90  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:A0  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:B0  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:C0  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:D0  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:E0  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
      "2:F0  12 -- -- -- -- -- -- -- -- -- -- -- -- -- -- FF\n";
  EXPECT_EQ(FormatTable(cells, {0x2}), page2);
  // Without pages there is no text at all, even though the map holds cells.
  EXPECT_EQ(FormatTable(cells, {}), "");
}

TEST(TableTest, PagesComeInTheOrderGiven) {
  // The pages are given high to low, so a table sorted by page would fail.
  const std::string table = FormatTable(FullMap(), {0xF, 0x0});
  ASSERT_EQ(std::count(table.begin(), table.end(), '\n'), 32);
  // 4 + 2 + 16 * 2 + 15 + 1 = 54. Lines of one fixed length let the checks below find a line by
  // multiplying: the second page starts at 16 * 54 = 864.
  constexpr std::size_t kLineLength = 54;  // "F:00", two spaces, 16 values with a space between, "\n"
  EXPECT_EQ(table.substr(0, 4), "F:00");
  EXPECT_EQ(table.substr(15 * kLineLength, 4), "F:F0");
  EXPECT_EQ(table.substr(16 * kLineLength, 4), "0:00");
  EXPECT_EQ(table.substr(31 * kLineLength, 4), "0:F0");
}

class MemoryFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every test, so file names may repeat from one test to the
  // next.
  TempFolder folder_;
};

TEST_F(MemoryFileTest, ReadsIntelHexByItsNameOrFirstByteAndABinaryOf4096Bytes) {
  const CellMap sparse = SparseMap();
  const CellMap full = FullMap();
  std::string crlf;
  // Puts a carriage return before every newline of the full dump.
  for (const char c : FormatIntelHex(full)) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  struct Case {
    const char* name;
    std::string content;
    // A reference to one of the two maps above, which must outlive the table.
    const CellMap& cells;
  };
  const Case cases[] = {
      {"sparse.hex", FormatIntelHex(sparse), sparse},
      {"SPARSE.IHX", FormatIntelHex(sparse), sparse},
      {"sparse.Ihex", FormatIntelHex(sparse), sparse},
      {"full-crlf", crlf, full},  // no name to go by: the ':' it begins with
      {"full.bin", AsText(FormatBinary(full)), full},
      {"full.img", AsText(FormatBinary(full)), full},
  };
  for (const Case& c : cases) {
    WriteFile(folder_.File(c.name), c.content);
    EXPECT_EQ(ReadMemoryFile(folder_.File(c.name)), c.cells) << c.name;
  }
}

TEST_F(MemoryFileTest, BlankLinesPadIntelHexToTheSizeOfABinary) {
  const CellMap small = MapOf({{{0x2, 0xF0}, 0x12}});
  std::string hex = FormatIntelHex(small);
  // The two records take 26 characters; newlines fill the rest up to 4096. A reader that went by
  // size first would take this text for a binary.
  hex.resize(CellCount, '\n');
  WriteFile(folder_.File("padded.hex"), hex);
  EXPECT_EQ(ReadMemoryFile(folder_.File("padded.hex")), small);
}

TEST_F(MemoryFileTest, ADotBinFileIsABinaryEvenWhenItBeginsWithAColon) {
  std::string not_hex(CellCount, '\x00');
  // The 14 characters of the record with its newline and the two bytes after them replace exactly
  // 16 zeros, so the size stays 4096 and A5 lands at offset 0E.
  not_hex.replace(0, 16, ":0102F00012FB\n\xA5\x5A");  // a record, but no end record
  WriteFile(folder_.File("colon.bin"), not_hex);
  const CellMap cells = ReadMemoryFile(folder_.File("colon.bin"));
  EXPECT_TRUE(cells.Complete());
  EXPECT_EQ(cells.Get({0x0, 0x00}), ':');
  EXPECT_EQ(cells.Get({0x0, 0x0E}), 0xA5);
  EXPECT_EQ(cells.Get({0x0, 0x0F}), 0x5A);
  // Read as Intel HEX, the record would have put 12 in this cell; as a binary it keeps the zero at
  // offset 2F0.
  EXPECT_EQ(cells.Get({0x2, 0xF0}), 0x00);
}

// Intel HEX by its name or first byte is never taken for a binary because of its size, and a fault in it is
// named with its line.
TEST_F(MemoryFileTest, AFaultIsNamedByTheKindTheNameOrFirstByteGives) {
  std::string cut = FormatIntelHex(FullMap());
  cut.resize(CellCount);  // a dump cut short at exactly the size of a binary
  struct Case {
    const char* name;
    std::string content;
    // Compared as a prefix, so a message may stop before a part that varies, as the size of
    // hex.bin does.
    const char* message;  // after the file's path
  };
  const Case cases[] = {
      {"cut.hex", cut, " line 94: the record has an odd number of hexadecimal digits"},
      {"cut", cut, " line 94: the record has an odd number of hexadecimal digits"},
      {"binary.hex", AsText(FormatBinary(FullMap())), " line 1: the record does not start with ':'"},
      {"wrong.HEX", ":01000000AA55\n:0102F00012FA\n:00000001FF\n", " line 2: checksum is FA, should be FB"},
      {"short.ihex", ":01000000AA55\n", ": no end-of-file record (:00000001FF)"},
      {"empty.hex", "", ": no end-of-file record (:00000001FF)"},
      {"hex.bin", FormatIntelHex(SparseMap()), ": a binary dump holds 4096 bytes, this one "},
      {"short.bin", std::string(CellCount - 1, '\x5A'), ": a binary dump holds 4096 bytes, this one 4095"},
      {"text", "hello\n",
       ": neither Intel HEX (it does not begin with ':') nor a 4096-byte binary (it holds 6 bytes)"},
      {"empty", "",
       ": neither Intel HEX (it does not begin with ':') nor a 4096-byte binary (it holds 0 bytes)"},
      {"long", std::string(CellCount + 1, '\x5A'),
       ": neither Intel HEX (it does not begin with ':') nor a 4096-byte binary (it holds 4097 bytes)"},
  };
  for (const Case& c : cases) {
    const std::string path = folder_.File(c.name);
    WriteFile(path, c.content);
    const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(path); });
    EXPECT_TRUE(StartsWith(message, path + c.message)) << c.name << ": " << message.value_or("");
  }
}

TEST_F(MemoryFileTest, TheTemporaryFileOfAnUnfinishedWriteIsNotReadAsADump) {
  const std::string path = folder_.File(".dump.hex.korvane-tmp-Ab3xZ9");
  // The content is a complete, valid dump, so the name alone must cause the refusal.
  WriteFile(path, FormatIntelHex(FullMap()));
  const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(path); });
  EXPECT_TRUE(StartsWith(message, path + ": cannot be read (it is the temporary file of a write that did not "
                                         "finish, not a dump)"))
      << message.value_or("");
}

TEST_F(MemoryFileTest, AFileFarLargerThanADumpIsRefused) {
  const std::string path = folder_.File("disk.img");
  WriteFile(path, std::string(std::size_t{5} << 20, ':'));
  const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(path); });
  EXPECT_TRUE(StartsWith(message, path + ": neither Intel HEX nor a 4096-byte binary"))
      << message.value_or("");
  // The size is given as a bound, unlike the exact byte counts in the messages for smaller files.
  EXPECT_TRUE(Contains(message, "more than")) << message.value_or("");
}

TEST_F(MemoryFileTest, AFileThatCannotBeReadIsNamedWithTheReason) {
  // A missing file and a missing folder on the way to it must both be reported as a FileError that
  // names the full path.
  for (const std::string& path : {folder_.File("missing.hex"), folder_.File("missing/dump.hex")}) {
    const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(path); });
    EXPECT_TRUE(StartsWith(message, path + ": cannot be read (")) << message.value_or("");
  }
  // An empty name gives the path of the folder itself.
  const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(folder_.File("")); });
  EXPECT_TRUE(Contains(message, "cannot be read (it is a folder)")) << message.value_or("");
}

#ifndef _WIN32
// A FIFO nobody writes to and a terminal nobody types on: refused at once, not waited on, whatever the name.
TEST_F(MemoryFileTest, OnlyARegularFileIsRead) {
  // Opening a FIFO for reading normally blocks until a writer opens it, so a reader that did not
  // check the kind of file first could hang this test instead of failing it. The .hex name must
  // not help it past that check.
  const std::string fifo = folder_.File("fifo.hex");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  // Copied at once, because ttyname returns a pointer to storage that a later call may overwrite.
  const std::string terminal_name = ttyname(terminal);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {terminal_name, "it is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> message = FileErrorOf([&] { (void)ReadMemoryFile(c.path); });
    EXPECT_EQ(message.value_or(""), c.path + ": cannot be read (" + c.reason + ")");
  }
  // Both ends stay open until the cases have run, so that the terminal's path still leads to a
  // live device when it is read.
  close(terminal);
  close(controller);
}
#endif

}  // namespace
}  // namespace korvane::cli
