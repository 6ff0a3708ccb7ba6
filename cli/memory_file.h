#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cell_map.h"

namespace korvane::cli {

// The forms a memory dump is kept or shown in.
enum class FileFormat {
  Hex,    // Intel HEX: the address of a cell is page * 256 + address; only cells that hold a value
  Bin,    // 4096 bytes, page 0 address 00 first: only for a map in which every cell holds a value
  Table,  // for a person: one line per 16 cells, "2:F0" first, "--" for a cell not read
};

// A memory file that cannot be read, written or made: the message names the file and says what is wrong
// ("dump.hex line 3: checksum is 4F, should be 50").
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Intel HEX text: data records (type 00) of at most 16 consecutive cells, never spanning a gap, then the
// end-of-file record. Lines end in "\n".
std::string FormatIntelHex(const CellMap& cells);
// The 4096 bytes of a complete map. Throws FileError when a cell holds no value.
std::vector<std::uint8_t> FormatBinary(const CellMap& cells);
// One line per 16 cells of each page in `pages` (in the order given), for example
//   2:F0  5A 00 FF -- ...
// the cell name of the line's first cell, then the 16 values in two hexadecimal digits, "--" for none.
std::string FormatTable(const CellMap& cells, const std::vector<std::uint8_t>& pages);

// Intel HEX as FormatIntelHex writes it and as other tools do: record types 00 and 01, and 02/04 extended
// address records whose address is 0; lines ending in "\n" or "\r\n"; blank lines ignored. Throws FileError,
// naming `name` and the line, for a malformed record, a wrong checksum, an address at or above 4096, a cell
// given twice with different values, a record after the end record, or a missing end record.
CellMap ParseIntelHex(const std::string& text, const std::string& name);
// Exactly 4096 bytes. Throws FileError naming `name` otherwise.
CellMap ParseBinary(const std::vector<std::uint8_t>& bytes, const std::string& name);

// Reads a dump from `path`, a regular file (a FIFO, a device or a folder is refused without waiting on it).
// Its kind is decided by its name and first byte, never by its size: a name ending ".hex", ".ihx" or ".ihex"
// (in any case), or a file that begins with ':', is Intel HEX, and any fault in it is named with its line; a
// name ending ".bin" is always a binary; a binary holds exactly 4096 bytes. The temporary file of an
// unfinished write (".NAME.korvane-tmp-XXXXXX") is refused. Throws FileError naming the file.
CellMap ReadMemoryFile(const std::string& path);

}  // namespace korvane::cli
