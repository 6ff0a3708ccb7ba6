#include "sim/port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvane::sim {
namespace {

std::runtime_error LinkError(const std::string& what, const std::string& path, int error) {
  return std::runtime_error(what + " '" + path + "': " + std::strerror(error));
}

}  // namespace

PortLink::PortLink(std::string link_path, std::string target)
    : link_path_(std::move(link_path)), target_(std::move(target)) {
  struct stat info {};
  if (::lstat(link_path_.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      throw std::runtime_error("refusing to replace '" + link_path_ + "': it exists and is not a symlink");
    }
  } else if (errno != ENOENT) {
    throw LinkError("cannot look up link path", link_path_, errno);
  }
  // Build the new link under a temporary name and rename it into place, so the old link is swapped out
  // in one step and a lookup never finds the name missing.
  const std::string temp = link_path_ + ".korvane-sim-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target_.c_str(), temp.c_str()) != 0) {
    throw LinkError("cannot create symlink", link_path_, errno);
  }
  if (::rename(temp.c_str(), link_path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw LinkError("cannot create symlink", link_path_, error);
  }
}

PortLink::~PortLink() {
  std::vector<char> buffer(target_.size() + 2);
  const ssize_t length = ::readlink(link_path_.c_str(), buffer.data(), buffer.size());
  if (length >= 0 && std::string(buffer.data(), static_cast<std::size_t>(length)) == target_) {
    ::unlink(link_path_.c_str());
  }
}

}  // namespace korvane::sim
