// korvane-cli dump: every cell of the pages chosen, kept in a file or shown as a table.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "cli/command_options.h"
#include "cli/command_support.h"
#include "cli/exit_status.h"
#include "cli/page_list.h"
#include "cli/progress.h"
#include "platform/console/output_file.h"
#include "platform/console/terminal.h"

namespace korvane::cli {

namespace {

// Cells come in the order of `pages`, addresses rising within each; a page listed twice would be
// listed twice here.
std::vector<Cell> CellsOfPages(const std::vector<std::uint8_t>& pages) {
  std::vector<Cell> cells;
  for (const std::uint8_t page : pages) {
    // The counter is wider than the address on purpose: a std::uint8_t would wrap from 255 to 0
    // and the loop would not end.
    for (std::size_t address = 0; address < CellsPerPage; ++address) {
      cells.push_back(Cell{page, static_cast<std::uint8_t>(address)});
    }
  }
  return cells;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The dump in the form asked for; nothing (and a line saying why) for a binary of a partial reading.
std::optional<std::vector<std::uint8_t>> Formatted(const CellMap& cells, FileFormat format,
                                                   const std::vector<std::uint8_t>& pages, Console& console) {
  switch (format) {
    case FileFormat::Hex:
      return Bytes(FormatIntelHex(cells));
    case FileFormat::Table:
      return Bytes(FormatTable(cells, pages));
    case FileFormat::Bin:
      // Hex and table are made from whatever cells there are; only the binary insists on a
      // complete map.
      if (!cells.Complete()) {
        console.err << "korvane-cli: not every cell was read, so no binary was written; --format hex keeps a "
                       "partial dump\n";
        return std::nullopt;
      }
      return FormatBinary(cells);
  }
  // Reached only by a value outside the enumerators; the caller treats it as a refusal.
  return std::nullopt;
}

}  // namespace

// Settles the format, opens the file, opens the port, reads, writes, and reports on the reading
// last. Each refusal before the reading returns at once; after it, failures only set `status`, so
// that ReportReading still gets to speak.
int DumpCommand(const LinkOptions& link, const DumpOptions& dump, Console& console) {
  // A format asked for wins; otherwise the output decides, an empty one giving a table and a named
  // one hex.
  const FileFormat format = dump.format.value_or(dump.output.empty() ? FileFormat::Table : FileFormat::Hex);
  // Compares counts only, so it relies on `pages` holding no page twice.
  if (format == FileFormat::Bin && dump.pages.size() != PageCount) {
    console.err << "korvane-cli: --format bin holds all 16 pages; use hex or table for a part\n";
    return ExitUsage;
  }
  // Opened before the port, so that a file that cannot be written is found before the device is read.
  std::unique_ptr<platform::OutputFile> file;
  // `file` stays null for standard output, and that is what picks the branch when the content is
  // written.
  if (!dump.output.empty()) {
    file = std::make_unique<platform::OutputFile>();
    if (std::string error; !file->Open(dump.output, error)) {
      console.err << "korvane-cli: " << error << "\n";
      return ExitUsage;
    }
  }

  const LinkSession session(link.port);
  if (!OpenOrExplain(session, console)) {
    return ExitPort;
  }
  const std::vector<Cell> cells = CellsOfPages(dump.pages);
  TickRunner ticks;
  ProgressReport progress(console.err, console.err_is_terminal, "dump", cells);
  const CellReading reading = ReadCells(cells, ReadingPace(link), ticks, &progress);
  // Ends the progress display before other messages go to the same stream.
  progress.Finish();

  // What was read is kept whatever ended the reading: a partial dump is a valid file.
  int status = ExitOk;
  if (const auto content = Formatted(reading.cells, format, dump.pages, console)) {
    if (file) {
      // A reading that stopped early, or left cells out, never replaces the file that is there.
      const bool complete =
          reading.stop == TickStop::None && reading.not_read.empty() && reading.cells.Count() == cells.size();
      std::string written_to;
      std::string error;
      // `written_to` comes back with the path really used. When it differs from dump.output, the
      // message below must name both, or the person would look for the new cells in the old file.
      if (!file->Write(*content,
                       complete ? platform::OutputContent::Complete : platform::OutputContent::Partial,
                       written_to, error)) {
        console.err << "korvane-cli: " << error << "\n";
        status = ExitUsage;
      } else if (written_to != dump.output) {
        console.err << "korvane-cli: not every cell was read, so " << dump.output
                    << " was kept as it was; the " << reading.cells.Count() << " cells read were written to "
                    << written_to << "\n";
      } else {
        console.err << "korvane-cli: " << reading.cells.Count() << " cells written to " << dump.output
                    << "\n";
      }
    } else {
      // Written by length, not as text, so zero bytes in a binary do not cut it short.
      console.out.write(reinterpret_cast<const char*>(content->data()),
                        static_cast<std::streamsize>(content->size()));
      console.out.flush();
    }
  } else {
    // No content means the form was refused, so nothing was written anywhere.
    status = ExitNotRead;
  }
  const int reading_status = ReportReading(reading, session, console);
  // The reading's status outranks the writing's: a Ctrl-C during a binary dump gives 130, not the
  // 4 set above for the refused binary.
  return reading_status != ExitOk ? reading_status : status;
}

void AddDumpCommand(CLI::App& app, CommandRun& run) {
  struct Options {
    LinkOptions link;
    DumpOptions dump;
    std::string pages = "0-F";
    FileFormat format = FileFormat::Hex;
  };
  const auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "dump",
      "Read every address of the pages chosen and keep it in a file (Intel HEX unless --format says "
      "otherwise) or show it as a table");
  // The check returns an empty text to accept and a message to refuse, as CLI11 expects. The list
  // it parses is thrown away; the callback parses the text again to get the pages.
  command->add_option("--pages", options->pages, "pages, e.g. 2 or 2,3 or 0-F")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](const std::string& text) {
            std::string error;
            return ParsePageList(text, error) ? std::string() : "--pages: " + error;
          },
          "PAGES"));
  command->add_option("-o,--output", options->dump.output,
                      "the file to write (- for standard output); standard output without it");
  const std::map<std::string, FileFormat> formats{
      {"hex", FileFormat::Hex}, {"bin", FileFormat::Bin}, {"table", FileFormat::Table}};
  CLI::Option* format =
      command
          ->add_option(
              "--format", options->format,
              "hex (Intel HEX, the default for a file), bin (4096 bytes, all pages only) or table (the "
              "default on standard output)")
          ->transform(Explained(
              CLI::CheckedTransformer(formats),
              [](const std::string& text) { return "--format must be hex, bin or table, not " + text; },
              "{hex,bin,table}"));
  AddLinkOptions(*command, options->link, true);
  command->callback([&run, options, format] {
    std::string error;
    DumpOptions dump = options->dump;
    // Dereferenced without a test because the check has passed any text typed. The default "0-F"
    // does not go through that check, so a new default must be one ParsePageList accepts.
    dump.pages = *ParsePageList(options->pages, error);
    // Copied only when --format was given. Otherwise the Hex that options->format starts with
    // would pass for a choice, and standard output would lose its table.
    if (format->count() > 0) {
      dump.format = options->format;
    }
    // Only an explicit --format can be Bin here. The test comes before OnDevice, so a refusal
    // costs no reading.
    if ((dump.output.empty() || dump.output == "-") && dump.format == FileFormat::Bin) {
      if (platform::IsTerminal(stdout)) {
        run.console().err
            << "korvane-cli: a binary dump is not for a terminal; give -o FILE or redirect the output\n";
        run.Finish(ExitUsage);
        return;
      }
      // In text mode Windows writes each 0A byte as 0D 0A, which would lengthen the dump and shift
      // what follows.
      platform::UseBinaryMode(stdout);
    }
    run.Finish(run.OnDevice([&] { return DumpCommand(options->link, dump, run.console()); }));
  });
}

}  // namespace korvane::cli
