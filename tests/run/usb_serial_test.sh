#!/usr/bin/env bash
# The USB serial adapters scripts/run mentions, from fake /dev/serial/by-id folders of symbolic links. The
# links lead to named pipes: anything that opened one would hang, and the time limit would fail the case.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/usb-serial.sh"

work="$(mktemp -d /tmp/korvane-usb-serial.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/ttyUSB0" "$work/ttyUSB1" "$work/ttyACM0" "$work/ttyACM1" "$work/ttyS0" "$work/sda"

failed=0
# check NAME "LINK=DEVICE ..." "EXPECTED FIRST,SECOND,..." (link names; empty: none)
check() {
  local name="$1" links="$2" wanted="$3"
  local dir="$work/$name" entry listed
  mkdir "$dir"
  for entry in $links; do
    if [ "${entry#*=}" = file ]; then
      : >"$dir/${entry%%=*}"
    else
      ln -s "../${entry#*=}" "$dir/${entry%%=*}"
    fi
  done
  listed="$(KORVANE_SERIAL_BY_ID_DIR="$dir" timeout 10 bash -c \
    "source '$root/scripts/usb-serial.sh'; usb_serial_adapters" | sed "s|^$dir/||" | paste -sd, -)" || {
    echo "FAIL $name: the listing did not finish (was a device opened?)" >&2
    failed=1
    return
  }
  if [ "$listed" != "$wanted" ]; then
    echo "FAIL $name: listed '$listed', wanted '$wanted'" >&2
    failed=1
  fi
}

check NoFolderEntries "" ""
check OneAdapter "usb-FTDI_A-if00-port0=ttyUSB0" "usb-FTDI_A-if00-port0"
check TwoSortedByNameNotDevice "usb-Z-port0=ttyUSB0 usb-B-port0=ttyUSB1" "usb-B-port0,usb-Z-port0"
check AcmOnly "usb-Modem-if00=ttyACM0" "usb-Modem-if00"
check UsbBeforeAcm "usb-A-if00=ttyACM0 usb-Z-port0=ttyUSB0 usb-B-if00=ttyACM1 usb-Y-port0=ttyUSB1" \
  "usb-Y-port0,usb-Z-port0,usb-A-if00,usb-B-if00"
check OthersIgnored "usb-Disk=sda usb-Onboard=ttyS0 stray-file=file usb-C-port0=ttyUSB1" "usb-C-port0"

# A folder that does not exist, as on a machine that never saw a USB serial adapter.
listed="$(KORVANE_SERIAL_BY_ID_DIR="$work/none" usb_serial_adapters)"
if [ -n "$listed" ]; then
  echo "FAIL MissingFolder: listed '$listed'" >&2
  failed=1
fi

[ "$failed" -eq 0 ] && echo "usb-serial: every listing as expected"
exit "$failed"
