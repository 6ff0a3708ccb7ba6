// How a simulated adapter starts out and how it misbehaves.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "sim/wire_format.h"

namespace korvane::sim {

// Each probability is checked independently per opportunity, in the order documented in adapter_model.h.
struct FaultOptions {
  // A reply byte that never goes out, as if lost on the line.
  double drop = 0.0;
  // A reply byte that goes out late_delay_ms later than it would have, beyond the tool's reply window.
  double late = 0.0;
  std::uint32_t late_delay_ms = 250;
  // A command frame answered 0x00 and not carried out.
  double refuse_ack = 0.0;
  // A random byte sent just before a reply byte.
  double garbage = 0.0;
  // A command frame answered 0x01 but not carried out.
  double ignore = 0.0;
  // A store frame answered 0x00 and not carried out (the device could not write its EEPROM); drawn for store
  // frames only, before refuse_ack.
  double refuse_store = 0.0;
  // A data query answered with status 0x00 instead of the configured status; once that happens the next
  // refuse_burst data queries are refused as well.
  double refuse_status = 0.0;
  std::uint32_t refuse_burst = 0;

  std::uint32_t seed = std::mt19937::default_seed;
};

// What the line between adapter and tool does as a whole: the cases a port check tells apart when no adapter
// seems to answer.
enum class LineMode {
  // The adapter takes in every byte and answers as the faults above allow.
  kAdapter,
  // Nothing is ever sent back, as from a dead or unpowered adapter or on the wrong port. The bytes reach no
  // adapter: nothing is carried out.
  kSilent,
  // Every byte is sent straight back unchanged and nothing else is, as by an echoing cable or a loop-back
  // plug. The bytes reach no adapter: nothing is carried out.
  kEcho,
};

struct LineOptions {
  LineMode mode = LineMode::kAdapter;
  // The speed the adapter sends its replies at. At any other than the line's own, the tool receives what its
  // receiver makes of them (see sim/wrong_speed.h); the adapter still receives the tool's bytes correctly.
  std::uint32_t reply_baud = kLineBaud;
  // The kinds of exchange that are answered; the others get no reply, as through a loose contact, although
  // the adapter still takes them in and carries out their commands.
  bool answer_commands = true;
  bool answer_page_address = true;
  bool answer_data = true;
  // Of the exchanges (command frames and queries, counted together from the first), only the 1st, the
  // (N+1)th, the (2N+1)th... are answered; 1 answers every one.
  std::uint32_t answer_every = 1;
};

struct AdapterOptions {
  std::uint8_t page = 0;  // 0x0..0xF
  std::uint8_t address = 0;
  // Every memory byte starts with this value unless the image file exists.
  std::uint8_t fill = 0x00;
  // Loaded at start if it exists; written by the store command. Empty: no image, the store only
  // acknowledges.
  std::string image_path;
  // The store is answered at once and the image written only when WritePendingImage() is called: a program
  // serving a real line sends the answer first, so a slow disk cannot push it past the tool's reply window.
  bool defer_image_write = false;
  std::uint8_t status = kDefaultStatus;
  // Every reply goes out this long after the byte that asked for it.
  std::uint32_t reply_delay_ms = 0;
  FaultOptions faults;
  LineOptions line;
};

}  // namespace korvane::sim
