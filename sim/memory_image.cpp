/*
 * Reads and replaces the image file as one raw block of bytes. Loading settles existence, file
 * type and size before it opens the file, so each refusal has its own message. Saving sends its
 * failures through one lambda that removes the temporary file and throws.
 */
#include "sim/memory_image.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace korvane::sim {
namespace {

namespace fs = std::filesystem;

std::string Describe(const std::string& what, const std::string& path, const std::error_code& error) {
  return what + " '" + path + "': " + error.message();
}

}  // namespace

std::optional<Memory> LoadMemoryImage(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A missing file can set error too, so this comes first; otherwise a first run would throw
  // instead of returning nullopt.
  if (status.type() == fs::file_type::not_found) {
    return std::nullopt;
  }
  if (error) {
    throw ImageError(Describe("cannot open image", path, error));
  }
  if (status.type() != fs::file_type::regular) {
    throw ImageError("image '" + path + "' is not a regular file");
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    throw ImageError(Describe("cannot stat image", path, error));
  }
  // 16 pages of 256 bytes make 4096, so a file of 4095 or 4097 bytes is refused.
  if (size != kMemorySize) {
    throw ImageError("image '" + path + "' has " + std::to_string(size) + " bytes, expected " +
                     std::to_string(kMemorySize));
  }
  std::ifstream file(path, std::ios::binary);
  Memory memory{};
  if (!file.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()))) {
    throw ImageError("cannot read image '" + path + "' (it may have become shorter while it was read)");
  }
  return memory;
}

void SaveMemoryImage(const std::string& path, const Memory& memory) {
  // Staying in the same folder lets the rename work within one file system; the random suffix
  // makes a clash between two savers unlikely.
  const std::string temp_path = path + ".tmp-" + std::to_string(std::random_device{}());
  auto fail = [&](const std::string& what) {
    std::error_code ignored;
    fs::remove(temp_path, ignored);
    throw ImageError("cannot " + what + " '" + path + "'");
  };
  {
    std::ofstream file(temp_path, std::ios::binary | std::ios::trunc);
    if (!file) {
      fail("create temporary file for image");
    }
    file.write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    // Closing flushes the buffer, so a full disk may show only now; the check has to follow it.
    file.close();
    if (!file) {
      fail("write image");
    }
  }
  // An image is ordinary user data, readable by others, whatever the process's file-creation mask.
  std::error_code error;
  fs::permissions(
      temp_path,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, error);
  fs::rename(temp_path, path, error);  // replaces the old image in one step
  if (error) {
    fail("replace image");
  }
}

}  // namespace korvane::sim
