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
  local ports
  ports="$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/wine_ports.py"
  python3 "$ports" forget "$WINEPREFIX"
  # Start the server persistently and let Wine finish its first-run set-up now, with all of its output
  # discarded: otherwise its background processes keep the caller's output pipe open and ctest waits. The
  # session starts where none of the machine's serial devices can be seen, so Wine maps no COM port to one.
  wineserver -p >/dev/null 2>&1 </dev/null
  python3 "$ports" isolated -- wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  python3 "$ports" check "$WINEPREFIX"
}

# Stops this prefix's Wine server and every Wine process of it.
wine_teardown() {
  wineserver -k >/dev/null 2>&1 || true
}
