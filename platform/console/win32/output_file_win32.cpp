/*
 * Writes output to standard output, into a device or pipe, or to a file by way of a temporary file
 * beside it. Open settles which of these applies and, for a file, creates the temporary and keeps
 * it open. WriteReplacing fills that temporary and moves it over the target, so the old content
 * stays until the new is complete; WriteBeside puts the content under a free partial name instead.
 * The handle and name of the temporary are shared state: RemoveTemporary clears both, at the
 * latest in the destructor.
 */
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/output_file.h"
#include "platform/console/win32/wide_path_win32.h"
#include "platform/win32/system_message_win32.h"

namespace korvane::platform {

namespace {

constexpr int kTemporaryAttempts = 16;
// Exclusive bound: WriteBeside tries the numbers 1 to 999.
constexpr int kPartialNames = 1000;

HANDLE AsHandle(long long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

// Must come before any other Windows call that could replace the thread's last error.
std::string LastReason() {
  return SystemMessage(GetLastError());
}

// Keeps the separator, so a file name can be appended directly: "C:\data\out.hex" gives
// "C:\data\", and a bare "out.hex" gives an empty prefix.
std::string FolderPrefixOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// A write may take only part of the bytes, so the rest is offered again from `done`. A write that
// succeeds with zero bytes counts as failure, or the loop would never end. Empty content succeeds
// without a write.
bool WriteAll(HANDLE handle, const std::vector<std::uint8_t>& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, content.data() + done, static_cast<DWORD>(content.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// The file a handle is open on, links followed: "C:\\data\\backup.hex" rather than "\\\\?\\C:\\...".
std::string FinalName(HANDLE handle, const std::string& fallback) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // On success the length leaves out the terminating null; when the buffer is too small it is the
  // size needed, null included. So a length that reaches the buffer's size means a second call
  // with a larger one.
  if (length >= name.size()) {
    name.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= name.size()) {
    return fallback;
  }
  name.resize(length);
  // Only a drive path loses its prefix: in "\\?\C:\data" the character at index 5 is the colon. In
  // "\\?\UNC\server" it is "N", and that name stays whole, as it would mean something else without
  // the prefix.
  if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() > 6 && name[5] == L':') {
    name.erase(0, 4);
  }
  return NarrowPath(name);
}

// Removes the temporary files of earlier writes to `target` that no writer holds any more: names of exactly
// the temporary pattern for this target, files rather than folders or links. A writer keeps its temporary
// file open without sharing it, so deleting one still being written fails and it stays.
void RemoveAbandonedTemporaries(const std::string& target) {
  const std::string prefix = OutputTemporaryPrefix(target);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WidePath(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  const std::string folder = FolderPrefixOf(target);
  do {
    const std::string name = NarrowPath(found.cFileName);
    // The wildcard also finds longer names and matches in any case. Rebuilding the name from the
    // prefix and its own last six characters lets through only an exact match; the pattern test
    // comes first, so the name is known to fit before it is cut.
    if (!IsOutputTemporaryName(name) || folder + name != prefix + name.substr(name.size() - 6) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    DeleteFileW(WidePath(folder + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The letters that end a temporary file's name.
std::string RandomLetters() {
  // The process id goes into the upper 32 bits, so two programs asking at the same tick start from
  // different values.
  return TemporaryNameLetters(GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32));
}

}  // namespace

OutputFile::~OutputFile() {
  RemoveTemporary();
}

// The handle is closed first, since the file is open without sharing and could not be deleted.
// Both fields are reset, so a second call, such as the destructor's after WriteBeside, does
// nothing.
void OutputFile::RemoveTemporary() {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
  }
  if (!temporary_.empty()) {
    DeleteFileW(WidePath(temporary_).c_str());
    temporary_.clear();
  }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) {
    error = CannotWrite("\"\"", "no name given");
    return false;
  }
  // Standard output needs neither a target nor a temporary file.
  if (path == "-") {
    kind_ = Kind::StandardOutput;
    return true;
  }
  target_ = path;
  // No access asked: only what the name is, a device such as NUL or CON, a pipe, a folder or a file.
  const HANDLE probe =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
      // Said plainly when it is the folder that is missing, or a file stands where the folder should be.
      const std::size_t separator = path.find_last_of("\\/");
      const DWORD folder = separator == std::string::npos
                               ? INVALID_FILE_ATTRIBUTES
                               : GetFileAttributesW(WidePath(path.substr(0, separator)).c_str());
      if (separator != std::string::npos &&
          (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
        error = CannotWrite(path, NoFolderReason(path, folder != INVALID_FILE_ATTRIBUTES));
        return false;
      }
    }
    // Only a missing file in an existing folder may be created; another failure, such as denied
    // access, ends here.
    if (code != ERROR_FILE_NOT_FOUND) {
      error = CannotWrite(path, SystemMessage(code));
      return false;
    }
    kind_ = Kind::Create;
  } else {
    const DWORD type = GetFileType(probe);
    BY_HANDLE_FILE_INFORMATION information{};
    // A device or pipe can't be replaced by a move, so it gets no temporary file and is written
    // directly.
    if (type != FILE_TYPE_DISK) {
      kind_ = Kind::WriteInto;
    } else if (GetFileInformationByHandle(probe, &information) &&
               (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(probe);
      error = CannotWrite(path, "it is a folder");
      return false;
    } else {
      kind_ = Kind::Replace;
      // With links followed, the temporary stands beside the real file and the move replaces that
      // file, not the link to it.
      target_ = FinalName(probe, path);
    }
    CloseHandle(probe);
  }
  if (kind_ == Kind::WriteInto) {
    return true;
  }
  RemoveAbandonedTemporaries(target_);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string candidate = OutputTemporaryPrefix(target_) + RandomLetters();
    // Shares nothing while it is open, so no other run removes it as abandoned.
    const HANDLE file = CreateFileW(WidePath(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temporary_ = candidate;
      handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
      return true;
    }
    // Only a name already taken is worth another try; a folder that can't be written to would
    // refuse every name.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      kind_ = Kind::None;
      error = CannotWrite(path, LastReason());
      return false;
    }
  }
  kind_ = Kind::None;
  error = CannotWrite(path, "no free name for a temporary file beside it");
  return false;
}

// Goes straight to the system handle, past the C runtime's buffer for stdout and its newline
// translation.
bool OutputFile::WriteStandardOutput(const std::vector<std::uint8_t>& content, std::string& error) {
  if (!WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), content)) {
    error = CannotWrite("standard output", LastReason());
    return false;
  }
  return true;
}

// Looks at the target again, as it may have changed since Open. A target that is gone is no error:
// `there` is false and the result true.
bool OutputFile::TargetCanTakeAFile(bool& there, std::string& error) {
  const DWORD attributes = GetFileAttributesW(WidePath(target_).c_str());
  there = attributes != INVALID_FILE_ATTRIBUTES;
  if (there && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = CannotWrite(path_, "it is no longer a file; nothing was written");
    return false;
  }
  return true;
}

// Opens the target anew, because Open kept no handle on it. The kind is checked again on this
// handle, so a disk file that has since taken the name is left untouched.
bool OutputFile::WriteIntoTarget(const std::vector<std::uint8_t>& content, std::string& error) {
  const HANDLE file =
      CreateFileW(WidePath(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = CannotWrite(path_, LastReason());
    return false;
  }
  bool written = false;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    error = CannotWrite(path_, "it is no longer a device; nothing was written");
  } else if (!WriteAll(file, content)) {
    error = CannotWrite(path_, LastReason());
  } else {
    written = true;
  }
  CloseHandle(file);
  return written;
}

bool OutputFile::WriteReplacing(const std::vector<std::uint8_t>& content, std::string& error) {
  const HANDLE file = AsHandle(handle_);
  // Flushed before the move, so the target's name never passes to content that is still only in
  // the system's cache.
  if (!WriteAll(file, content) || !FlushFileBuffers(file)) {
    error = CannotWrite(path_, "writing the temporary file " + temporary_ + " failed: " + LastReason());
    return false;
  }
  // The temporary shares nothing while open, so it must be closed before it can be moved. Setting
  // the handle to -1 keeps RemoveTemporary from closing it twice.
  CloseHandle(file);
  handle_ = -1;
  if (!MoveFileExW(WidePath(temporary_).c_str(), WidePath(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // `temporary_` keeps its name here, so the file is still deleted later; after a successful
    // move it is cleared, as nothing is left under that name.
    error = CannotWrite(path_, LastReason());
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::WriteBeside(const std::vector<std::uint8_t>& content, std::string& written_to,
                             std::string& error) {
  for (int number = 1; number < kPartialNames; ++number) {
    const std::string name = PartialOutputName(target_, number);
    // CREATE_NEW never overwrites an earlier partial file: if number 1 is taken, number 2 is
    // tried.
    const HANDLE file = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
      continue;
    }
    if (file == INVALID_HANDLE_VALUE) {
      error = CannotWrite(name, LastReason());
      return false;
    }
    const bool written = WriteAll(file, content) && FlushFileBuffers(file);
    // Taken before the close and the delete, either of which could replace the last error.
    const std::string reason = written ? std::string() : LastReason();
    CloseHandle(file);
    if (!written) {
      DeleteFileW(WidePath(name).c_str());
      error = CannotWrite(name, reason);
      return false;
    }
    written_to = name;
    // The temporary goes only once the whole content is on disk under the other name.
    RemoveTemporary();
    return true;
  }
  error = CannotWrite(path_, "every name for a partial file beside it is taken");
  return false;
}

}  // namespace korvane::platform
