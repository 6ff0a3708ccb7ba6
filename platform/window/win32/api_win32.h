#pragma once

// The system headers every file of the Windows back end includes, in the order they need and with the one
// macro that would get in our way taken out. Include this one rather than <windows.h> itself.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
// The window layer has a method of this name; the system header's macro would rename it wherever both are
// seen.
#undef MessageBox
