/*
 * Builds and recognises the file names used while output is written, words the error messages, and
 * picks how finished content reaches its target. Temporary and partial names keep the target's
 * folder and change only the last path component. Write() sends content to standard output, into
 * an existing target, beside it or in its place, depending on how the file was opened and whether
 * the content is complete.
 */
#include "platform/console/output_file.h"

#include <cctype>
#include <exception>
#include <random>
#include <string_view>
#include <utility>

namespace korvane::platform {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
#else
constexpr std::string_view kSeparators = "/";
#endif

constexpr std::string_view kTemporaryMark = ".korvane-tmp-";
constexpr std::size_t kTemporaryLetters = 6;

// "folder/" and "backup.hex" for "folder/backup.hex"; "" and the name for a name without a folder.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos) {
    return {"", path};
  }
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

}  // namespace

// For "folder/backup.hex" this gives "folder/.backup.hex.korvane-tmp-", to which the random
// letters are added.
std::string OutputTemporaryPrefix(const std::string& path) {
  const auto [folder, name] = FolderAndName(path);
  return folder + "." + name + std::string(kTemporaryMark);
}

bool IsOutputTemporaryName(const std::string& path) {
  const std::string name = FolderAndName(path).second;
  // Searches from the end because the target's own name may contain the mark. A position below 2
  // would leave no name between the leading dot and the mark.
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2 ||
      name.size() != mark + kTemporaryMark.size() + kTemporaryLetters) {
    return false;
  }
  for (std::size_t i = mark + kTemporaryMark.size(); i < name.size(); ++i) {
    // The cast keeps a byte above 127 from reaching isalnum as a negative value, which is
    // undefined.
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) {
      return false;
    }
  }
  return true;
}

std::string PartialOutputName(const std::string& path, int number) {
  const auto [folder, name] = FolderAndName(path);
  const std::size_t dot = name.find_last_of('.');
  // The number goes before the last extension: "backup.hex" with 1 becomes "backup.partial-1.hex".
  // A leading dot is no extension, so ".hex" becomes ".hex.partial-1".
  const std::size_t stem_end = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return folder + name.substr(0, stem_end) + ".partial-" + std::to_string(number) + name.substr(stem_end);
}

std::string TemporaryNameLetters(std::uint64_t system_mix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t mix = system_mix;
  try {
    std::random_device random;
    mix ^= (std::uint64_t{random()} << 32) ^ random();
  } catch (const std::exception&) {
    // Without a random device the clock and the process id still keep runs apart.
  }
  std::string letters;
  // Takes base-62 digits, lowest first: a mix of 63 gives "BBAAAA". The count must equal
  // kTemporaryLetters, or IsOutputTemporaryName would not recognise the names.
  for (int i = 0; i < 6; ++i) {
    letters += kLetters[mix % (sizeof kLetters - 1)];
    mix /= sizeof kLetters - 1;
  }
  return letters;
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return path + ": cannot be written (" + reason + ")";
}

std::string NoFolderReason(const std::string& path, bool folder_is_a_file) {
  std::string folder = FolderAndName(path).first;
  if (folder.size() > 1) {
    folder.pop_back();  // the separator, but for the root's
  }
  return folder_is_a_file ? folder + " is a file, not a folder" : "the folder " + folder + " does not exist";
}

bool OutputFile::Write(const std::vector<std::uint8_t>& content, OutputContent kind, std::string& written_to,
                       std::string& error) {
  // Set before anything can fail, so the caller has a name on every path; only WriteBeside is
  // handed it to change.
  written_to = path_;
  switch (kind_) {
    case Kind::None:
      error = CannotWrite(path_, "it was not opened");
      return false;
    case Kind::StandardOutput:
      return WriteStandardOutput(content, error);
    case Kind::WriteInto:
      return WriteIntoTarget(content, error);
    case Kind::Create:
    case Kind::Replace:
      break;
  }
  bool there = false;
  if (!TargetCanTakeAFile(there, error)) {
    return false;
  }
  // Partial content does not take the replacing path when a target is already there; with no
  // target it is written under the name asked for.
  if (kind == OutputContent::Partial && there) {
    return WriteBeside(content, written_to, error);
  }
  return WriteReplacing(content, error);
}

}  // namespace korvane::platform
