# Sourced by the scripts that run Windows programs under Wine: a private Wine set-up below the Windows build
# folder, so nothing outside the project is touched and every run starts from the same state.
# shellcheck shell=bash

# Prepares the environment for Wine below $1 (the Windows build folder) and starts its server.
wine_setup() {
  local build_dir="$1"
  export WINEPREFIX="$build_dir/wine/prefix"
  export HOME="$build_dir/wine/home"
  export WINEDEBUG=-all
  # No desktop menu entries, no .NET or browser engine prompts.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  mkdir -p "$WINEPREFIX" "$HOME"
  # Start the server persistently and let Wine finish its first-run set-up now, with all of its output
  # discarded: otherwise its background processes keep the caller's output pipe open and ctest waits.
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

# Stops this prefix's Wine server and every Wine process of it.
wine_teardown() {
  wineserver -k >/dev/null 2>&1 || true
}
