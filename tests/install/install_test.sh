#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a user or a package gets: the three programs in bin/,
# korvane-cli naming this version, a desktop entry that the freedesktop.org validator accepts, icons, metainfo,
# a manual page for each program and the licence.
set -euo pipefail
build_dir="${1:?usage: install_test.sh BUILD_DIR VERSION}"
version="${2:?usage: install_test.sh BUILD_DIR VERSION}"
cmake_command="${CMAKE_COMMAND:-cmake}"

prefix="$(mktemp -d /tmp/korvane-install.XXXXXX)"
trap 'rm -rf "$prefix"' EXIT

"$cmake_command" --install "$build_dir" --prefix "$prefix" >/dev/null

failed=0
for program in korvane korvane-cli korvane-sim; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "FAIL: $program is not installed as an executable in bin/" >&2
    failed=1
  fi
done
# The installed korvane-cli runs from the prefix and names the version the build was configured with.
if [ -x "$prefix/bin/korvane-cli" ]; then
  shown="$("$prefix/bin/korvane-cli" --version 2>&1)" || shown="exit status $?: $shown"
  if [ "$shown" != "korvane-cli $version" ]; then
    echo "FAIL: bin/korvane-cli --version says '$shown', not 'korvane-cli $version'" >&2
    failed=1
  fi
fi
entry="$prefix/share/applications/korvane.desktop"
if [ ! -f "$entry" ]; then
  echo "FAIL: no desktop entry at share/applications/korvane.desktop" >&2
  failed=1
elif ! desktop-file-validate "$entry"; then
  echo "FAIL: desktop-file-validate rejects the installed desktop entry" >&2
  failed=1
fi
for size in 16 24 32 48 64 128 256; do
  if [ ! -f "$prefix/share/icons/hicolor/${size}x${size}/apps/korvane.png" ]; then
    echo "FAIL: no ${size}x${size} icon in the hicolor theme" >&2
    failed=1
  fi
done
if [ ! -f "$prefix/share/icons/hicolor/scalable/apps/korvane.svg" ]; then
  echo "FAIL: no scalable icon in the hicolor theme" >&2
  failed=1
fi
if [ -f "$entry" ] && ! grep -qx 'Icon=korvane' "$entry"; then
  echo "FAIL: the desktop entry names no icon" >&2
  failed=1
fi
metainfo="$prefix/share/metainfo/org.korvane.korvane.metainfo.xml"
if [ ! -f "$metainfo" ]; then
  echo "FAIL: no AppStream metainfo at share/metainfo/org.korvane.korvane.metainfo.xml" >&2
  failed=1
elif ! appstreamcli validate --no-net "$metainfo" >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >&2 || true
  echo "FAIL: appstreamcli rejects the installed metainfo" >&2
  failed=1
fi
for doc in share/doc/korvane/copyright share/doc/korvane/changelog.gz share/man/man1/korvane.1.gz \
  share/man/man1/korvane-cli.1.gz share/man/man1/korvane-sim.1.gz; do
  if [ ! -s "$prefix/$doc" ]; then
    echo "FAIL: no $doc" >&2
    failed=1
  fi
done
# Each manual page is gzip-compressed without a time stamp (bytes 4 to 7 of the header are 0), so the same
# sources give the same package, and names its program.
for program in korvane korvane-cli korvane-sim; do
  page="$prefix/share/man/man1/$program.1.gz"
  [ -s "$page" ] || continue
  if ! gzip -t "$page" 2>/dev/null; then
    echo "FAIL: share/man/man1/$program.1.gz is not gzip-compressed" >&2
    failed=1
  elif [ "$(od -An -tu4 -j4 -N4 "$page" | tr -d ' ')" != 0 ]; then
    echo "FAIL: share/man/man1/$program.1.gz carries a time stamp" >&2
    failed=1
  elif ! gzip -dc "$page" | grep -q "^\.TH ${program^^} 1 "; then
    echo "FAIL: share/man/man1/$program.1.gz is not the manual page of $program" >&2
    failed=1
  fi
done
# The copyright file carries the licence's terms word for word, whatever the line breaks.
licence_words() { tr -s ' \n.' ' ' | sed 's/^ *//; s/ *$//'; }
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
terms="$(sed -n '/^Permission is hereby granted/,$p' "$source_root/LICENSE" | licence_words)"
shipped="$(sed -n '/^ Permission is hereby granted/,$p' "$prefix/share/doc/korvane/copyright" 2>/dev/null | licence_words)"
if [ -z "$terms" ] || [ "$terms" != "$shipped" ]; then
  echo "FAIL: share/doc/korvane/copyright does not carry the terms of LICENSE" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "install: bin/korvane, bin/korvane-cli (korvane-cli $version), bin/korvane-sim, a valid" \
  "desktop entry, the icons, valid metainfo, the three manual pages, the changelog and the copyright file with" \
  "the licence"
exit "$failed"
