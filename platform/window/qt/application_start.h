#pragma once

#include <QApplication>
#include <memory>

namespace korvane::platform::qt {

// Creates the QApplication. When the window system cannot be reached (no display set, or none answering at
// the name given), it prints one line naming the display and ends the program with status 1, where Qt would
// print several lines and abort. The messages Qt logs while starting are passed on once it has started.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace korvane::platform::qt
