// The file a run writes its result to, on Linux: in a private folder, with FIFOs and pseudo-terminals the
// test makes itself, never a system file.
#include "platform/console/output_file.h"
#include "platform/console/posix/new_file_posix.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// Checks how a result reaches the file named for it, working in a private folder that is removed
// afterwards. Opening an output file finds out whether the name can be written and puts a
// temporary file beside an ordinary target; writing then either replaces the target with complete
// content or puts partial content under a numbered name next to it. An output file dropped before
// writing takes its temporary file with it. Pipes and terminals are written into directly. The
// tests compare contents, modes and the full list of names in the folder, so a leftover file shows
// up as a failure.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "korvane-output-test-XXXXXX").string();
    // mkdtemp writes the chosen name into the pattern, which is why the path is stored only
    // afterwards. If it fails, the exception keeps the destructor from running, so the removal is
    // never given an empty path.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
  }
  ~Folder() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the first object still used it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Only builds the path; nothing has to exist there. An empty name gives the folder itself with a
  // separator at the end, which one test uses as a name that is a folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Lists one level, including names that start with a dot, links and subfolders. The order of a
  // directory is not defined, so the names are sorted; a dot sorts before letters, which puts
  // temporary files ahead of backup.hex.
  std::vector<std::string> Names(const std::string& under = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_ / under)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Meant for preparing a test: an existing file is emptied and keeps its mode, and a file that
// cannot be opened stops the test by an exception.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// A missing file reads as an empty string, so a comparison with expected text fails without an
// exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  // The braces hold two iterators, which cannot become bytes, so the vector takes them as a range
  // and copies each character.
  return {text.begin(), text.end()};
}

// Follows links, so for a link this is the mode of the file it names. The mask keeps the set-id
// and sticky bits too, so an unexpected one would make a comparison fail.
unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The umask for the length of a test.
class UmaskSet {
 public:
  // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to the
  // whole process, so it also applies to files made by the code being tested.
  explicit UmaskSet(mode_t mask) : old_(umask(mask)) {}
  ~UmaskSet() { umask(old_); }
  UmaskSet(const UmaskSet&) = delete;
  UmaskSet& operator=(const UmaskSet&) = delete;

 private:
  mode_t old_;
};

// What one attempt gave: on success the name really written, which for partial content can differ
// from the name asked for, and otherwise the error.
struct Written {
  bool ok = false;
  std::string to;
  std::string error;
};

// The output file lives only inside this call, so whatever it cleans up when it goes is done
// before the caller looks at the folder. When opening fails, the result stays not ok and carries
// the error.
Written WriteOnce(const std::string& path, const std::string& content, OutputContent kind) {
  OutputFile file;
  Written written;
  if (!file.Open(path, written.error)) {
    return written;
  }
  written.ok = file.Write(Bytes(content), kind, written.to, written.error);
  return written;
}

TEST(OutputFileTest, ACompleteResultReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile) {
  // The read-only mode 0444 is among them because such a file is replaced as well, and must be
  // read-only again afterwards.
  for (const unsigned mode : {0600u, 0640u, 0444u}) {
    Folder folder;
    const std::string path = folder.File("backup.hex");
    // Longer than the new content, so writing over it in place without shortening it would leave a
    // visible tail.
    WriteText(path, "old content, longer than the new one");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    // Until the content is written the old file is there unchanged, and the temporary file lies beside it.
    const std::vector<std::string> names = folder.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".backup.hex.korvane-tmp-", 0), 0u) << names[0];
    EXPECT_TRUE(IsOutputTemporaryName(names[0])) << names[0];
    EXPECT_EQ(names[1], "backup.hex");
    EXPECT_EQ(ReadText(path), "old content, longer than the new one");

    std::string written_to;
    ASSERT_TRUE(file.Write(Bytes("new"), OutputContent::Complete, written_to, error)) << error;
    EXPECT_EQ(written_to, path);
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"backup.hex"});
  }
}

// The mode is 0666 less the bits in the mask: 022 gives 0644, 077 gives 0600, and 0 gives 0666. A
// file left private at 0600 would pass for 077 only.
TEST(OutputFileTest, ANewFileGetsTheModeCpWouldGiveIt) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const UmaskSet umask_set(mask);
    Folder folder;
    const std::string path = folder.File("new.bin");
    const Written written = WriteOnce(path, "data", OutputContent::Complete);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(ReadText(path), "data");
    EXPECT_EQ(ModeOf(path), 0666u & ~mask) << std::oct << mask;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.bin"});
  }
}

TEST(OutputFileTest, APartialResultNeverReplacesAFileButGoesBesideIt) {
  Folder folder;
  const std::string path = folder.File("backup.hex");
  WriteText(path, "the whole backup");
  // The partial files are expected to have this mode as well, so an unfinished copy of a private
  // file is no more readable than the file itself.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Each round writes its own expected name as content. The second finds partial-1 taken and moves
  // on to partial-2, and the text read back shows that the first was not overwritten.
  for (const char* wanted : {"backup.partial-1.hex", "backup.partial-2.hex"}) {
    const Written written = WriteOnce(path, wanted, OutputContent::Partial);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.to, folder.File(wanted));
    EXPECT_EQ(ReadText(written.to), wanted);
    EXPECT_EQ(ModeOf(written.to), 0600u);
  }
  EXPECT_EQ(ReadText(path), "the whole backup");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"backup.hex", "backup.partial-1.hex", "backup.partial-2.hex"}));

  // To a name that is not there yet, a partial result is written under that name.
  const std::string fresh = folder.File("fresh.hex");
  const Written written = WriteOnce(fresh, "part", OutputContent::Partial);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.to, fresh);
  EXPECT_EQ(ReadText(fresh), "part");
}

TEST(OutputFileTest, DroppedWithoutWritingLeavesEverythingAsItWas) {
  Folder folder;
  const std::string path = folder.File("backup.hex");
  WriteText(path, "old");
  {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    OutputFile never;
    ASSERT_TRUE(never.Open(folder.File("never.hex"), error)) << error;
    // backup.hex and one temporary file for each of the two open outputs. The name never.hex does
    // not exist at this point, since opening alone does not make it.
    EXPECT_EQ(folder.Names().size(), 3u);
  }
  EXPECT_EQ(ReadText(path), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"backup.hex"});
}

// A link stays a link: the file it names is the one replaced, and the temporary file lies beside that file.
TEST(OutputFileTest, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  Folder folder;
  fs::create_directory(folder.File("real"));
  const std::string real = folder.File("real/backup.hex");
  WriteText(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  const std::string link = folder.File("link.hex");
  const std::string relative_link = folder.File("relative.hex");
  const std::string dangling = folder.File("dangling.hex");
  fs::create_symlink(real, link);
  // A relative target counts from the folder the link is in, not from the working directory, so
  // this finds the file only if the link is resolved that way.
  fs::create_symlink("real/backup.hex", relative_link);
  // The file this link names does not exist but its folder does, so writing through the link can
  // create it.
  fs::create_symlink("real/new.hex", dangling);

  for (const std::string& name : {link, relative_link}) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(name, error)) << error;
    EXPECT_EQ(folder.Names("real").size(), 2u) << "the temporary file is beside the file the link names";
    std::string written_to;
    // The link's own path serves as content, so each round leaves different text and an old result
    // cannot pass for a new one.
    ASSERT_TRUE(file.Write(Bytes(name), OutputContent::Complete, written_to, error)) << error;
    EXPECT_TRUE(fs::is_symlink(name)) << name;
    EXPECT_EQ(ReadText(real), name);
    EXPECT_EQ(ModeOf(real), 0600u);
  }
  const Written written = WriteOnce(dangling, "made", OutputContent::Complete);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadText(folder.File("real/new.hex")), "made");

  const Written partial = WriteOnce(link, "part", OutputContent::Partial);
  ASSERT_TRUE(partial.ok) << partial.error;
  EXPECT_EQ(partial.to, folder.File("real/backup.partial-1.hex"));
  // The loop wrote through the relative link last, so its path is what the file still holds after
  // the partial result went beside it.
  EXPECT_EQ(ReadText(real), relative_link);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dangling.hex", "link.hex", "real", "relative.hex"}));
  EXPECT_EQ(folder.Names("real"),
            (std::vector<std::string>{"backup.hex", "backup.partial-1.hex", "new.hex"}));
}

// A FIFO and a terminal are written into, complete or partial: never renamed over, never a temporary file.
TEST(OutputFileTest, AFifoAndATerminalAreWrittenIntoAndStayWhatTheyAre) {
  Folder folder;
  const std::string fifo = folder.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int controller = -1;
  int terminal = -1;
  // What is written to the terminal end can be read at the controller end. The terminal descriptor
  // stays open through all the cases, because on Linux reading the controller fails once the last
  // terminal descriptor is closed.
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  struct termios raw {};
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  // Raw mode switches off output processing, which would otherwise turn the line feed into a
  // carriage return and a line feed and spoil the comparison.
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
  const std::string terminal_name = ttyname(terminal);
  // Opening for reading without blocking succeeds although nobody writes yet. With this reader
  // present, opening the pipe for writing does not have to wait either.
  const int fifo_reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo_reader, 0);

  struct Case {
    std::string path;
    int reader;
    OutputContent kind;
  };
  const Case cases[] = {
      {fifo, fifo_reader, OutputContent::Complete},
      {fifo, fifo_reader, OutputContent::Partial},
      {terminal_name, controller, OutputContent::Complete},
      {terminal_name, controller, OutputContent::Partial},
  };
  for (const Case& c : cases) {
    // Taken without following links. The same inode and mode afterwards mean that the node was
    // written into and no new file was put in its place.
    struct stat before {};
    ASSERT_EQ(lstat(c.path.c_str(), &before), 0);
    const std::string content = ":00000001FF\n";
    const Written written = WriteOnce(c.path, content, c.kind);
    ASSERT_TRUE(written.ok) << c.path << ": " << written.error;
    EXPECT_EQ(written.to, c.path);
    char buffer[64] = {};
    // The write has finished by now and its 12 bytes fit the buffer, so one read gets them all and
    // leaves the pipe empty for the next case.
    const ssize_t got = read(c.reader, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), content) << c.path;
    struct stat after {};
    ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.path;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.path;
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"pipe"});
  close(fifo_reader);
  close(terminal);
  close(controller);
}

TEST(OutputFileTest, ANameThatCannotBeWrittenIsFoundAtOpen) {
  Folder folder;
  WriteText(folder.File("plain-file"), "x");
  // The target is relative and lies in a folder that was never made, so the link exists while the
  // place it leads to cannot hold a file.
  fs::create_symlink("missing/dump.hex", folder.File("dangling"));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder.File("missing/dump.hex"), "the folder " + folder.File("missing") + " does not exist"},
      {folder.File("missing/deeper/dump.hex"),
       "the folder " + folder.File("missing/deeper") + " does not exist"},
      {folder.File("plain-file/dump.hex"), folder.File("plain-file") + " is a file, not a folder"},
      // A link to a file in a missing folder: the folder named is the one the link leads to.
      {folder.File("dangling"), "the folder " + folder.File("missing") + " does not exist"},
      {folder.File(""), "it is a folder"},
  };
  for (const auto& [path, reason] : cases) {
    OutputFile file;
    std::string error;
    EXPECT_FALSE(file.Open(path, error)) << path;
    // The message starts with the name as it was given, even where the reason speaks of the folder
    // a link leads to.
    EXPECT_EQ(error, path + ": cannot be written (" + reason + ")");
  }
  // The folder as a message names it: as given, without the separator that ends it.
  EXPECT_EQ(NoFolderReason("nodir/x.hex", false), "the folder nodir does not exist");
  // For a file in the root the folder is the separator itself, so it must stay, or the message
  // would name nothing.
  EXPECT_EQ(NoFolderReason("/x.hex", false), "the folder / does not exist");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dangling", "plain-file"}));
}

// What an earlier run killed mid-way left: only its own abandoned temporary files for this name go.
TEST(OutputFileTest, AbandonedTemporaryFilesOfTheSameNameAreRemovedAndNothingElse) {
  Folder folder;
  const std::string path = folder.File("backup.hex");
  WriteText(path, "old");
  // The marker is followed by exactly six letters or digits, and nobody holds a lock on the file:
  // both are needed for it to count as abandoned.
  const std::string abandoned = folder.File(".backup.hex.korvane-tmp-Ab12Cd");
  const std::string held = folder.File(".backup.hex.korvane-tmp-Held01");
  WriteText(abandoned, ":0");
  WriteText(held, ":0");
  const int holder = open(held.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file and not to the process, so the code being tested meets
  // it as it would another program's, although both run in one process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);  // a writer still at work
  // Each name misses in one way: seven characters at the end, five characters, another file's
  // name, no leading dot. The last two have proper names but are a folder and a symbolic link, not
  // regular files.
  const std::vector<std::string> kept = {".backup.hex.korvane-tmp-Ab12Cde", ".backup.hex.korvane-tmp-Ab12C",
                                         ".other.hex.korvane-tmp-Ab12Cd",   "backup.hex.korvane-tmp-Ab12Cd",
                                         ".backup.hex.korvane-tmp-Folder",  ".backup.hex.korvane-tmp-Link01"};
  for (const std::string& name : kept) {
    if (name == ".backup.hex.korvane-tmp-Folder") {
      fs::create_directory(folder.File(name));
    } else if (name == ".backup.hex.korvane-tmp-Link01") {
      // Points at the abandoned file, which is to be removed. The link is then left dangling but
      // still has to be listed.
      fs::create_symlink(abandoned, folder.File(name));
    } else {
      WriteText(folder.File(name), "x");
    }
  }
  const Written written = WriteOnce(path, "new", OutputContent::Complete);
  ASSERT_TRUE(written.ok) << written.error;
  // The lock is held until the write is over; released earlier, the held file would have looked
  // abandoned.
  close(holder);
  std::vector<std::string> expected = kept;
  expected.push_back("backup.hex");
  expected.push_back(".backup.hex.korvane-tmp-Held01");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Names(), expected);
  EXPECT_EQ(ReadText(path), "new");
}

// Run as root, another user's file keeps its owner when replaced, and their abandoned temporary file is not
// removed. As an ordinary user such files cannot be made, and this says so.
TEST(OutputFileTest, AnotherUsersFilesAreKeptTheirs) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make files of another user";
  }
  constexpr uid_t kOther = 65534;
  Folder folder;
  const std::string path = folder.File("backup.hex");
  WriteText(path, "old");
  ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Named like an abandoned file and not locked, so its owner is all that protects it from
  // removal.
  const std::string theirs = folder.File(".backup.hex.korvane-tmp-Th31rs");
  WriteText(theirs, "x");
  ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
  const Written written = WriteOnce(path, "new", OutputContent::Complete);
  ASSERT_TRUE(written.ok) << written.error;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // A file newly made by root would belong to root, so the other user's number here shows that the
  // owner was carried over to the replacement.
  EXPECT_EQ(status.st_uid, kOther);
  EXPECT_EQ(status.st_gid, kOther);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{".backup.hex.korvane-tmp-Th31rs", "backup.hex"}));
}

// The temporary and the partial files are made where nothing is: a file or a link planted at the name first
// (pointing at a file there or at one not yet made) is neither opened nor followed.
TEST(OutputFileTest, ANewFileIsMadeOnlyWhereNothingIs) {
  Folder folder;
  const std::string victim = folder.File("victim");
  WriteText(victim, "someone else's");
  const std::string planted_file = folder.File("planted-file");
  WriteText(planted_file, "planted");
  fs::create_symlink(victim, folder.File("link-to-file"));
  // Following this link while creating would make the file not-yet, whose absence is checked after
  // the loop.
  fs::create_symlink(folder.File("not-yet"), folder.File("dangling-link"));
  for (const char* name : {"planted-file", "link-to-file", "dangling-link"}) {
    // Cleared first, so the value checked below comes from this call and not from an earlier one.
    errno = 0;
    const int fd = CreateNewFile(folder.File(name));
    EXPECT_EQ(fd, -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
    if (fd >= 0) {
      close(fd);
    }
  }
  EXPECT_EQ(ReadText(victim), "someone else's");
  EXPECT_EQ(ReadText(planted_file), "planted");
  EXPECT_FALSE(fs::exists(folder.File("not-yet")));

  const int fd = CreateNewFile(folder.File("fresh"));
  ASSERT_GE(fd, 0);
  // Private from the moment it is made, before it holds any content.
  EXPECT_EQ(ModeOf(folder.File("fresh")), 0600u);
  close(fd);
}

TEST(OutputFileTest, NamesOfTheTemporaryAndThePartialFiles) {
  EXPECT_EQ(OutputTemporaryPrefix("folder/backup.hex"), "folder/.backup.hex.korvane-tmp-");
  EXPECT_EQ(OutputTemporaryPrefix("backup.hex"), ".backup.hex.korvane-tmp-");
  struct Case {
    const char* name;
    bool temporary;
  };
  // The recognised form is a dot, a name, the marker and six letters or digits, with or without a
  // folder in front. The rejected names lack the dot, have five or seven characters at the end,
  // have a hyphen among the six, have no name before the marker, or have no marker.
  const Case cases[] = {
      {".backup.hex.korvane-tmp-Ab12Cd", true},
      {"folder/.b.korvane-tmp-ABCDEF", true},
      {"backup.hex.korvane-tmp-Ab12Cd", false},
      {".backup.hex.korvane-tmp-Ab12C", false},
      {".backup.hex.korvane-tmp-Ab12Cd7", false},
      {".backup.hex.korvane-tmp-Ab1-Cd", false},
      {".korvane-tmp-Ab12Cd", false},
      {"backup.hex", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOutputTemporaryName(c.name), c.temporary) << c.name;
  }
  // The number goes before the extension, or at the end when there is none. Only the last part of
  // the path is searched for an extension, and a dot that begins it does not count: the dot in a.b
  // is ignored, and .hidden is all name.
  EXPECT_EQ(PartialOutputName("folder/backup.hex", 1), "folder/backup.partial-1.hex");
  EXPECT_EQ(PartialOutputName("backup", 3), "backup.partial-3");
  EXPECT_EQ(PartialOutputName("a.b/.hidden", 2), "a.b/.hidden.partial-2");
}

}  // namespace
}  // namespace korvane::platform
