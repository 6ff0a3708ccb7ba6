#include "sim/cli_options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

namespace korvane::sim {
namespace {

// Only plain decimal and 0x-hex: a leading zero must not silently switch to octal, and signs, spaces and
// trailing text are typing mistakes worth reporting.
std::optional<std::uint64_t> ParseUnsigned(const std::string& text) {
  std::string digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    const auto b = static_cast<std::uint64_t>(base);
    const auto d = static_cast<std::uint64_t>(digit);
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / b) {
      return std::nullopt;
    }
    value = value * b + d;
  }
  return value;
}

std::optional<double> ParseProbability(const std::string& text) {
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0.0 || value > 1.0) {
    return std::nullopt;
  }
  return value;
}

struct ValueOption {
  // What the value must look like, for the error message.
  const char* expects;
  std::function<bool(CliOptions&, const std::string&)> apply;
};

ValueOption Number(std::uint64_t max, const char* expects,
                   std::function<void(CliOptions&, std::uint64_t)> store) {
  return {expects, [max, store](CliOptions& options, const std::string& text) {
            const auto value = ParseUnsigned(text);
            if (!value || *value > max) {
              return false;
            }
            store(options, *value);
            return true;
          }};
}

ValueOption Probability(double FaultOptions::*field) {
  return {"a probability from 0 to 1", [field](CliOptions& options, const std::string& text) {
            const auto value = ParseProbability(text);
            if (!value) {
              return false;
            }
            options.adapter.faults.*field = *value;
            return true;
          }};
}

ValueOption Text(std::string CliOptions::*field, const char* expects) {
  return {expects, [field](CliOptions& options, const std::string& text) {
            if (text.empty()) {
              return false;
            }
            options.*field = text;
            return true;
          }};
}

constexpr std::uint64_t kByteMax = 0xFF;
constexpr std::uint64_t kPageMax = kPageCount - 1;
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kByteText = "a byte from 0 to 255 (0xFF)";
constexpr const char* kMsText = "a number of milliseconds";

const std::map<std::string, ValueOption>& ValueOptions() {
  static const auto* const table = new std::map<std::string, ValueOption>{
      {"--page",
       Number(kPageMax, "a page from 0 to 15 (0xF)",
              [](CliOptions& o, std::uint64_t v) { o.adapter.page = static_cast<std::uint8_t>(v); })},
      {"--addr",
       Number(kByteMax, kByteText,
              [](CliOptions& o, std::uint64_t v) { o.adapter.address = static_cast<std::uint8_t>(v); })},
      {"--fill",
       Number(kByteMax, kByteText,
              [](CliOptions& o, std::uint64_t v) { o.adapter.fill = static_cast<std::uint8_t>(v); })},
      {"--status",
       Number(kByteMax, kByteText,
              [](CliOptions& o, std::uint64_t v) { o.adapter.status = static_cast<std::uint8_t>(v); })},
      {"--reply-delay", Number(kU32Max, kMsText,
                               [](CliOptions& o, std::uint64_t v) {
                                 o.adapter.reply_delay_ms = static_cast<std::uint32_t>(v);
                               })},
      {"--late-delay", Number(kU32Max, kMsText,
                              [](CliOptions& o, std::uint64_t v) {
                                o.adapter.faults.late_delay_ms = static_cast<std::uint32_t>(v);
                              })},
      {"--refuse-burst", Number(kU32Max, "a count of data queries",
                                [](CliOptions& o, std::uint64_t v) {
                                  o.adapter.faults.refuse_burst = static_cast<std::uint32_t>(v);
                                })},
      {"--seed",
       Number(kU32Max, "a 32-bit number",
              [](CliOptions& o, std::uint64_t v) { o.adapter.faults.seed = static_cast<std::uint32_t>(v); })},
      {"--drop", Probability(&FaultOptions::drop)},
      {"--late", Probability(&FaultOptions::late)},
      {"--refuse-ack", Probability(&FaultOptions::refuse_ack)},
      {"--refuse-store", Probability(&FaultOptions::refuse_store)},
      {"--garbage", Probability(&FaultOptions::garbage)},
      {"--ignore", Probability(&FaultOptions::ignore)},
      {"--refuse-status", Probability(&FaultOptions::refuse_status)},
      {"--trace", Text(&CliOptions::trace_path, "a file name, or - for standard error")},
      {"--link", Text(&CliOptions::link_path, "a path for the symlink")},
      {"--attach", Text(&CliOptions::attach_path, "the path of a pseudo-terminal's slave side")},
      {"--image",
       {"a file name",
        [](CliOptions& o, const std::string& text) {
          o.adapter.image_path = text;
          return !text.empty();
        }}},
  };
  return *table;
}

const std::map<std::string, bool CliOptions::*>& FlagOptions() {
  static const auto* const table = new std::map<std::string, bool CliOptions::*>{
      {"--pace", &CliOptions::pace},       {"--exit-on-stdin-eof", &CliOptions::exit_on_stdin_eof},
      {"--help", &CliOptions::help},       {"-h", &CliOptions::help},
      {"--version", &CliOptions::version},
  };
  return *table;
}

CliParseResult Fail(std::string message) {
  return {std::nullopt, std::move(message)};
}

}  // namespace

CliParseResult ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }

    if (const auto flag = FlagOptions().find(name); flag != FlagOptions().end()) {
      if (value) {
        return Fail("option " + name + " takes no value");
      }
      options.*(flag->second) = true;
      continue;
    }
    const auto option = ValueOptions().find(name);
    if (option == ValueOptions().end()) {
      if (name.rfind("-", 0) == 0 && name.size() > 1) {
        return Fail("unknown option " + name);
      }
      return Fail("unexpected argument '" + args[i] + "'");
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return Fail("option " + name + " needs a value: " + option->second.expects);
      }
      value = args[++i];
    }
    if (!option->second.apply(options, *value)) {
      return Fail("option " + name + " expects " + option->second.expects + ", not '" + *value + "'");
    }
  }
  return {options, {}};
}

std::string UsageText() {
  return R"(Usage: korvane-sim [OPTION]...
Simulates the camcorder interface adapter on a pseudo-terminal and prints the terminal's path.

Adapter state:
  --page N            cursor page at start, 0..15 (default 0)
  --addr N            cursor address at start, 0..255 (default 0)
  --fill N            value of every memory byte at start, 0..255 (default 0)
  --image FILE        load the 4096-byte memory from FILE if it exists; the store command writes it
                      (its folder must exist and be writable)
  --status N          status byte answered to data queries, 0..255 (default 0xF0)

Timing:
  --reply-delay MS    send every reply MS milliseconds after the byte that asked for it (default 0)
  --pace              send no faster than 9600 baud 8N1 (one byte per 1.0417 ms)

Faults (P is a probability from 0 to 1, default 0):
  --drop P            a reply is not sent
  --late P            a reply is sent --late-delay MS later than normal
  --late-delay MS     extra delay of a late reply (default 250)
  --garbage P         a random byte is sent before a reply
  --refuse-ack P      a command is answered 0x00 and not carried out
  --refuse-store P    a store command is answered 0x00 and nothing is stored
  --ignore P          a command is answered 0x01 but not carried out
  --refuse-status P   a data query is answered with status 0x00
  --refuse-burst N    after a refused status, refuse the next N data queries too (default 0)
  --seed N            seed of the fault generator, so runs replay (default 5489)

Running:
  --trace FILE        log every byte and command frame to FILE (- for standard error)
  --link PATH         make PATH a symlink to the terminal while serving
  --attach PTS        serve on the existing pseudo-terminal whose slave side is PTS (/dev/pts/N), made
                      by another program such as an emulator's serial port, instead of a new one;
                      anything that is not a pseudo-terminal slave is refused unopened
  --exit-on-stdin-eof
                      stop when standard input reaches end of file
  -h, --help          show this text
  --version           show the version

Numbers are decimal or 0x-prefixed hexadecimal. Stops cleanly on SIGTERM or SIGINT.
Exit status: 0 after a clean stop, 2 for bad options, 1 when the system fails.
)";
}

}  // namespace korvane::sim
