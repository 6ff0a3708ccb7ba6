#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "cli/commands.h"

namespace korvane::cli {

// The options several subcommands share, and the checks of option texts, each refusal said in the option's
// own terms ("--pace must be a whole number of milliseconds from 60 to 60000, not 10").

// --port, and with `pace` --pace (only the reading commands take it: a change always goes at the window's
// tick).
void AddLinkOptions(CLI::App& command, LinkOptions& link, bool pace);

// --journal, -y/--yes, and with `store` --store.
void AddChangeOptions(CLI::App& command, ChangeOptions& change, bool store);

// `check`, whose refusal is said by `explain` from the text given (a whole sentence, the option named in it).
CLI::Validator Explained(CLI::Validator check, std::function<std::string(const std::string&)> explain,
                         const std::string& shown_in_help);

// A whole number from `least` to `most` of `unit`s ("changes", "milliseconds") for the option `name`.
CLI::Validator WholeNumber(const std::string& name, std::uint64_t least, std::uint64_t most,
                           const std::string& unit);
// The same with no bound but what a count can hold: "--last must be a whole number of changes, 1 or more".
CLI::Validator WholeNumberFrom(const std::string& name, std::uint64_t least, const std::string& unit);

// A cell as "2:F0", or a change as "2:F0=5B".
CLI::Validator CellText();
CLI::Validator CellValueText();

}  // namespace korvane::cli
