# CLI11, header-only from Debian's libcli11-dev, as the interface target korvane_cli11 for every program that
# parses options (korvane-cli, korvane-sim, the benchmarks). The Windows build uses the same headers through a
# folder that holds only them, never the whole of the build machine's /usr/include.
find_path(KORVANE_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(korvane_cli11_folder ${PROJECT_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${korvane_cli11_folder})
file(CREATE_LINK ${KORVANE_CLI11_INCLUDE}/CLI ${korvane_cli11_folder}/CLI SYMBOLIC)
add_library(korvane_cli11 INTERFACE)
target_include_directories(korvane_cli11 SYSTEM INTERFACE ${korvane_cli11_folder})
