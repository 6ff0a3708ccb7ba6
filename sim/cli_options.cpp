/*
 * Turns the argument list into a CliOptions, or into one line saying what is wrong with it.
 * DescribeOptions registers the options on a CLI11 app with callbacks that check the text
 * themselves and write straight into the options object, so that object has to outlive the parse.
 * ParseCommandLine runs the parse, then looks for leftover arguments and clashing line faults,
 * which can be judged only after the whole list has been read. UsageText builds the same
 * description without parsing, so help and parser share one source.
 */
#include "sim/cli_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string_view>

#include "common/hex_number.h"
#include "sim/wrong_speed.h"

namespace korvane::sim {
namespace {

// Only plain decimal and 0x-hex: a leading zero must not silently switch to octal, and signs, spaces and
// trailing text are typing mistakes worth reporting.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  // A bare "0x" is too short for this branch; the decimal parse below then stops at the 'x' and
  // refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseHexDigits(text.substr(2));
  }
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  // A number beyond 64 bits sets `error`, and trailing text leaves `stop` short of `end`: "12k"
  // stops at the 'k'. "010" is read as ten.
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseProbability(const std::string& text) {
  // strtod skips leading white space by itself, so blanks have to be caught before it runs.
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also accepts "nan" and "inf". NaN compares false with both bounds and would slip
  // through the range test, hence the isfinite check.
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0.0 || value > 1.0) {
    return std::nullopt;
  }
  return value;
}

// The error CLI11 reports for a value the option does not take, worded as every other usage error.
CLI::ValidationError Refused(const std::string& name, const char* expects, const std::string& text) {
  return CLI::ValidationError("option " + name + " expects " + expects + ", not '" + text + "'");
}

// An option whose one value `accept` turns into the setting, or refuses with nothing.
void AddValue(CLI::App& app, const std::string& name, const char* value_name, const char* expects,
              const std::string& help, std::function<bool(const std::string&)> accept) {
  // CLI11 only ever sees a string here, so the checks and their wording stay with `accept`. With
  // TakeLast a repeated option is no error: "--page 1 --page 2" leaves page 2.
  app.add_option_function<std::string>(
         name,
         [name, expects, accept](const std::string& text) {
           if (!accept(text)) {
             throw Refused(name, expects, text);
           }
         },
         help)
      ->type_name(value_name)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// `max` has to fit in Field. The comparison is made in 64 bits before the cast narrows the value:
// 300 for a byte field is refused here, whereas the cast alone would turn it into 44. `field` is
// held by reference until the parse runs.
template <typename Field>
void AddNumber(CLI::App& app, const std::string& name, const char* value_name, std::uint64_t max,
               const char* expects, const std::string& help, Field& field) {
  AddValue(app, name, value_name, expects, help, [max, &field](const std::string& text) {
    const auto value = ParseUnsigned(text);
    if (!value || *value > max) {
      return false;
    }
    field = static_cast<Field>(*value);
    return true;
  });
}

void AddProbability(CLI::App& app, const std::string& name, const std::string& help, double& field) {
  AddValue(app, name, "P", "a probability from 0 to 1", help, [&field](const std::string& text) {
    const auto value = ParseProbability(text);
    if (!value) {
      return false;
    }
    field = *value;
    return true;
  });
}

void AddText(CLI::App& app, const std::string& name, const char* value_name, const char* expects,
             const std::string& help, std::string& field) {
  AddValue(app, name, value_name, expects, help, [&field](const std::string& text) {
    field = text;
    // An empty text is refused because an empty string in these settings already means that the
    // option was not given.
    return !text.empty();
  });
}

void AddFlag(CLI::App& app, const std::string& name, const std::string& help, std::function<void()> set) {
  // CLI11 would read "--pace=0" as "not paced"; a flag here takes no value at all.
  app.add_flag_callback(name, std::move(set), help)->disable_flag_override();
}

// The flag can only switch the field on, so the field's initial false is what an absent flag
// means.
void AddFlag(CLI::App& app, const std::string& name, const std::string& help, bool& field) {
  AddFlag(app, name, help, [&field] { field = true; });
}

// "1200, 2400, ... or 115200".
std::string WrongSpeedList() {
  std::string text;
  for (std::size_t i = 0; i < kWrongSpeeds.size(); ++i) {
    // The separator goes in front of each entry: none before the first, " or " before the last, a
    // comma before the others. A list of one entry gets no separator.
    text += i == 0 ? "" : (i + 1 == kWrongSpeeds.size() ? " or " : ", ");
    text += std::to_string(kWrongSpeeds[i]);
  }
  return text;
}

// The value may be left out ("--wrong-speed" alone), which means the usual wrong speed.
void AddWrongSpeed(CLI::App& app, const std::string& help, std::uint32_t& field) {
  // Static because the callback uses this string during the parse, after this function has
  // returned.
  static const std::string expects = "a speed in baud other than the line's: " + WrongSpeedList();
  const std::string name = "--wrong-speed";
  app.add_option_function<std::string>(
         name,
         [name, &field](const std::string& text) {
           // An empty text is how a left-out value arrives, since expected(0, 1) below lets the
           // option stand alone.
           if (text.empty()) {
             field = kDefaultWrongSpeed;
             return;
           }
           const auto value = ParseUnsigned(text);
           // The 32-bit bound is tested before the cast; otherwise 4294968496, which is 2^32 +
           // 1200, would wrap to 1200 and could pass as a speed.
           if (!value || *value > std::numeric_limits<std::uint32_t>::max() ||
               !IsWrongSpeed(static_cast<std::uint32_t>(*value))) {
             throw Refused(name, expects.c_str(), text);
           }
           field = static_cast<std::uint32_t>(*value);
         },
         help)
      ->expected(0, 1)
      ->type_name("[BAUD]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A comma list of the kinds of exchange, each at most once.
bool ParseAnsweredKinds(const std::string& text, LineOptions& line) {
  bool commands = false;
  bool page_address = false;
  bool data = false;
  std::size_t from = 0;
  // For "data,command" the first pass takes "data" up to the comma at 4 and moves `from` to 5; the
  // second finds no comma, takes the rest and ends the loop. The last piece is checked like the
  // others, so a trailing comma leaves an empty piece that is refused.
  while (true) {
    const std::size_t comma = text.find(',', from);
    const std::string kind = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    bool* const seen = kind == "command"        ? &commands
                       : kind == "page-address" ? &page_address
                       : kind == "data"         ? &data
                                                : nullptr;
    // Refuses an unknown kind as well as one that was already named.
    if (seen == nullptr || *seen) {
      return false;
    }
    *seen = true;
    if (comma == std::string::npos) {
      break;
    }
    from = comma + 1;
  }
  // Written only after the whole list has been accepted, so a refused list leaves `line`
  // untouched. Kinds not named are switched off here, although they start out as true.
  line.answer_commands = commands;
  line.answer_page_address = page_address;
  line.answer_data = data;
  return true;
}

constexpr std::uint64_t kByteMax = 0xFF;
// The option texts spell out 0..15 themselves, so a change of kPageCount has to be carried into
// them by hand.
constexpr std::uint64_t kPageMax = kPageCount - 1;
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kByteText = "a byte from 0 to 255 (0xFF)";
constexpr const char* kMsText = "a number of milliseconds";
constexpr std::size_t kHelpWidth = 110;

// The help's first part: the program's usage line, then what it does; the options follow.
class HelpFormat : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::string help = make_usage(app, std::move(name)) + make_description(app) + make_groups(app, mode) +
                       "\n" + make_footer(app);
    // One blank line between groups, where CLI11 puts two.
    for (std::size_t at = help.find("\n\n\n"); at != std::string::npos; at = help.find("\n\n\n", at)) {
      // The next search starts at the same position, so longer runs shrink too: four newlines
      // become three, then two.
      help.erase(at, 1);
    }
    return help;
  }

  // The option's text in lines that end before kHelpWidth; CLI11 indents each further line to the column.
  std::string make_option_desc(const CLI::Option* option) const override {
    // With the column of 22 set in DescribeOptions this leaves 88 characters. The subtraction is
    // unsigned, so the column has to stay below kHelpWidth.
    const std::size_t width = kHelpWidth - get_column_width();
    std::string text;
    std::size_t line_length = 0;
    for (const std::string& word : CLI::detail::split(option->get_description(), ' ')) {
      // The extra 1 is the space before the word: after 80 characters a word of 7 still fits in
      // 88, one of 8 starts a new line. A word wider than the line is kept whole, and the test for
      // 0 prevents an empty line before it.
      if (line_length > 0 && line_length + 1 + word.size() > width) {
        text += '\n';
        line_length = 0;
      } else if (line_length > 0) {
        text += ' ';
        ++line_length;
      }
      text += word;
      line_length += word.size();
    }
    return text;
  }
};

// Every option of korvane-sim, written into `options` as the parse goes.
void DescribeOptions(CLI::App& app, CliOptions& options) {
  AdapterOptions& adapter = options.adapter;
  FaultOptions& faults = adapter.faults;
  app.description(
      "Simulates the camcorder interface adapter on a pseudo-terminal and prints the terminal's path.");
  app.footer(
      "Numbers are decimal or 0x-prefixed hexadecimal. Stops cleanly on SIGTERM or SIGINT.\n"
      "Exit status: 0 after a clean stop, 2 for bad options, 1 when the system fails.");
  app.formatter(std::make_shared<HelpFormat>());
  // Set on the formatter installed just above, so the two calls have to stay in this order.
  app.get_formatter()->column_width(22);
  app.set_help_flag();  // -h and --help are flags of their own below, so the caller decides what they print
  app.allow_extras();   // unknown options are reported in this program's words, see ParseCommandLine

  // A group set through option_defaults() applies to the options added after it, so an option's
  // place in this function decides the heading it appears under.
  app.option_defaults()->group("Adapter state");
  AddNumber(app, "--page", "N", kPageMax, "a page from 0 to 15 (0xF)",
            "cursor page at start, 0..15 (default 0)", adapter.page);
  AddNumber(app, "--addr", "N", kByteMax, kByteText, "cursor address at start, 0..255 (default 0)",
            adapter.address);
  AddNumber(app, "--fill", "N", kByteMax, kByteText,
            "value of every memory byte at start, 0..255 (default 0)", adapter.fill);
  AddText(app, "--image", "FILE", "a file name",
          "load the 4096-byte memory from FILE if it exists; the store command writes it (its folder must "
          "exist and be writable)",
          adapter.image_path);
  AddNumber(app, "--status", "N", kByteMax, kByteText,
            "status byte answered to data queries, 0..255 (default 0xF0)", adapter.status);

  app.option_defaults()->group("Timing");
  AddNumber(app, "--reply-delay", "MS", kU32Max, kMsText,
            "send every reply MS milliseconds after the byte that asked for it (default 0)",
            adapter.reply_delay_ms);
  AddFlag(app, "--pace", "send no faster than 9600 baud 8N1 (one byte per 1.0417 ms)", options.pace);

  app.option_defaults()->group("Faults (P is a probability from 0 to 1, default 0)");
  AddProbability(app, "--drop", "a reply is not sent", faults.drop);
  AddProbability(app, "--late", "a reply is sent --late-delay MS later than normal", faults.late);
  AddNumber(app, "--late-delay", "MS", kU32Max, kMsText, "extra delay of a late reply (default 250)",
            faults.late_delay_ms);
  AddProbability(app, "--garbage", "a random byte is sent before a reply", faults.garbage);
  AddProbability(app, "--refuse-ack", "a command is answered 0x00 and not carried out", faults.refuse_ack);
  AddProbability(app, "--refuse-store", "a store command is answered 0x00 and nothing is stored",
                 faults.refuse_store);
  AddProbability(app, "--ignore", "a command is answered 0x01 but not carried out", faults.ignore);
  AddProbability(app, "--refuse-status", "a data query is answered with status 0x00", faults.refuse_status);
  AddNumber(app, "--refuse-burst", "N", kU32Max, "a count of data queries",
            "after a refused status, refuse the next N data queries too (default 0)", faults.refuse_burst);
  AddNumber(app, "--seed", "N", kU32Max, "a 32-bit number",
            "seed of the fault generator, so runs replay (default 5489)", faults.seed);

  // This refers into `options`, not to a local object, so the callbacks below that capture it
  // remain usable after this function returns.
  LineOptions& line = adapter.line;
  app.option_defaults()->group("Line faults (--silent and --echo go alone; the others combine)");
  AddFlag(app, "--silent",
          "never send a byte, as a dead or unpowered adapter or the wrong port; nothing is carried out",
          [&line] { line.mode = LineMode::kSilent; });
  AddFlag(app, "--echo",
          "send every byte received straight back and nothing else, as an echoing cable or a loop-back "
          "plug; nothing is carried out",
          [&line] { line.mode = LineMode::kEcho; });
  AddWrongSpeed(app,
                "send the replies at BAUD (" + WrongSpeedList() + "; default " +
                    std::to_string(kDefaultWrongSpeed) +
                    ") instead of 9600, so the tool gets the bytes its 9600-baud receiver makes of them",
                line.reply_baud);
  AddValue(app, "--answer-only", "KINDS", "a comma list of command, page-address and data",
           "answer only these kinds of exchange, a comma list of command, page-address and data; the others "
           "get no reply, as through a loose contact, but their commands are still carried out",
           [&line](const std::string& text) { return ParseAnsweredKinds(text, line); });
  AddValue(app, "--answer-every", "N", "a count from 1 up",
           "answer only the 1st, (N+1)th, (2N+1)th... exchange, counting command frames and queries "
           "together; the others get no reply but are carried out (default 1: every one)",
           [&line](const std::string& text) {
             const auto value = ParseUnsigned(text);
             // Zero is refused because it gives no interval to count by. A value of 3 answers
             // exchanges 1, 4, 7 and so on.
             if (!value || *value == 0 || *value > kU32Max) {
               return false;
             }
             line.answer_every = static_cast<std::uint32_t>(*value);
             return true;
           });

  app.option_defaults()->group("Running");
  AddText(app, "--trace", "FILE", "a file name, or - for standard error",
          "log every byte and command frame to FILE (- for standard error)", options.trace_path);
  AddText(app, "--link", "PATH", "a path for the symlink",
          "make PATH a symlink to the terminal while serving", options.link_path);
  AddText(app, "--attach", "PTS", "the path of a pseudo-terminal's slave side",
          "serve on the existing pseudo-terminal whose slave side is PTS (/dev/pts/N), made by another "
          "program such as an emulator's serial port, instead of a new one; anything that is not a "
          "pseudo-terminal slave is refused unopened",
          options.attach_path);
  AddFlag(app, "--exit-on-stdin-eof", "stop when standard input reaches end of file",
          options.exit_on_stdin_eof);
  AddFlag(app, "-h,--help", "show this text", options.help);
  AddFlag(app, "--version", "show the version", options.version);
}

// CLI11 says "--page: 1 required N missing" for a missing value and "pace was given a disallowed flag
// override" for a flag given one; here they read as the other usage errors do.
std::string Mismatch(const CLI::App& app, const std::string& what) {
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    // The colon keeps one name from matching a longer one: a message about "--late-delay" does not
    // start with "--late:". For "--page: 1 required N missing" the result is "option --page needs
    // a value: N".
    if (what.rfind(name + ":", 0) == 0) {
      return "option " + name + " needs a value: " + option->get_type_name();
    }
    if (what.rfind(option->get_single_name() + " was given", 0) == 0) {
      return "option " + name + " takes no value";
    }
  }
  // A message of neither form is passed on in CLI11's own words.
  return what;
}

// --silent and --echo leave no adapter to answer, so no other line fault can go with them.
std::optional<std::string> LineFaultClash(const CLI::App& app) {
  // The first two entries are the ones that go alone, and the loop below picks them by index. The
  // names have to match those registered in DescribeOptions, because count() throws for an unknown
  // one.
  static const std::vector<std::string> kLineFaults{"--silent", "--echo", "--wrong-speed", "--answer-only",
                                                    "--answer-every"};
  for (const std::string& alone : {kLineFaults[0], kLineFaults[1]}) {
    if (app.count(alone) == 0) {
      continue;
    }
    for (const std::string& other : kLineFaults) {
      // Presence is what counts, not the value: "--silent --answer-every 1" is refused although 1
      // is the default.
      if (other != alone && app.count(other) > 0) {
        return "option " + alone + " cannot be used with " + other;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

CliParseResult ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  CLI::App app("", "korvane-sim");
  DescribeOptions(app, options);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the arguments last first
  try {
    // ArgumentMismatch derives from ParseError, so its handler has to come first. The errors built
    // by Refused arrive in the second handler and keep their text.
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    return {std::nullopt, Mismatch(app, error.what())};
  } catch (const CLI::ParseError& error) {
    return {std::nullopt, error.what()};
  }
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    const std::string& first = extras.front();
    // A lone "-" counts as a plain argument, not as an option.
    if (first.size() > 1 && first[0] == '-') {
      const bool long_name = first.rfind("--", 0) == 0;
      // A long name is cut at the '=', so "--foo=3" is reported as "--foo"; a short one is shown
      // whole.
      return {std::nullopt, "unknown option " + (long_name ? first.substr(0, first.find('=')) : first)};
    }
    return {std::nullopt, "unexpected argument '" + first + "'"};
  }
  if (auto clash = LineFaultClash(app)) {
    return {std::nullopt, std::move(*clash)};
  }
  // --help and --version get here like any other flag, so a faulty argument beside them is still
  // reported as an error.
  return {options, {}};
}

std::string UsageText() {
  // Nothing is parsed here; this object only gives the callbacks something to refer to.
  CliOptions options;
  CLI::App app("", "korvane-sim");
  DescribeOptions(app, options);
  return app.help();
}

}  // namespace korvane::sim
