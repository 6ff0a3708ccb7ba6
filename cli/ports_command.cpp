// korvane-cli ports: the system's serial ports, which one is the adapter, and what stands in its way. Reads
// the system only: no port is opened and nothing is sent.

#include <memory>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/port_survey_text.h"

namespace korvane::cli {

int PortsCommand(bool json, Console& console) {
  const platform::PortSurvey survey = platform::SurveyPorts();
  if (json) {
    WritePortSurveyJson(survey, platform::ThisSystemConvention(), console.out);
  } else {
    PrintPortSurvey(survey, console.out);
  }
  console.out.flush();
  return ExitOk;
}

void AddPortsCommand(CLI::App& app, CommandRun& run) {
  const auto json = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "ports",
      "List the serial ports, the likeliest adapter first: which is COM1 and COM2 and why, whether you may "
      "open each and who holds it; opens none");
  command->add_flag("--json", *json, "print one JSON document (schema korvane-ports/1) instead of lines");
  command->callback([&run, json] { run.Finish(PortsCommand(*json, run.console())); });
}

}  // namespace korvane::cli
