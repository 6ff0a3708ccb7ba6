/*
 * Feeds argument lists to ParseCommandLine and checks that it returns either filled options or an
 * error text. One table holds accepted command lines, each with a predicate over the resulting
 * CliOptions; the other holds refused ones, each with a piece of the message that must appear.
 * Both run through a single test body apiece and are named by CaseName. The remaining tests
 * compare a few refusals word for word and look for the option names in the usage text.
 */
#include "sim/cli_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sim/case_name.h"

namespace korvane::sim {
namespace {

using Args = std::vector<std::string>;

// The arguments come without a program name, so an empty list stands for a bare call. The
// predicate vouches only for the fields it reads; a side effect on another option goes unnoticed
// unless the row looks at it.
struct GoodCase {
  std::string name;
  Args args;
  std::function<bool(const CliOptions&)> holds;
};

class GoodCommandLineTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLineTest, SetsTheOption) {
  const CliParseResult result = ParseCommandLine(GetParam().args);
  // This has to be an ASSERT: the next line dereferences the optional, which is undefined when it
  // is empty. On failure the parser's own message is printed.
  ASSERT_TRUE(result.options.has_value()) << result.error;
  EXPECT_TRUE(GetParam().holds(*result.options));
}

// Values may follow an option as the next argument or after an equals sign. Integers are decimal
// or hexadecimal with 0x or 0X, so 010 means 10 and 0x12C means 300. The value of --wrong-speed is
// optional: without one it selects 19200, and in WrongSpeedWithoutAValue the following --page must
// still be read as an option of its own instead of being taken for the speed. A repeated option
// keeps its last value.
INSTANTIATE_TEST_SUITE_P(
    Options, GoodCommandLineTest,
    ::testing::Values(
        GoodCase{"Defaults",
                 {},
                 [](const CliOptions& o) {
                   // An empty argument list must leave the defaults of the option structs
                   // untouched. A change to one of the defaults read here, such as the 250 ms late
                   // delay or the 9600 baud reply speed, has to be made in this row too.
                   const AdapterOptions& a = o.adapter;
                   return a.page == 0 && a.address == 0 && a.fill == 0 && a.status == 0xF0 &&
                          a.reply_delay_ms == 0 && a.image_path.empty() && a.faults.drop == 0.0 &&
                          a.faults.late_delay_ms == 250 && !o.pace && o.trace_path.empty() &&
                          o.link_path.empty() && o.attach_path.empty() && !o.exit_on_stdin_eof && !o.help &&
                          !o.version && a.line.mode == LineMode::kAdapter && a.line.reply_baud == 9600 &&
                          a.line.answer_commands && a.line.answer_page_address && a.line.answer_data &&
                          a.line.answer_every == 1;
                 }},
        GoodCase{"PageHex", {"--page", "0xF"}, [](const CliOptions& o) { return o.adapter.page == 15; }},
        GoodCase{"PageWithEquals", {"--page=7"}, [](const CliOptions& o) { return o.adapter.page == 7; }},
        GoodCase{"LeadingZeroIsDecimalNotOctal",
                 {"--addr", "010"},
                 [](const CliOptions& o) { return o.adapter.address == 10; }},
        GoodCase{"AddrTop", {"--addr", "255"}, [](const CliOptions& o) { return o.adapter.address == 255; }},
        GoodCase{
            "UpperCaseHex", {"--fill", "0XAb"}, [](const CliOptions& o) { return o.adapter.fill == 0xAB; }},
        GoodCase{
            "Status", {"--status", "0xf1"}, [](const CliOptions& o) { return o.adapter.status == 0xF1; }},
        GoodCase{"ReplyDelay",
                 {"--reply-delay", "40"},
                 [](const CliOptions& o) { return o.adapter.reply_delay_ms == 40; }},
        GoodCase{"LateDelay",
                 {"--late-delay", "0x12C"},
                 [](const CliOptions& o) { return o.adapter.faults.late_delay_ms == 300; }},
        GoodCase{"Probabilities",
                 {"--drop", "0.25", "--late", "1", "--refuse-ack", "0", "--garbage", ".5", "--ignore", "1e-3",
                  "--refuse-status", "0.75"},
                 [](const CliOptions& o) {
                   const FaultOptions& f = o.adapter.faults;
                   // Exact comparison works here. 0.25, 0.5 and 0.75 have exact binary forms, and
                   // 1e-3 and 0.001 are two spellings of one number that round to the same double.
                   // The row also shows that the limits 0 and 1 are themselves accepted.
                   return f.drop == 0.25 && f.late == 1.0 && f.refuse_ack == 0.0 && f.garbage == 0.5 &&
                          f.ignore == 0.001 && f.refuse_status == 0.75;
                 }},
        GoodCase{"BurstAndSeed",
                 {"--refuse-burst", "3", "--seed", "0xFFFFFFFF"},
                 [](const CliOptions& o) {
                   // This is the largest seed that fits 32 bits; the SeedAbove32Bits row refuses
                   // the next one.
                   return o.adapter.faults.refuse_burst == 3 && o.adapter.faults.seed == 0xFFFFFFFFu;
                 }},
        GoodCase{"Files",
                 {"--image", "a.bin", "--trace", "-", "--link", "/tmp/port", "--attach", "/dev/pts/7"},
                 [](const CliOptions& o) {
                   // A lone dash is accepted as the value of --trace although it starts like an
                   // option, and it is stored unchanged.
                   return o.adapter.image_path == "a.bin" && o.trace_path == "-" &&
                          o.link_path == "/tmp/port" && o.attach_path == "/dev/pts/7";
                 }},
        GoodCase{"Flags",
                 {"--pace", "--exit-on-stdin-eof", "--help"},
                 [](const CliOptions& o) { return o.pace && o.exit_on_stdin_eof && o.help; }},
        GoodCase{"ShortHelp", {"-h"}, [](const CliOptions& o) { return o.help && !o.version; }},
        GoodCase{"Version", {"--version"}, [](const CliOptions& o) { return o.version && !o.help; }},
        GoodCase{"Silent",
                 {"--silent"},
                 [](const CliOptions& o) { return o.adapter.line.mode == LineMode::kSilent; }},
        GoodCase{
            "Echo", {"--echo"}, [](const CliOptions& o) { return o.adapter.line.mode == LineMode::kEcho; }},
        GoodCase{
            "WrongSpeedWithoutAValue",
            {"--wrong-speed", "--page", "2"},
            [](const CliOptions& o) { return o.adapter.line.reply_baud == 19200 && o.adapter.page == 2; }},
        GoodCase{"WrongSpeedLastOnTheLine",
                 {"--page", "2", "--wrong-speed"},
                 [](const CliOptions& o) { return o.adapter.line.reply_baud == 19200; }},
        GoodCase{"WrongSpeedSlow",
                 {"--wrong-speed", "4800"},
                 [](const CliOptions& o) { return o.adapter.line.reply_baud == 4800; }},
        GoodCase{"WrongSpeedWithEquals",
                 {"--wrong-speed=115200"},
                 [](const CliOptions& o) { return o.adapter.line.reply_baud == 115200; }},
        GoodCase{"AnswerOnlyOneKind",
                 {"--answer-only", "page-address"},
                 [](const CliOptions& o) {
                   const LineOptions& l = o.adapter.line;
                   // Naming one kind switches the other two off, although all three are on by
                   // default.
                   return !l.answer_commands && l.answer_page_address && !l.answer_data;
                 }},
        GoodCase{"AnswerOnlyInAnyOrder",
                 {"--answer-only=data,command"},
                 [](const CliOptions& o) {
                   const LineOptions& l = o.adapter.line;
                   return l.answer_commands && !l.answer_page_address && l.answer_data;
                 }},
        GoodCase{"AnswerOnlyLastWins",
                 {"--answer-only", "data", "--answer-only", "command"},
                 [](const CliOptions& o) {
                   // The second list replaces the first and is not merged with it, so data ends up
                   // off again.
                   const LineOptions& l = o.adapter.line;
                   return l.answer_commands && !l.answer_page_address && !l.answer_data;
                 }},
        GoodCase{
            "PartialLineFaultsCombine",
            {"--wrong-speed", "4800", "--answer-only", "command", "--answer-every", "3", "--drop", "0.5"},
            [](const CliOptions& o) {
              // Wrong speed and the answer filters leave the mode at kAdapter, so they can be
              // combined with each other and with the fault probabilities. Silent and echo change
              // the mode, and the rows below refuse them together with other line faults.
              const LineOptions& l = o.adapter.line;
              return l.mode == LineMode::kAdapter && l.reply_baud == 4800 && l.answer_commands &&
                     !l.answer_data && l.answer_every == 3 && o.adapter.faults.drop == 0.5;
            }},
        GoodCase{"LastRepeatWins",
                 {"--page", "1", "--page", "2"},
                 [](const CliOptions& o) { return o.adapter.page == 2; }}),
    testing::CaseName());

// message_part is matched anywhere in the error. Many rows give just the option name, which leaves
// the rest of the wording free to change.
struct BadCase {
  std::string name;
  Args args;
  std::string message_part;
};

class BadCommandLineTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLineTest, IsRejectedWithAReason) {
  const CliParseResult result = ParseCommandLine(GetParam().args);
  EXPECT_FALSE(result.options.has_value());
  // An empty message_part would be found in any text, so a row without one would check nothing
  // here. The full message is printed on failure because a row shows only a part of it.
  EXPECT_NE(result.error.find(GetParam().message_part), std::string::npos) << result.error;
}

// Many numeric rows sit just past a limit: 16 for a page, 256 for a byte, 4294967296 for 32 bits.
// The Huge row does not even fit 64 bits, so it tests overflow in the conversion itself.
// WrongSpeedHuge is 2^32 + 4800: cut down to 32 bits it would turn into 4800, an offered speed, so
// the range has to be checked before narrowing. Numbers must also fill the whole argument, which
// is why a leading space or trailing text is refused.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLineTest,
    ::testing::Values(BadCase{"PageAbove15", {"--page", "16"}, "--page expects a page from 0 to 15"},
                      BadCase{"PageHexAbove15", {"--page", "0x10"}, "not '0x10'"},
                      BadCase{"NegativePage", {"--page", "-1"}, "--page"},
                      BadCase{"AddrAbove255", {"--addr", "256"}, "--addr expects a byte"},
                      BadCase{"FillAbove255", {"--fill", "0x100"}, "--fill"},
                      BadCase{"StatusNotANumber", {"--status", "abc"}, "--status"},
                      BadCase{"HexPrefixAlone", {"--status", "0x"}, "--status"},
                      BadCase{"TrailingText", {"--addr", "12ms"}, "--addr"},
                      BadCase{"SpaceInNumber", {"--addr", " 12"}, "--addr"},
                      BadCase{"Huge", {"--reply-delay", "99999999999999999999999"}, "--reply-delay"},
                      BadCase{"DelayAbove32Bits", {"--late-delay", "4294967296"}, "--late-delay"},
                      BadCase{"SeedAbove32Bits", {"--seed", "0x100000000"}, "--seed"},
                      BadCase{"ProbabilityAboveOne", {"--drop", "1.5"}, "--drop expects a probability"},
                      BadCase{"NegativeProbability", {"--late", "-0.1"}, "--late"},
                      BadCase{"NanProbability", {"--garbage", "nan"}, "--garbage"},
                      BadCase{"ProbabilityText", {"--ignore", "often"}, "--ignore"},
                      BadCase{"ProbabilityTrailing", {"--refuse-ack", "0.5x"}, "--refuse-ack"},
                      BadCase{"ProbabilityEmpty", {"--refuse-status="}, "--refuse-status"},
                      BadCase{"MissingValue", {"--page"}, "--page needs a value"},
                      BadCase{"MissingValueAtEnd", {"--pace", "--trace"}, "--trace needs a value"},
                      BadCase{"EmptyTrace", {"--trace", ""}, "--trace"},
                      BadCase{"EmptyImage", {"--image="}, "--image"},
                      BadCase{"EmptyAttach", {"--attach", ""}, "--attach expects the path of a pseudo"},
                      BadCase{"FlagWithValue", {"--pace=1"}, "--pace takes no value"},
                      BadCase{"UnknownOption", {"--speed", "9600"}, "unknown option --speed"},
                      BadCase{"ShortOption", {"-p"}, "unknown option -p"},
                      BadCase{"StrayArgument", {"COM1"}, "unexpected argument 'COM1'"},
                      // Mistyped names of real options: each is named, never taken for a neighbour.
                      BadCase{"SwappedLetters", {"--paec"}, "unknown option --paec"},
                      BadCase{"TypoWithValue", {"--refuse-stauts", "0.5"}, "unknown option --refuse-stauts"},
                      BadCase{"TypoWithEquals", {"--fil=0x10"}, "unknown option --fil"},
                      BadCase{"PrefixOfAnOption", {"--refuse", "0.5"}, "unknown option --refuse"},
                      BadCase{"SingleDashLongName", {"-page", "3"}, "unknown option -page"},
                      BadCase{
                          "TypoAfterGoodOptions", {"--page", "3", "--seeed", "7"}, "unknown option --seeed"},
                      BadCase{"HelpWithValue", {"--help=yes"}, "--help takes no value"},
                      // --silent and --echo leave no adapter, so no other line fault goes with them.
                      BadCase{"SilentAndEcho", {"--silent", "--echo"}, "--silent cannot be used with --echo"},
                      BadCase{"EchoAndSilent", {"--echo", "--silent"}, "--silent cannot be used with --echo"},
                      BadCase{"SilentAndWrongSpeed", {"--wrong-speed", "--silent"}, "with --wrong-speed"},
                      BadCase{"EchoAndAnswerOnly", {"--echo", "--answer-only", "data"}, "with --answer-only"},
                      BadCase{"EchoAndAnswerEvery", {"--echo", "--answer-every", "2"}, "with --answer-every"},
                      BadCase{"SilentWithValue", {"--silent=1"}, "--silent takes no value"},
                      BadCase{"WrongSpeedIsTheLinesOwn", {"--wrong-speed", "9600"}, "--wrong-speed expects"},
                      BadCase{"WrongSpeedNotOffered", {"--wrong-speed=14400"}, "not '14400'"},
                      BadCase{"WrongSpeedText", {"--wrong-speed", "fast"}, "--wrong-speed expects"},
                      BadCase{"WrongSpeedHuge", {"--wrong-speed", "0x1000012C0"}, "--wrong-speed expects"},
                      BadCase{"AnswerOnlyMissing", {"--answer-only"}, "--answer-only needs a value"},
                      BadCase{"AnswerOnlyUnknownKind", {"--answer-only", "status"}, "not 'status'"},
                      BadCase{"AnswerOnlyTwice", {"--answer-only", "data,data"}, "--answer-only expects"},
                      BadCase{"AnswerOnlyTrailingComma", {"--answer-only", "data,"}, "--answer-only expects"},
                      BadCase{"AnswerOnlyEmpty", {"--answer-only="}, "--answer-only needs a value"},
                      BadCase{"AnswerOnlySpaced", {"--answer-only", "data, command"}, "not 'data, command'"},
                      BadCase{"AnswerEveryZero", {"--answer-every", "0"}, "--answer-every expects a count"},
                      BadCase{"AnswerEveryAbove32Bits", {"--answer-every", "4294967296"}, "--answer-every"}),
    testing::CaseName());

// The refusals of the line faults in full, as the user reads them.
TEST(CliOptions, LineFaultRefusalsSayWhatIsAccepted) {
  // 9600 is the default reply speed, so asking for it would be no fault at all; the message
  // therefore lists only the other speeds. These texts are compared as a whole, so a new speed or
  // a change of wording has to be repeated here.
  EXPECT_EQ(ParseCommandLine({"--wrong-speed", "9600"}).error,
            "option --wrong-speed expects a speed in baud other than the line's: 1200, 2400, 4800, 19200, "
            "38400, 57600 or 115200, not '9600'");
  // Status is not a kind of its own: the model sends it as the first reply to a data query, so it
  // goes with data.
  EXPECT_EQ(ParseCommandLine({"--answer-only", "status"}).error,
            "option --answer-only expects a comma list of command, page-address and data, not 'status'");
  // The message names --silent first even though --echo was given first. The wording does not
  // depend on the order of the arguments, and the table above checks both orders.
  EXPECT_EQ(ParseCommandLine({"--echo", "--silent"}).error, "option --silent cannot be used with --echo");
}

TEST(CliOptions, UsageMentionsEveryOption) {
  const std::string usage = UsageText();
  // The list is kept by hand, so a new option is covered only once it is added here. The entry
  // "--late " needs its trailing space, because without it the search would also succeed on
  // --late-delay. The entries "-h,--help" and "--wrong-speed [BAUD]" fix the layout of the usage
  // text as well as the names.
  for (const char* option :
       {"--page",        "--addr",        "--fill",   "--image",         "--status",
        "--reply-delay", "--pace",        "--drop",   "--late ",         "--late-delay",
        "--refuse-ack",  "--garbage",     "--ignore", "--refuse-status", "--refuse-burst",
        "--seed",        "--trace",       "--link",   "--attach",        "--exit-on-stdin-eof",
        "-h,--help",     "--version",     "--silent", "--echo",          "--wrong-speed [BAUD]",
        "--answer-only", "--answer-every"}) {
    // EXPECT lets the loop go on after a miss, so one run reports all the options that the text
    // lacks.
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace korvane::sim
