#pragma once

#include <QIcon>

namespace korvane::platform::qt {

// The program's icon, built into the program in every size a desktop asks for (16 to 256 pixels). Its
// pixels are used where they lie in the program: no image file is decoded, no image-format or icon-engine
// plug-in is looked for, no icon theme is searched.
QIcon ProgramIcon();

// Gives `icon` to the application, and with it to every window that has none of its own, unless the
// application has an icon already. Sending an icon to the window system copies every size of it, so the
// main window is given it after it has first been drawn, and a message box opened before then at once.
void GiveIconToApplication(const QIcon& icon);

}  // namespace korvane::platform::qt
