# Sourced by the scripts that run Windows programs under Wine: a private Wine set-up below the Windows build
# folder, so nothing outside the project is touched and every run starts from the same state.
# shellcheck shell=bash

# Prepares the environment for Wine in the folder $1 (build/windows/wine) and starts its server.
wine_setup() {
  local wine_dir="$1"
  export WINEPREFIX="$wine_dir/prefix"
  export HOME="$wine_dir/home"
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
