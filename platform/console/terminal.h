#pragma once

#include <cstdio>

namespace korvane::platform {

// True when `stream` is a terminal (a console window on Windows) rather than a file or a pipe.
bool IsTerminal(std::FILE* stream);

// Puts `stream` into binary mode, so bytes pass unchanged (Windows translates "\n" in text mode).
void UseBinaryMode(std::FILE* stream);

}  // namespace korvane::platform
