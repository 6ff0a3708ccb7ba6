// korvane.exe started from a console program as a window program is started on Windows: with no console of
// its own and no standard streams, unless the starter redirected one. Its COM1 names a port with no device
// behind it, so it writes its failure line at start-up; the test reads the console's screen to see where the
// line went. The test is the console program: it makes a console of its own for each case.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

namespace korvane::testing {
namespace {

// The port item COM1 stands for COM42, which no test maps to anything.
constexpr char kFailureLine[] = "korvane: COM1 = COM42: no such device";
constexpr char kTraceLine[] = "open failed: COM1 = COM42: no such device";
// How long the program may take to come up under a loaded machine before the test gives up on it.
constexpr DWORD kPatienceMs = 120'000;

// The program's path as Windows sees it: the build's own path on the Unix side under Wine.
std::string ProgramPath() {
  std::string path = KORVANE_EXE;
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) {
      if (c == '/')
        c = '\\';
    }
    path = "Z:" + path;
  }
  return path;
}

// Every line of the console's screen down to the cursor, blanks at the ends of lines dropped.
std::string ConsoleText() {
  HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE)
    return "<no console>";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string text;
  if (GetConsoleScreenBufferInfo(console, &info)) {
    std::string row(static_cast<std::size_t>(info.dwSize.X), ' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD read = 0;
      ReadConsoleOutputCharacterA(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
      std::string line = row.substr(0, read);
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
  } else {
    text = "<no screen>";
  }
  CloseHandle(console);
  return text;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WaitUntil(const std::function<bool()>& done) {
  for (DWORD waited = 0; waited < kPatienceMs; waited += 50) {
    if (done())
      return true;
    Sleep(50);
  }
  return done();
}

struct ConsoleCase {
  const char* name;
  const char* what;
  const char* trace;       // KORVANE_TRACE, or nullptr for none
  bool error_to_file;      // standard error redirected to a file, as "korvane.exe 2> err.txt" does
  const char* trace_line;  // the trace's line on the console, besides the failure line; nullptr for none
};

void PrintTo(const ConsoleCase& c, std::ostream* out) {
  *out << c.what;
}

std::string ConsoleCaseName(const ::testing::TestParamInfo<ConsoleCase>& param) {
  return param.param.name;
}

class StartedFromAConsoleTest : public ::testing::TestWithParam<ConsoleCase> {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console could be made: " << GetLastError();
    ASSERT_EQ(ConsoleText().find('<'), std::string::npos) << "the console's screen cannot be read";
    SetEnvironmentVariableA("KORVANE_COM1", "COM42");
    SetEnvironmentVariableA("KORVANE_TRACE", GetParam().trace);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "kvn", 0, error_file_);
  }
  void TearDown() override {
    if (child_.hProcess != nullptr) {
      TerminateProcess(child_.hProcess, 0);
      WaitForSingleObject(child_.hProcess, kPatienceMs);
      CloseHandle(child_.hProcess);
      CloseHandle(child_.hThread);
    }
    DeleteFileA(error_file_);
    FreeConsole();
  }

  // Starts korvane.exe detached from this console, as a window program is, with no standard streams but
  // the file for standard error when the case asks for it.
  void Start(bool error_to_file) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE error = nullptr;
    if (error_to_file) {
      error = CreateFileA(error_file_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(error, INVALID_HANDLE_VALUE);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error;
    std::string command = "\"" + ProgramPath() + "\"";
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, error_to_file,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &child_);
    const DWORD why = GetLastError();
    if (error != nullptr)
      CloseHandle(error);
    ASSERT_TRUE(started) << command << ": " << why;
  }

  PROCESS_INFORMATION child_{};
  char error_file_[MAX_PATH]{};
};

TEST_P(StartedFromAConsoleTest, FailureLineGoesToTheConsoleUnlessRedirected) {
  const ConsoleCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.error_to_file));
  if (c.error_to_file) {
    ASSERT_TRUE(WaitUntil([&] { return FileText(error_file_).find(kFailureLine) != std::string::npos; }))
        << "the file for standard error holds: " << FileText(error_file_);
    EXPECT_EQ(ConsoleText().find(kFailureLine), std::string::npos) << "the line went to the console too:\n"
                                                                   << ConsoleText();
  } else {
    const auto shows = [](const char* line) { return ConsoleText().find(line) != std::string::npos; };
    EXPECT_TRUE(WaitUntil([&] {
      return shows(kFailureLine) && (c.trace_line == nullptr || shows(c.trace_line));
    })) << "the console shows:\n"
        << ConsoleText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StartedFromAConsoleTest,
    ::testing::Values(
        ConsoleCase{"NoStreams", "no standard streams", nullptr, false, nullptr},
        ConsoleCase{"TraceToStandardError", "a trace to standard error", "-", false, kTraceLine},
        ConsoleCase{"StandardErrorToAFile", "standard error redirected to a file", nullptr, true, nullptr}),
    ConsoleCaseName);

}  // namespace
}  // namespace korvane::testing
