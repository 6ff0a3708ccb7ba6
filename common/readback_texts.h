#pragma once

#include <string>

namespace korvane {

// What one tick read back, formatted for the three read-back labels. "$" alone means "not read".
struct ReadbackTexts {
  std::string PageText;
  std::string AddrText;
  std::string DataText;
};

}  // namespace korvane
