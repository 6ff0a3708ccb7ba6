#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// Whether what is written is all that was asked for, or only part of it (a reading that stopped early).
enum class OutputContent {
  Complete,
  Partial,
};

// A file a run writes its result to, named on the command line, and what becomes of what the name already
// holds:
//  - a regular file (or a symbolic link to one: the link stays, the file it names is the one replaced) is
//    replaced in one step by a complete result: the content goes to a temporary file beside it, made with
//    O_EXCL (CREATE_NEW on Windows) and given the mode of the file it replaces, is flushed to the disk, and
//    is renamed over it, and the folder is flushed too. A partial result never replaces it: it goes to a new
//    file beside it, "NAME.partial-N.EXT" ("backup.partial-1.hex" for "backup.hex"), and the old file stays
//    as it was;
//  - a name that does not exist yet gets either result the same way, as a new file whose mode is 0666 less
//    the umask;
//  - a device (a terminal, /dev/null, NUL, CON), a FIFO, and "-" (standard output) are written into, never
//    renamed over or removed. A block device and a socket are refused.
// The temporary file is named ".NAME.korvane-tmp-XXXXXX" (six letters or digits). A run killed before it
// ends may leave one; the next run for the same NAME removes those that are regular files of this user no
// writer holds any more (a writer holds a lock on it on Linux, an open handle that shares nothing on
// Windows). Nothing else is ever removed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file when the content was not written
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Finds out what `path` is and makes the temporary file, before anything is read for it: a folder that
  // cannot be written, a name that is a folder or cannot be made is found here. False, with a message that
  // names the file ("dump.hex: cannot be written (Permission denied)"), when it cannot be written.
  bool Open(const std::string& path, std::string& error);

  // Writes `content` as described above. `written_to` is the name the content went to: the path given, or the
  // new file beside it for a partial result that did not replace the file. False, with a message that names
  // the file, when it could not be written.
  bool Write(const std::vector<std::uint8_t>& content, OutputContent kind, std::string& written_to,
             std::string& error);

  const std::string& path() const { return path_; }

 private:
  enum class Kind {
    None,            // not opened
    StandardOutput,  // "-"
    WriteInto,       // a device or a FIFO
    Replace,         // a regular file that is there
    Create,          // nothing there yet
  };

  // The system's parts of Write(): standard output, and whether the name is still one that can take a file
  // (`there` says whether something is at it).
  bool WriteStandardOutput(const std::vector<std::uint8_t>& content, std::string& error);
  bool TargetCanTakeAFile(bool& there, std::string& error);
  bool WriteReplacing(const std::vector<std::uint8_t>& content, std::string& error);
  bool WriteBeside(const std::vector<std::uint8_t>& content, std::string& written_to, std::string& error);
  bool WriteIntoTarget(const std::vector<std::uint8_t>& content, std::string& error);
  void RemoveTemporary();

  std::string path_;       // as given
  std::string target_;     // the file itself, symbolic links followed
  std::string temporary_;  // beside target_
  Kind kind_ = Kind::None;
  long long handle_ = -1;  // the temporary file: a file descriptor on Linux, a HANDLE on Windows
  unsigned mode_ = 0;      // Linux: the permissions the result gets
  long long owner_ = -1;   // Linux: the owner and group of the file replaced
  long long group_ = -1;
};

// The name of the temporary file of a write to `path`, less its last six characters:
// "folder/.backup.hex.korvane-tmp-" for "folder/backup.hex".
std::string OutputTemporaryPrefix(const std::string& path);

// "path: cannot be written (reason)": how every message of an output file begins.
std::string CannotWrite(const std::string& path, const std::string& reason);

// Why no file can be made at `path` whose folder is not there: "the folder backups does not exist" for
// "backups/dump.hex", or "notes.txt is a file, not a folder" for "notes.txt/dump.hex".
std::string NoFolderReason(const std::string& path, bool folder_is_a_file);

// The six letters or digits that end a temporary file's name, from `system_mix` (the clock and the process id
// as the system gives them) and the random device where there is one. No other run is likely to choose the
// same at the same time; the exclusive creation of the file keeps two runs apart anyway.
std::string TemporaryNameLetters(std::uint64_t system_mix);

// True when the last part of `path` is a temporary file's name as OutputFile makes them: it is not a result,
// and is never read as one.
bool IsOutputTemporaryName(const std::string& path);

// The name of the new file a partial result goes to beside `path`: "folder/backup.partial-2.hex" for
// "folder/backup.hex" and 2.
std::string PartialOutputName(const std::string& path, int number);

}  // namespace korvane::platform
