// Whether the simulator can keep its memory image where it was told to, looked at once at start-up: a store
// into a folder that is missing or closed to us would otherwise fail only when the tool asks for it.
#pragma once

#include <optional>
#include <string>

namespace korvane::sim {

// nullopt when the folder that holds image_path exists and this process may create files in it (the image
// is replaced by renaming a new file over it); otherwise one line saying what is wrong.
std::optional<std::string> ImageFolderProblem(const std::string& image_path);

}  // namespace korvane::sim
