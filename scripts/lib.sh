# Shared by the scripts in this folder: package installation and the build.
# shellcheck shell=bash

KORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "korvane: need root to run: $* (install sudo, or run this script as root once)" >&2
    return 1
  fi
}

# Installs the Debian packages given that are not installed yet.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "korvane: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What every build needs (Qt 6 Widgets for the window, CLI11's headers for korvane-cli's options).
BUILD_PACKAGES=(g++ cmake ninja-build libgtest-dev qt6-base-dev libcli11-dev)

# What the window needs to come up: Qt's display plugins and fonts, among them Liberation Sans, whose letters
# are as wide as those of the sans the window was designed with; and the system Python, with which scripts/run
# reads korvane-cli's survey of the serial ports (its JSON) for the hints it gives before the window opens.
RUN_PACKAGES=(qt6-qpa-plugins fonts-dejavu-core fonts-liberation2 python3)

# What the tests of the real window and of the installed files need: a virtual X server, synthetic input, the
# system Python with its X11 module, the desktop entry and AppStream validators, and ImageMagick for screenshots.
GUI_TEST_PACKAGES=(xvfb xdotool python3 python3-xlib desktop-file-utils appstream imagemagick)

# The Windows build: the mingw-w64 cross compiler (posix threads, which GoogleTest needs), GoogleTest's
# sources, and Wine to run the test programs, with Wine's own fonts for its window frames and a virtual X
# server (xvfb-run) for the test program that measures the real window.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build googletest libcli11-dev)
WINDOWS_TEST_PACKAGES=(wine wine64 fonts-wine xvfb)

# The command line's tests: srecord's srec_cat reads the Intel HEX dumps independently of our own reader.
CLI_TEST_PACKAGES=(srecord)

# Making the packages: dpkg-shlibdeps finds the .deb's dependencies, file tells it which files are programs.
PACKAGE_PACKAGES=(dpkg-dev file)

# Checking the packages: Debian's package checker, and unzip for the Windows package.
PACKAGE_TEST_PACKAGES=(lintian unzip)

# The virtual machine test (tests/vm/run): QEMU, and what the guest's first file system is made with (busybox,
# depmod, cpio). Debian's kernel and udev are only fetched into build/vm, never installed.
VM_TEST_PACKAGES=(qemu-system-x86 busybox-static kmod cpio)

# The fuzzers: clang with libFuzzer and the sanitizers' runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Configures and builds one preset, showing the build tool's progress. Builds into one folder take turns: a
# lock on the folder makes a second script wait for the first instead of racing it. A failed build ends with
# one line saying so, below the compiler's errors.
build_preset() {
  local preset="$1"
  local build_dir="$KORVANE_ROOT/build/$preset"
  local lock status=0
  mkdir -p "$build_dir"
  exec {lock}<"$build_dir"
  if ! flock --nonblock "$lock"; then
    echo "korvane: waiting for another build in build/$preset to finish"
    flock "$lock"
  fi
  if [ ! -f "$build_dir/build.ninja" ]; then
    echo "korvane: first build of build/$preset; this takes a few minutes"
  fi
  (cd "$KORVANE_ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset") || status=$?
  exec {lock}<&-
  if [ "$status" -ne 0 ]; then
    echo "korvane: the build of build/$preset failed; the errors are above" >&2
  fi
  return "$status"
}
