/*
 * Exercises the path from a model's memory to an image file and back. Tests drive a model with
 * command frames, let the store command write the file, then read the bytes directly or build a
 * second model from the same path. The remaining tests cover files of the wrong size or kind, a
 * missing file, a store that fails or is ignored, and the mode of the saved file.
 */
#include "sim/memory_image.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "tests/sim/wire_bytes.h"
#include "tests/support/temp_folder.h"

namespace korvane::sim {
namespace {

using korvane::testing::TempFolder;
using testing::FeedBytes;
using testing::FrameBytes;
using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps the size exact on platforms that translate line ends. The stream closes on
// return, so the content is on file before a model loads it.
void WriteFile(const std::string& path, const std::vector<char>& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AdapterOptions ImageOptions(const std::string& path) {
  AdapterOptions options;
  options.image_path = path;
  return options;
}

TEST(MemoryImage, StoreCreatesImageThatTheNextRunLoads) {
  TempFolder dir;
  const std::string image = dir.File("camcorder.bin");
  {
    // The inner scope ends the first model before the file is read, so the second model can get
    // the changed byte from the image alone.
    AdapterOptions options = ImageOptions(image);
    options.fill = 0x5A;
    AdapterModel model(options);
    model.set_cursor(0xE, 0xC3);
    EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdDataUp)), Bytes{kAck});
    EXPECT_FALSE(std::filesystem::exists(image)) << "only the store command writes";
    EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdStore)), Bytes{kAck});
    EXPECT_EQ(model.store_count(), 1u);
    EXPECT_EQ(model.last_store_error(), "");
  }
  const std::vector<char> content = ReadFile(image);
  ASSERT_EQ(content.size(), kMemorySize);
  // Page 0xE, address 0xC3 lies at 14 * 256 + 195 = 3779 and holds the fill 0x5A raised by one.
  // With the two indexes swapped it would lie at 195 * 16 + 14 = 3134, which must still hold the
  // fill.
  EXPECT_EQ(static_cast<std::uint8_t>(content[0xE * 256 + 0xC3]), 0x5B) << "page-major layout";
  EXPECT_EQ(static_cast<std::uint8_t>(content[0xC3 * 16 + 0xE]), 0x5A);

  AdapterOptions next = ImageOptions(image);
  next.fill = 0x00;  // the image wins over the fill value
  AdapterModel reloaded(next);
  EXPECT_EQ(reloaded.memory(0xE, 0xC3), 0x5B);
  EXPECT_EQ(reloaded.memory(0x0, 0x00), 0x5A);

  std::vector<std::string> names;
  // Listing the whole folder catches leftovers under names the test does not know.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"camcorder.bin"}) << "no temporary file may be left behind";
}

#ifndef _WIN32
// A reader that opened the old image keeps seeing the old bytes: the new image replaced the file whole
// instead of being written into it.
TEST(MemoryImage, StoreReplacesTheFileInsteadOfRewritingIt) {
  TempFolder dir;
  const std::string image = dir.File("image.bin");
  WriteFile(image, std::vector<char>(kMemorySize, 0x11));
  const int old_reader = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_reader, 0);

  AdapterModel model(ImageOptions(image));
  // The cursor starts at page 0, address 0, so this raises the first byte of the file from 0x11 to
  // 0x12.
  FeedBytes(model, FrameBytes(kCmdDataUp));
  FeedBytes(model, FrameBytes(kCmdStore));

  char first = 0;
  EXPECT_EQ(::pread(old_reader, &first, 1, 0), 1);
  EXPECT_EQ(first, 0x11);
  ::close(old_reader);
  EXPECT_EQ(ReadFile(image)[0], 0x12);
}
#endif

TEST(MemoryImage, ImageOfWrongSizeOrKindIsRejected) {
  TempFolder dir;
  // Size 0 is in the list because an empty file must be refused, not treated like a missing image,
  // which starts from the fill value.
  for (const std::size_t size : {std::size_t{0}, kMemorySize - 1, kMemorySize + 1, 2 * kMemorySize}) {
    const std::string path = dir.File("image-" + std::to_string(size));
    WriteFile(path, std::vector<char>(size, 0x01));
    EXPECT_THROW(AdapterModel{ImageOptions(path)}, ImageError) << size;
  }
  EXPECT_THROW(AdapterModel{ImageOptions(dir.path().string())}, ImageError) << "a directory";
}

// A missing file is no error: loading gives an empty optional rather than an exception, and the
// model falls back to the fill value.
TEST(MemoryImage, MissingImageStartsFromFill) {
  TempFolder dir;
  AdapterOptions options = ImageOptions(dir.File("absent.bin"));
  options.fill = 0xA5;
  AdapterModel model(options);
  EXPECT_EQ(model.memory(0x7, 0x7F), 0xA5);
  EXPECT_FALSE(LoadMemoryImage(dir.File("absent.bin")).has_value());
}

// The model must also be constructible with a folder that does not exist; the trouble shows up at
// the store. The line then carries a normal acknowledgement and the attempt is counted, so the
// error text is the one sign that nothing was saved.
TEST(MemoryImage, StoreThatCannotWriteIsStillAcknowledgedButReported) {
  TempFolder dir;
  AdapterModel model(ImageOptions(dir.File("no-such-dir/image.bin")));
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdStore)), Bytes{kAck});
  EXPECT_EQ(model.store_count(), 1u);
  EXPECT_NE(model.last_store_error().find("no-such-dir/image.bin"), std::string::npos)
      << model.last_store_error();
}

// With the ignore fault at probability 1 the command is acknowledged but not carried out, so the
// absent file is the evidence.
TEST(MemoryImage, IgnoredStoreWritesNothing) {
  TempFolder dir;
  AdapterOptions options = ImageOptions(dir.File("image.bin"));
  options.faults.ignore = 1.0;
  AdapterModel model(options);
  EXPECT_EQ(FeedBytes(model, FrameBytes(kCmdStore)), Bytes{kAck});
  EXPECT_FALSE(std::filesystem::exists(dir.File("image.bin")));
}

#ifndef _WIN32
// The expected mode is 0644. The mask drops bits outside the nine permission bits, so the
// comparison is exact for those nine.
TEST(MemoryImage, SavedImageIsReadableByOthers) {
  TempFolder dir;
  const std::string image = dir.File("image.bin");
  SaveMemoryImage(image, Memory{});
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(image).permissions() & perms::all,
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}
#endif

}  // namespace
}  // namespace korvane::sim
