/* Numbers of the resources in the program file, shared by its resource script (app/korvane.rc.in) and the
   window code. Plain macros with an include guard, since the resource compiler reads this file too. */
#ifndef KORVANE_PLATFORM_WIN32_PROGRAM_RESOURCES_H
#define KORVANE_PLATFORM_WIN32_PROGRAM_RESOURCES_H

#define KORVANE_PROGRAM_ICON 1

#endif
