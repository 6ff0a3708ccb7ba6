#!/usr/bin/env bash
# The USB serial adapters scripts/run mentions, from fake /dev/serial/by-id folders of symbolic links (the
# links lead to named pipes: anything that opened one would hang, and the time limit would fail the case), and
# the chips it says have no device node, from fake USB device folders.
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

# The chips without a device node, from fake /sys/bus/usb/devices folders: each device a folder with its ids
# and interface folders, listed through symbolic links as the system does.
# check_hints NAME "DEVICE=VENDOR:PRODUCT:ENTRY,ENTRY ..." "EXPECTED FAMILY,FAMILY" (entries of interface 1.0;
# "-": no interface folder; empty expectation: no hint)
check_hints() {
  local name="$1" devices="$2" wanted="$3"
  local dir="$work/sys-$name" entry device ids vendor product entries listed e
  mkdir -p "$dir/usb" "$dir/devices"
  for entry in $devices; do
    device="${entry%%=*}"
    ids="${entry#*=}"
    vendor="${ids%%:*}"
    product="${ids#*:}"
    product="${product%%:*}"
    entries="${ids##*:}"
    mkdir "$dir/devices/$device"
    echo "$vendor" >"$dir/devices/$device/idVendor"
    echo "$product" >"$dir/devices/$device/idProduct"
    ln -s "../devices/$device" "$dir/usb/$device"
    if [ "$entries" != - ]; then
      mkdir "$dir/devices/$device/$device:1.0"
      ln -s "../devices/$device/$device:1.0" "$dir/usb/$device:1.0"
      for e in ${entries//,/ }; do
        mkdir "$dir/devices/$device/$device:1.0/$e"
      done
    fi
  done
  listed="$(KORVANE_USB_DEVICES_DIR="$dir/usb" usb_serial_no_device_hints |
    sed 's/^a \([^ ]*\) USB serial adapter is plugged in but has no device: .*/\1/' | paste -sd, -)"
  if [ "$listed" != "$wanted" ]; then
    echo "FAIL hints $name: listed '$listed', wanted '$wanted'" >&2
    failed=1
  fi
}

check_hints NoDevices "" ""
check_hints FtdiWithItsTty "1-1=0403:6001:driver,ttyUSB0" ""
check_hints Ch340WithoutATty "1-2=1a86:7523:driver" "CH340"
check_hints UnknownVendorWithoutATty "1-3=1234:5678:driver" ""
check_hints UpperCaseIds "1-4=10C4:EA60:driver" "CP210x"
check_hints TtyFolderCounts "1-5=067b:23a3:tty" ""
check_hints NoInterfaceFolder "1-6=067b:2303:-" "PL2303"
check_hints EachChipWithoutATty "1-1=0403:6015:ttyUSB0 2-1=1a86:5523:driver 3-1=10c4:ea70:- usb1=1d6b:0002:-" \
  "CH341,CP210x"

# The whole line, as scripts/run shows it after "korvane: ".
mkdir -p "$work/sys-text/usb/1-1"
echo 1a86 >"$work/sys-text/usb/1-1/idVendor"
echo 7523 >"$work/sys-text/usb/1-1/idProduct"
text="$(KORVANE_USB_DEVICES_DIR="$work/sys-text/usb" usb_serial_no_device_hints)"
wanted_text="a CH340 USB serial adapter is plugged in but has no device: another service may have claimed it (brltty \
does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*"
if [ "$text" != "$wanted_text" ]; then
  echo "FAIL HintText: '$text'" >&2
  failed=1
fi
if [ -n "$(KORVANE_USB_DEVICES_DIR="$work/none" usb_serial_no_device_hints)" ]; then
  echo "FAIL hints MissingFolder" >&2
  failed=1
fi

[ "$failed" -eq 0 ] && echo "usb-serial: every listing as expected"
exit "$failed"
