// A symlink with a stable name pointing at the pseudo-terminal, whose /dev/pts number changes per run.
#pragma once

#include <string>

namespace korvane::sim {

class PortLink {
 public:
  // Makes link_path point at target. An existing symlink is replaced; anything else at link_path is
  // left alone and reported with std::runtime_error, since it is not ours to delete.
  PortLink(std::string link_path, std::string target);
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  // Removes the link, unless someone has since pointed it elsewhere.
  ~PortLink();

  const std::string& path() const { return link_path_; }

 private:
  std::string link_path_;
  std::string target_;
};

}  // namespace korvane::sim
