/*
 * Trades numbered files with the host: each call writes one request, then polls every 10 ms for
 * the answer with the same number until the deadline.
 */
#include "tests/vm/host_requests.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace korvane::vm {

std::string AskHost(const std::string& folder, const std::string& what, std::chrono::seconds timeout) {
  // Counts across calls, so a late answer-1 is not mistaken for the answer to request-2.
  static int serial = 0;
  const std::string number = std::to_string(++serial);
  const std::filesystem::path request = std::filesystem::path(folder) / ("request-" + number);
  const std::filesystem::path answer = std::filesystem::path(folder) / ("answer-" + number);
  const std::filesystem::path partial = request.string() + ".partial";
  {
    // The inner block closes the stream, so the text is flushed before the rename.
    std::ofstream out(partial);
    out << what << "\n";
  }
  // Renamed once complete: the host never reads half a request.
  std::filesystem::rename(partial, request);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(answer);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // An answer of "done" plus a line end comes back as plain "done", which callers compare
      // exactly.
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
      }
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "no answer";
}

}  // namespace korvane::vm
