// korvane-cli check: one port diagnosed end to end, read-only, step by step. The facts of the port come from
// the system here; the check itself (port_check.cpp) runs on whatever facts it is given.
#include <memory>

#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/port_check.h"
#include "platform/console/terminal.h"
#include "platform/serial/serial_system.h"

namespace korvane::cli {

PortFacts GatherPortFacts(const std::string& port) {
  PortFacts facts;
  const platform::PortConvention convention = platform::ThisSystemConvention();
  if (const std::optional<int> index = platform::PortItemIndex(port)) {
    platform::PortItemChoice choice = platform::ChoosePortItem(
        convention, *index, platform::PortItemVariable(*index), platform::Serial().ListPorts());
    facts.device = std::move(choice.device);
    facts.reason = std::move(choice.reason);
  } else if (std::optional<platform::PortDevice> device = platform::DeviceNamedDirectly(convention, port)) {
    facts.device = std::move(device);
    facts.reason = "named directly";
  }
  facts.surveyed = platform::FindSurveyedPort(platform::SurveyPorts(), port);
  return facts;
}

int CheckCommand(const LinkOptions& link, bool json, Console& console) {
  const PortCheckReport report = CheckPort(link.port, GatherPortFacts(link.port));
  return PrintPortCheck(report, json, console);
}

void AddCheckCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    bool json = false;
  };
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "check",
      "Check one port end to end and say why the adapter does not answer, read-only: the name, the device, "
      "the permission, another program holding it, the line settings, then the start command and queries "
      "(nothing is changed). Exit 0 when the adapter answers, 3 when it does not");
  AddLinkOptions(*command, options->link, false);
  command->add_flag("--json", options->json,
                    "print one JSON document (schema korvane-check/1) instead of the steps as text");
  command->callback([&run, options] {
    run.Finish(run.OnDevice([&] {
      // The marks of the steps are UTF-8; a Windows console is told so for the run.
      const platform::Utf8ConsoleOutput utf8(stdout);
      return CheckCommand(options->link, options->json, run.console());
    }));
  });
}

}  // namespace korvane::cli
