#pragma once

#include <string>

namespace korvane::testing {

// A pseudo-terminal made by the test itself: the test holds the master side, the code under test opens the
// slave side by its path, as it would a serial port.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_; }
  // Closes the master side: to the slave's user, the device on the other end has gone away.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace korvane::testing
