#pragma once

#include <QIcon>

namespace korvane::platform::qt {

// The program's icon, built into the program in every size a desktop asks for (16 to 256 pixels). Its
// pixels are used where they lie in the program: no image file is decoded, no image-format or icon-engine
// plug-in is looked for, no icon theme is searched.
QIcon ProgramIcon();

}  // namespace korvane::platform::qt
