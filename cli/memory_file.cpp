/*
 * Converts a CellMap to and from Intel HEX and a flat binary image, and prints it as a table.
 * Reading starts in ReadMemoryFile, which picks the form from the file's name and then its
 * content, and hands the bytes to ParseIntelHex or ParseBinary. Below ParseIntelHex, helpers
 * return a fault as a value, gaining the line number in ReadIntelHex and the file name in the
 * FileError thrown at the end. Intel HEX can carry a partial map, a binary image only a full one.
 */
#include "cli/memory_file.h"

#include <cctype>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/hex_number.h"
#include "platform/console/input_file.h"
#include "platform/console/output_file.h"
#include "platform/text/text_conversion.h"

namespace korvane::cli {
namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndRecord = 0x01;
constexpr std::uint8_t kSegmentRecord = 0x02;
constexpr std::uint8_t kLinearRecord = 0x04;
// Limits only the records written here; reading accepts whatever length the one-byte length field
// can state.
constexpr std::size_t kLargestRecordData = 16;
// Length, two address bytes, type and checksum: the bytes of a record around its data.
constexpr std::size_t kRecordFrameBytes = 5;
// A full map in Intel HEX is about 12 KB; a file far larger is neither form, and is not read in whole.
constexpr std::size_t kLargestMemoryFile = std::size_t{4} << 20;

std::string Hex2(unsigned value) {
  return platform::IntToHex(value, 2);
}

std::string Hex4(std::size_t value) {
  return platform::IntToHex(static_cast<std::uint32_t>(value), 4);
}

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) {
    sum += byte;
  }
  // The value that brings the sum of the whole record to a multiple of 256. For 00 00 00 01 the
  // sum is 1 and the checksum FF; the last mask turns 100 hex into 00 when the sum's low byte is
  // already 0.
  return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Length and address are cut to one and two bytes, so `data` may hold at most 255 bytes and
// `address` must not exceed FFFF. With no data, address 0 and the end type, the result is
// ":00000001FF".
std::string Record(std::size_t address, std::uint8_t type, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.push_back(Checksum(bytes));
  std::string line = ":";
  for (const std::uint8_t byte : bytes) {
    line += Hex2(byte);
  }
  return line + "\n";
}

// What is wrong with an Intel HEX text, and on which line (counted from 1; 0 for the text as a whole).
struct HexFault {
  std::size_t line = 0;
  std::string what;
};

// "line 3: checksum is 4F, should be 50", or only the sentence for a fault of the whole text.
std::string FaultText(const HexFault& fault) {
  return fault.line == 0 ? fault.what : "line " + std::to_string(fault.line) + ": " + fault.what;
}

// A character the way an error message can show it, even when it is a control character or a byte of a
// binary file.
std::string ShownCharacter(char c) {
  // Plain char may be signed; as an unsigned byte, values from 80 up compare as large numbers and
  // are reported correctly.
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte >= 0x20 && byte < 0x7F) {
    return std::string("'") + c + "'";
  }
  return "byte " + ByteToText(byte);
}

// Decodes one record into `bytes`, checksum included, and returns the fault or nothing. `line`
// must not be empty, since its first character is read at once; ReadIntelHex skips blank lines
// beforehand. The checks build on one another: digits before decoding, an even count before
// pairing, the minimum size before the length field is used.
std::optional<std::string> CheckedRecordBytes(std::string_view line, std::vector<std::uint8_t>& bytes) {
  if (line.front() != ':') {
    return "the record does not start with ':'";
  }
  const std::string_view digits = line.substr(1);
  for (const char c : digits) {
    if (!HexDigitValue(c)) {
      return ShownCharacter(c) + " is not a hexadecimal digit";
    }
  }
  if (digits.size() % 2 != 0) {
    return "the record has an odd number of hexadecimal digits";
  }
  bytes.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(*HexDigitValue(digits[i]) * 16 + *HexDigitValue(digits[i + 1])));
  }
  if (bytes.size() < kRecordFrameBytes) {
    return "the record is too short (a record has at least 5 bytes: length, address, type and checksum)";
  }
  const std::size_t length = bytes[0];
  // ":0100000041BE" decodes to 6 bytes: 1 of data, as the length field says, and 5 around it.
  if (bytes.size() != length + kRecordFrameBytes) {
    return "the length field says " + std::to_string(length) + " data bytes, the record holds " +
           std::to_string(bytes.size() - kRecordFrameBytes);
  }
  // Leaves out the last byte, which is the checksum itself. For 01 00 00 00 41 the sum is 42 hex,
  // so BE is expected.
  const std::uint8_t expected = Checksum(std::span(bytes).first(bytes.size() - 1));
  if (bytes.back() != expected) {
    return "checksum is " + Hex2(bytes.back()) + ", should be " + Hex2(expected);
  }
  return std::nullopt;
}

// Reads `text` into `cells`; the fault when the text is not Intel HEX that this memory can hold. `cells` may
// hold some of the text when there is a fault.
std::optional<HexFault> ReadIntelHex(std::string_view text, CellMap& cells) {
  std::size_t line_number = 0;
  bool ended = false;
  std::vector<std::uint8_t> bytes;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(start, end - start);
    // For a last line without a newline this lands one past the size, which ends the loop.
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Blank lines are counted but skipped, even after the end-of-file record. Spaces before a
    // record are not stripped, so such a line fails the ':' check.
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      continue;
    }
    if (ended) {
      return HexFault{line_number, "a record after the end-of-file record"};
    }
    if (std::optional<std::string> fault = CheckedRecordBytes(line, bytes)) {
      return HexFault{line_number, std::move(*fault)};
    }
    const std::size_t length = bytes[0];
    // The high byte comes first: 01 F0 is 1 * 256 + 240 = 496, or 01F0.
    const std::size_t address = std::size_t{bytes[1]} * 256 + bytes[2];
    const std::uint8_t type = bytes[3];
    // A view into `bytes`, good only until the next record is decoded into it.
    const std::span<const std::uint8_t> data = std::span(bytes).subspan(4, length);
    switch (type) {
      case kDataRecord:
        // Eight bytes at 0FF8 end exactly at the last cell and pass; nine do not. An empty data
        // record is accepted at any address, and the test for it also keeps `length - 1` in the
        // message from going below zero.
        if (length > 0 && address + length > CellCount) {
          return HexFault{line_number, "data at " + Hex4(address) + " to " + Hex4(address + length - 1) +
                                           " lies beyond the last cell, F:FF at 0FFF"};
        }
        for (std::size_t i = 0; i < length; ++i) {
          const Cell cell = CellAt(address + i);
          const std::optional<std::uint8_t> earlier = cells.Get(cell);
          // Repeating a cell with the same value is harmless. Two different values are refused,
          // because neither line could be preferred over the other.
          if (earlier && *earlier != data[i]) {
            return HexFault{line_number, "cell " + CellName(cell) + " is " + ByteToText(data[i]) +
                                             " here but " + ByteToText(*earlier) + " on an earlier line"};
          }
          cells.Set(cell, data[i]);
        }
        break;
      case kEndRecord:
        if (length != 0) {
          return HexFault{line_number, "the end-of-file record holds data"};
        }
        ended = true;
        break;
      case kSegmentRecord:
      case kLinearRecord:
        if (length != 2) {
          return HexFault{line_number, "an extended address record holds 2 data bytes, this one " +
                                           std::to_string(length)};
        }
        // Only a base of zero is accepted, so later data addresses need no offset and the record
        // has no further effect.
        if (data[0] != 0 || data[1] != 0) {
          return HexFault{line_number, "extended address " + Hex2(data[0]) + Hex2(data[1]) +
                                           " is not supported: the memory's addresses end at 0FFF"};
        }
        break;
      default:
        return HexFault{line_number,
                        "record type " + Hex2(type) + " is not supported (only 00, 01, 02 and 04 are)"};
    }
  }
  if (!ended) {
    return HexFault{0, "no end-of-file record (:00000001FF)"};
  }
  return std::nullopt;
}

[[noreturn]] void ThrowCannotRead(const std::string& path, const std::string& reason) {
  throw FileError(path + ": cannot be read (" + reason + ")");
}

// Only `text` is folded to lower case, so `end` must be given in lower case.
bool EndsWithCaseless(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) {
    return false;
  }
  for (std::size_t i = 0; i < end.size(); ++i) {
    // The cast matters: std::tolower is undefined for negative values other than EOF, which a
    // signed char can give for bytes from 80 up.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) {
      return false;
    }
  }
  return true;
}

bool NamedIntelHex(const std::string& path) {
  return EndsWithCaseless(path, ".hex") || EndsWithCaseless(path, ".ihx") || EndsWithCaseless(path, ".ihex");
}

}  // namespace

// Gathers neighbouring cells that hold a value into runs, one data record each. A missing cell
// ends the run and is left out of the text, so reading it back leaves that cell missing. Twenty
// cells from address 0 become a record of 16 at 0000 and one of 4 at 0010. An empty map gives just
// the end-of-file record.
std::string FormatIntelHex(const CellMap& cells) {
  std::string text;
  std::vector<std::uint8_t> run;
  std::size_t run_start = 0;
  const auto end_run = [&] {
    if (!run.empty()) {
      text += Record(run_start, kDataRecord, run);
      run.clear();
    }
  };
  for (std::size_t index = 0; index < CellCount; ++index) {
    const Cell cell = CellAt(index);
    if (!cells.Has(cell)) {
      end_run();
      continue;
    }
    if (run.size() == kLargestRecordData) {
      end_run();
    }
    if (run.empty()) {
      run_start = index;
    }
    run.push_back(cells.Get(cell).value_or(0));
  }
  // Writes the run still open when the last cell is reached.
  end_run();
  return text + Record(0, kEndRecord, {});
}

std::vector<std::uint8_t> FormatBinary(const CellMap& cells) {
  // In a binary image a byte's position is its address, so a missing cell could not be told from
  // one holding a value.
  if (!cells.Complete()) {
    std::size_t first_missing = 0;
    // Needs no bound, as an incomplete map has a missing cell to stop at.
    while (cells.Has(CellAt(first_missing))) {
      ++first_missing;
    }
    throw FileError("a binary dump needs all " + std::to_string(CellCount) + " cells, and this map has " +
                    std::to_string(cells.Count()) + " of them (" + CellName(CellAt(first_missing)) +
                    " is the first missing); write Intel HEX for a partial dump");
  }
  std::vector<std::uint8_t> bytes(CellCount);
  for (std::size_t index = 0; index < CellCount; ++index) {
    bytes[index] = cells.Get(CellAt(index)).value_or(0);  // every cell holds a value here
  }
  return bytes;
}

// Prints the pages in the order given, repeats included, with "--" for a cell that holds no value.
std::string FormatTable(const CellMap& cells, const std::vector<std::uint8_t>& pages) {
  constexpr std::size_t kCellsPerLine = 16;
  std::string text;
  for (const std::uint8_t page : pages) {
    // Counted in std::size_t, because a byte would wrap from F0 back to 00 and the loop would not
    // end.
    for (std::size_t first = 0; first < CellsPerPage; first += kCellsPerLine) {
      text += CellName(Cell{page, static_cast<std::uint8_t>(first)}) + " ";
      for (std::size_t i = 0; i < kCellsPerLine; ++i) {
        const std::optional<std::uint8_t> value = cells.Get(Cell{page, static_cast<std::uint8_t>(first + i)});
        text += " " + (value ? Hex2(*value) : std::string("--"));
      }
      text += "\n";
    }
  }
  return text;
}

CellMap ParseIntelHex(const std::string& text, const std::string& name) {
  CellMap cells;
  if (const std::optional<HexFault> fault = ReadIntelHex(text, cells)) {
    throw FileError(name + (fault->line == 0 ? ": " : " ") + FaultText(*fault));
  }
  return cells;
}

CellMap ParseBinary(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  if (bytes.size() != CellCount) {
    throw FileError(name + ": a binary dump holds " + std::to_string(CellCount) + " bytes, this one " +
                    std::to_string(bytes.size()));
  }
  CellMap cells;
  for (std::size_t index = 0; index < CellCount; ++index) {
    cells.Set(CellAt(index), bytes[index]);
  }
  return cells;
}

// The name decides before the content does: .bin is read as binary, and .hex, .ihx or .ihex as
// Intel HEX. Under other names a leading ':' means Intel HEX, and failing that, a size of exactly
// CellCount means binary.
CellMap ReadMemoryFile(const std::string& path) {
  if (platform::IsOutputTemporaryName(path)) {
    ThrowCannotRead(path, "it is the temporary file of a write that did not finish, not a dump");
  }
  std::string content;
  bool too_large = false;
  std::string reason;
  if (!platform::ReadRegularFile(path, kLargestMemoryFile, content, too_large, reason)) {
    if (too_large) {
      throw FileError(path + ": neither Intel HEX nor a " + std::to_string(CellCount) + "-byte binary (" +
                      reason + ")");
    }
    ThrowCannotRead(path, reason);
  }
  const bool binary_by_name = EndsWithCaseless(path, ".bin");
  // A binary image whose first byte is 3A, the code of ':', is taken for Intel HEX here unless its
  // name ends in .bin.
  if (!binary_by_name && (NamedIntelHex(path) || (!content.empty() && content.front() == ':'))) {
    return ParseIntelHex(content, path);
  }
  // A .bin file of the wrong size also goes to ParseBinary, whose message states the size needed
  // and the size found.
  if (binary_by_name || content.size() == CellCount) {
    return ParseBinary(std::vector<std::uint8_t>(content.begin(), content.end()), path);
  }
  throw FileError(path + ": neither Intel HEX (it does not begin with ':') nor a " +
                  std::to_string(CellCount) + "-byte binary (it holds " + std::to_string(content.size()) +
                  " bytes)");
}

}  // namespace korvane::cli
