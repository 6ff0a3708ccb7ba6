/*
 * Registers the subcommands, parses the command line and rewords parse errors as the program's own
 * sentences. A successful parse runs the chosen subcommand's callback, which leaves its exit
 * status in CommandRun; RunCommandLine then reads it back. DescribeProgram and AddCommands
 * therefore have to come before RunCommandLine. Explain relies less on the exception than on what
 * the failed parse left in the app: the subcommand it recognised and the words it could not place.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "platform/console/interruption.h"

namespace korvane::cli {

namespace {

// With a filter, CLI11 goes through the registered subcommands; without one, as in Explain, it
// returns those found on the command line.
std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// "a, b or c" ("a, b and c" with `last` "and").
std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name is tested before the last, so a single name stands alone; two give "a or b",
    // and an empty list gives an empty text.
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + last + " " : ", ") + names[i];
  }
  return text;
}

std::string CommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : Subcommands(app)) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// An option's names as --help shows them: "-y/--yes".
std::string OptionNames(const CLI::Option& option) {
  // CLI11 keeps the names without their dashes, so they are put back here, short names first.
  std::string names;
  for (const std::string& name : option.get_snames()) {
    names += (names.empty() ? "-" : "/-") + name;
  }
  for (const std::string& name : option.get_lnames()) {
    names += (names.empty() ? "--" : "/--") + name;
  }
  return names;
}

bool LooksLikeAnOption(const std::string& word) {
  // A lone "-" and words such as "-5" are taken as values, not options.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// "--pace=60" names --pace.
std::string OptionWord(const std::string& word) {
  // Without "=" find gives npos, and substr then keeps the whole word.
  return word.substr(0, word.find('='));
}

// A word the parser could not place that looks like an option: no option of that name is there.
std::string ExplainUnknownOption(const CLI::App& app, const CLI::App* given, const std::string& word) {
  const std::string name = OptionWord(word);
  if (given == nullptr) {
    return "there is no option " + name +
           " before the command (only --help and --version); the commands are " + CommandNames(app);
  }
  // Other commands that do have the option are looked for first, since a real option given to the
  // wrong command is better explained by naming its holders than by listing this command's
  // options.
  std::vector<std::string> holders;
  for (const CLI::App* command : Subcommands(app)) {
    if (command != given && command->get_option_no_throw(name) != nullptr) {
      holders.push_back(command->get_name());
    }
  }
  std::string text = given->get_name() + " has no option " + name;
  if (!holders.empty()) {
    return text + "; " + name + " is an option of " + Listed(holders, "and") + ", not of " +
           given->get_name();
  }
  std::vector<std::string> options;
  for (const CLI::Option* option : given->get_options()) {
    // --help is left out of the list, so an empty list means that it is the only option.
    if (option->nonpositional() && option != given->get_help_ptr()) {
      options.push_back(OptionNames(*option));
    }
  }
  return text + (options.empty() ? "; it takes no option but --help"
                                 : "; its options are " + Listed(options, "and"));
}

// The positionals a subcommand takes, as --help names them: "A B".
std::string PositionalNames(const CLI::App& command) {
  std::string names;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      names += (names.empty() ? "" : " ") + option->get_name();
    }
  }
  return names;
}

template <typename Kind>
bool Is(const CLI::ParseError& error) {
  // The pointer form of dynamic_cast gives null instead of throwing, and it also matches kinds
  // derived from `Kind`.
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

// The parse error in the program's words, without the prefix.
std::string Explain(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> given_commands = app.get_subcommands();
  const CLI::App* given = given_commands.empty() ? nullptr : given_commands.front();
  const std::string usage =
      given == nullptr ? "korvane-cli --help" : "korvane-cli " + given->get_name() + " --help";

  // A word the parser could not place is the cause of whatever it led to ("--pace 60" read as a change).
  std::vector<std::string> unplaced = app.remaining(false);
  // remaining(false) does not descend into subcommands, so the command's own leftovers are added
  // after those of the app.
  if (given != nullptr) {
    const std::vector<std::string> in_command = given->remaining(false);
    unplaced.insert(unplaced.end(), in_command.begin(), in_command.end());
  }
  // Only the first word can be a mistyped command; "korvane-cli raed 2:F0" is answered with "no
  // such command: raed".
  if (given == nullptr && !unplaced.empty() && !LooksLikeAnOption(unplaced.front())) {
    return "no such command: " + unplaced.front() + " (the commands are " + CommandNames(app) + ")";
  }
  // Comes before the tests on the kind of error, because an unknown option can surface as a
  // missing or surplus argument.
  for (const std::string& word : unplaced) {
    if (LooksLikeAnOption(word)) {
      return ExplainUnknownOption(app, given, word) + " (" + usage + " shows the usage)";
    }
  }
  // Here no word is left over either: the two steps above have returned for any first word, option
  // or not.
  if (given == nullptr) {
    std::vector<std::string> names;
    for (const CLI::App* command : Subcommands(app)) {
      names.push_back(command->get_name());
    }
    return "a command is needed: " + Listed(names, "or") + " (korvane-cli --help says what each does)";
  }
  if (Is<CLI::ExtrasError>(error)) {
    return given->get_name() + " takes " + PositionalNames(*given) +
           " and options; not expected: " + Listed(unplaced, "and") + " (" + usage + " shows the usage)";
  }
  if (Is<CLI::RequiredError>(error)) {
    // Names the first required option that was not given; if none is found, the parser's own text
    // is used further down.
    for (const CLI::Option* option : given->get_options()) {
      if (option->get_required() && option->count() == 0) {
        return given->get_name() + " needs " + option->get_name() + ": " + option->get_description() + " (" +
               usage + " shows the usage)";
      }
    }
  }
  // A check's refusal is a whole sentence that names the option; the parser puts the name before it once
  // more.
  std::string text = error.what();
  // rfind from position 0 is a test for "starts with". For "--pace: --pace must be a whole number
  // ..." the eight characters of "--pace: " are cut off, leaving the sentence of the check.
  for (const CLI::Option* option : given->get_options()) {
    const std::string prefix = option->get_name() + ": ";
    if (text.rfind(prefix, 0) == 0) {
      if (Is<CLI::ValidationError>(error)) {
        return text.substr(prefix.size());
      }
      if (Is<CLI::ArgumentMismatch>(error)) {
        return OptionNames(*option) + " needs a value: " + option->get_description();
      }
    }
  }
  return text + " (" + usage + " shows the usage)";
}

}  // namespace

// Returns the status without recording it; the subcommand's callback passes it to Finish.
int CommandRun::OnDevice(const std::function<int()>& command) {
  trace_.emplace();
  platform::CatchInterruptions();
  return command();
}

void DescribeProgram(CLI::App& app) {
  app.description(
      "korvane-cli: back up, compare, verify, change and restore the device's memory through the interface "
      "adapter.\nports opens no port; check sends only the start command and queries; read, dump and verify "
      "only the start "
      "command, cursor steps and queries: never a data command, never a store. set, restore and undo journal "
      "every change; nothing is stored in EEPROM without --store and a yes.");
  app.set_version_flag("--version", std::string("korvane-cli ") + KORVANE_VERSION);
  // Without a subcommand the parse fails, and Explain answers with the list of commands.
  app.require_subcommand(1);
  // These numbers are plain text and have to be kept in step with the constants in exit_status.h.
  app.footer(
      "Exit status: 0 done (equal), 1 different (for undo: changed since), 2 usage or file error, or no "
      "--yes without a terminal, 3 port not opened, no answer or journal not writable, 4 cells not read or "
      "reached, 5 cursor at another cell during a change, 6 store not confirmed, 130 interrupted (Ctrl-C).");
}

// The order of these calls is also the order in which the error messages list the commands.
void AddCommands(CLI::App& app, CommandRun& run) {
  // The first-run commands first: which ports there are, and whether the adapter answers on one.
  AddPortsCommand(app, run);
  AddCheckCommand(app, run);
  AddReadCommand(app, run);
  AddDumpCommand(app, run);
  AddCompareCommand(app, run);
  AddVerifyCommand(app, run);
  AddSetCommand(app, run);
  AddRestoreCommand(app, run);
  AddUndoCommand(app, run);
  AddJournalCommand(app, run);
}

int RunCommandLine(CLI::App& app, CommandRun& run, int argc, const char* const* argv) {
  try {
    // Callbacks run inside parse, so a CLI11 exception thrown by one would also land in the
    // handlers below; other exceptions pass through.
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success, run.console().out, run.console().err) == 0 ? ExitOk : ExitUsage;
  } catch (const CLI::ParseError& error) {
    run.console().err << "korvane-cli: " << Explain(app, error) << "\n";
    return ExitUsage;
  }
  // The parse succeeded but no callback called Finish, so there is no status to return.
  if (!run.status()) {
    run.console().err << "korvane-cli: this command cannot be run; korvane-cli --help lists those that can\n";
    return ExitUsage;
  }
  return *run.status();
}

}  // namespace korvane::cli
