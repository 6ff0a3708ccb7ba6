// Replays the fuzzers' inputs through the same checks the fuzzers run: every seed under fuzz/corpus/<name>/
// and every input kept under fuzz/regressions/<name>/ (an input that once broke a rule stays there for
// good, so the fault cannot come back unnoticed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks/checks.h"

namespace korvane::fuzz {

void PrintTo(const CheckEntry& entry, std::ostream* os) {
  *os << entry.name;
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplayTest : public ::testing::TestWithParam<CheckEntry> {};

TEST_P(FuzzReplayTest, EveryKeptInputPassesItsCheck) {
  const CheckEntry& entry = GetParam();
  const fs::path root = KORVANE_FUZZ_DIR;
  const std::vector<fs::path> corpus = FilesIn(root / "corpus" / entry.name);
  ASSERT_FALSE(corpus.empty()) << "no seed inputs under " << (root / "corpus" / entry.name);
  std::vector<fs::path> inputs = corpus;
  const std::vector<fs::path> kept = FilesIn(root / "regressions" / entry.name);
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  for (const fs::path& file : inputs) {
    const std::vector<std::uint8_t> bytes = Contents(file);
    EXPECT_EQ(entry.check(bytes.data(), bytes.size()), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzzers, FuzzReplayTest, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckEntry>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace korvane::fuzz
