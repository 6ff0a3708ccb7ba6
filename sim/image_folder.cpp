/*
 * Checks the parent folder step by step, from existence to permissions, so the first check that
 * fails names the cause.
 */
#include "sim/image_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvane::sim {

std::optional<std::string> ImageFolderProblem(const std::string& image_path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(image_path).parent_path();
  // A bare name such as "tool.img" has no parent path, so the current folder is checked.
  if (folder.empty()) {
    folder = ".";
  }
  const std::string about =
      "cannot keep the image '" + image_path + "': the folder '" + folder.string() + "' ";
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // Tested before error, which may also be set for a missing path and would give the vaguer
  // message.
  if (status.type() == fs::file_type::not_found) {
    return about + "does not exist";
  }
  if (error) {
    return about + "cannot be looked at: " + error.message();
  }
  if (status.type() != fs::file_type::directory) {
    return about + "is not a folder";
  }
  // Creating and renaming a file needs write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return about + "cannot be written: " + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace korvane::sim
