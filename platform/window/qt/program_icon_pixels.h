#pragma once

#include <cstdint>

namespace korvane::platform::qt {

// One size of the program's icon: `size` x `size` pixels, 32-bit ARGB (not premultiplied), rows top to
// bottom.
struct IconPixels {
  int size;
  const std::uint32_t* pixels;
};

// Every size of the program's icon, smallest first; made at build time from app/icons/korvane-*.png.
extern const IconPixels kProgramIconPixels[];
extern const int kProgramIconSizes;

}  // namespace korvane::platform::qt
