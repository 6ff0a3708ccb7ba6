/*
 * Checks the message that explains why an image path cannot be used, or its absence when the
 * folder is fine. The table cases run against a fresh temporary folder with one plain file and one
 * subfolder, and look for both the reason and the full path in the message. Two further tests
 * change state outside the fixture, the working folder and a folder's mode, and put it back before
 * they assert.
 */
#include "sim/image_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/case_name.h"
#include "tests/support/temp_folder.h"

namespace korvane::sim {
namespace {

using korvane::testing::TempFolder;

struct FolderCase {
  std::string name;
  // Relative to a fresh folder that holds a plain file "file" and an empty folder "sub".
  std::string image;
  // Empty: the folder is fine.
  std::string problem_part;
};

class ImageFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  // Runs anew for each case. The temporary stream closes at the end of its statement, so the file
  // exists in full before the test body starts.
  ImageFolderTest() {
    std::ofstream(dir_.File("file")) << "x";
    std::filesystem::create_directory(dir_.File("sub"));
  }
  TempFolder dir_;
};

TEST_P(ImageFolderTest, SaysWhatIsWrongWithTheFolder) {
  const std::string image = dir_.File(GetParam().image);
  const auto problem = ImageFolderProblem(image);
  if (GetParam().problem_part.empty()) {
    // The streamed message is evaluated only when the check fails, so the optional is not
    // dereferenced while it is empty.
    EXPECT_FALSE(problem.has_value()) << *problem;
    return;
  }
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(GetParam().problem_part), std::string::npos) << *problem;
  EXPECT_NE(problem->find(image), std::string::npos) << *problem;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ImageFolderTest,
    ::testing::Values(FolderCase{"NewImageInAFolder", "sub/new.img", ""},
                      FolderCase{"ExistingFileNameIsFine", "file", ""},
                      FolderCase{"MissingFolder", "none/x.img", "does not exist"},
                      FolderCase{"MissingFolderTwoDeep", "none/deeper/x.img", "does not exist"},
                      FolderCase{"FileInPlaceOfTheFolder", "file/x.img", "is not a folder"}),
    testing::CaseName());

TEST(ImageFolder, NameWithoutFolderMeansTheWorkingFolder) {
  TempFolder dir;
  // The working folder belongs to the whole process. It is restored before the first assertion,
  // because a failing ASSERT returns at once and would leave later tests in the wrong place.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto here = ImageFolderProblem("x.img");
  std::filesystem::current_path(dir.path() / "..");
  const auto missing = ImageFolderProblem("none/x.img");
  std::filesystem::current_path(before);
  EXPECT_FALSE(here.has_value()) << *here;
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("the folder 'none' does not exist"), std::string::npos) << *missing;
}

TEST(ImageFolder, ReadOnlyFolderIsAProblemForAnOrdinaryUser) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write into any folder; run this test as an ordinary user";
  }
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0555);
  const auto problem = ImageFolderProblem(dir.File("x.img"));
  ::chmod(dir.path().c_str(), 0755);
  // The mode is back to 0755 by now, so an early return here does not leave the folder read-only.
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("cannot be written: Permission denied"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace korvane::sim
