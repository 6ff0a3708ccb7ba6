#!/usr/bin/env bash
# scripts/run on a checkout whose code does not compile: it shows the build's progress and the compiler's
# error, and ends with one line saying the build failed, without starting anything. The checkout is a
# stand-in made here (the real scripts, a one-file project with a mistake), so the real build is not touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

work="$(mktemp -d /tmp/korvane-failed-build.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/app"
cp "$root/scripts/run" "$root/scripts/lib.sh" "$work/scripts/"
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(StandIn LANGUAGES CXX)
add_executable(korvane app/main.cpp)
CMAKE
cat >"$work/CMakePresets.json" <<'JSON'
{"version": 6, "configurePresets": [{"name": "default", "generator": "Ninja", "binaryDir": "${sourceDir}/build/default"}],
 "buildPresets": [{"name": "default", "configurePreset": "default"}]}
JSON
printf 'int main() { return undeclared_name; }\n' >"$work/app/main.cpp"

status=0
env DISPLAY=:none HOME="$work/home" XDG_STATE_HOME="$work/state" "$work/scripts/run" >"$work/out.txt" 2>&1 ||
  status=$?

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
[ "$status" -ne 0 ] || fail "scripts/run ended with status 0 after a failed build"
grep -q "Building CXX object" "$work/out.txt" || fail "no build progress shown"
grep -q "main.cpp.*error: .*undeclared_name" "$work/out.txt" || fail "the compiler's error is not shown"
last="$(tail -n 1 "$work/out.txt")"
[ "$last" = "korvane: the build of build/default failed; the errors are above" ] ||
  fail "the last line is '$last', not the one saying the build failed"
if grep -q "simulated adapter" "$work/out.txt"; then
  fail "something was started after the failed build"
fi
if [ "$failed" -ne 0 ]; then
  echo "--- what scripts/run printed" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
echo "failed build: progress, the compiler's error and one closing line; nothing started"
