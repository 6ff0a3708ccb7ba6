// korvane-sim: serves a simulated interface adapter on a pseudo-terminal until stopped: a new one, or with
// --attach one that another program made.
// Exit codes: 0 clean stop, --help or --version, 2 bad options or option values, 1 failures of the system.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/attached_terminal.h"
#include "sim/cli_options.h"
#include "sim/event_loop.h"
#include "sim/exclusive_access_watch.h"
#include "sim/image_folder.h"
#include "sim/port_link.h"
#include "sim/pseudo_terminal.h"
#include "sim/stop_signals.h"
#include "sim/trace_log.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

int Complain(int code, const std::string& message) {
  std::fprintf(stderr, "korvane-sim: %s\n", message.c_str());
  if (code == kExitUsage) {
    std::fprintf(stderr, "Try 'korvane-sim --help' for more information.\n");
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane::sim;
  const RunClock clock;
  // First of all, so a stop request during start-up waits for the loop and still ends in a clean exit.
  const StopSignals stop;

  const CliParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    return Complain(kExitUsage, parsed.error);
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("korvane-sim %s\n", KORVANE_VERSION);
    return 0;
  }
  if (!options.adapter.image_path.empty()) {
    if (const auto problem = ImageFolderProblem(options.adapter.image_path)) {
      return Complain(kExitUsage, *problem);
    }
  }

  std::optional<AdapterModel> model;
  std::unique_ptr<TraceLog> trace;
  try {
    AdapterOptions adapter = options.adapter;
    adapter.defer_image_write = true;
    model.emplace(adapter);
    trace = options.trace_path.empty() ? std::make_unique<TraceLog>()
                                       : std::make_unique<TraceLog>(options.trace_path);
  } catch (const std::exception& error) {
    return Complain(kExitUsage, error.what());
  }

  std::optional<PseudoTerminal> terminal;
  std::optional<AttachedTerminal> attached;
  if (options.attach_path.empty()) {
    try {
      terminal.emplace();
    } catch (const std::exception& error) {
      return Complain(kExitFailure, std::string("cannot create pseudo-terminal: ") + error.what());
    }
  } else {
    try {
      attached.emplace(options.attach_path);
    } catch (const std::exception& error) {
      return Complain(kExitUsage, std::string("cannot attach: ") + error.what());
    }
  }
  const std::string& port_path = attached ? attached->path() : terminal->slave_path();
  const int serve_fd = attached ? attached->fd() : terminal->master_fd();

  // The watch is for a tool that opens the slave side itself; behind an attached terminal the tool sits on
  // the far side of the program that made it, and the simulator holds the slave side alone.
  std::optional<ExclusiveAccessWatch> exclusive_watch;
  if (terminal) {
    try {
      exclusive_watch.emplace(terminal->slave_path(), terminal->slave_fd());
    } catch (const std::exception& error) {
      std::fprintf(stderr,
                   "korvane-sim: warning: %s; a port left exclusive stays locked for non-root users\n",
                   error.what());
    }
  }

  std::optional<PortLink> link;
  if (!options.link_path.empty()) {
    try {
      link.emplace(options.link_path, port_path);
    } catch (const std::exception& error) {
      return Complain(kExitUsage, error.what());
    }
  }

  std::printf("korvane-sim: serving on %s\n", port_path.c_str());
  if (link) {
    std::printf("korvane-sim: linked %s\n", link->path().c_str());
  }
  std::fflush(stdout);

  try {
    EventLoop loop(
        *model, serve_fd, *trace, clock,
        LoopSettings{options.pace, options.exit_on_stdin_eof, exclusive_watch ? &*exclusive_watch : nullptr});
    loop.Run(stop);
  } catch (const std::exception& error) {
    return Complain(kExitFailure, error.what());
  }
  return 0;
}
