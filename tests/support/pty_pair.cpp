/*
 * Creates a pseudo-terminal, unlocks its slave side, keeps the slave's path and sets the terminal
 * to raw mode.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace korvane::testing {

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    throw std::runtime_error("cannot name the pseudo-terminal");
  }
  slave_path_ = name;
  // Raw mode turns off echo, line buffering and character translation, so binary bytes pass
  // unchanged.
  termios raw{};
  tcgetattr(master_, &raw);
  cfmakeraw(&raw);
  tcsetattr(master_, TCSANOW, &raw);
}

PtyPair::~PtyPair() {
  CloseMaster();
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) {
    close(master_);
    // Makes a second call do nothing, as when the destructor follows an explicit close.
    master_ = -1;
  }
}

}  // namespace korvane::testing
