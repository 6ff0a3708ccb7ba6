# Sourced by scripts/run: the USB serial adapters the system lists, found without opening any device.
# shellcheck shell=bash

# Prints the stable paths of the USB serial adapters plugged in, one a line, as the system lists them in
# /dev/serial/by-id: the links to ttyUSB devices first, then those to ttyACM devices, each group sorted by
# name. Only the links are read. KORVANE_SERIAL_BY_ID_DIR names another folder to look in (for the tests).
usb_serial_adapters() {
  local dir="${KORVANE_SERIAL_BY_ID_DIR:-/dev/serial/by-id}"
  local LC_ALL=C  # sorted by byte value, whatever the user's language
  local kind link device
  for kind in ttyUSB ttyACM; do
    for link in "$dir"/*; do
      [ -L "$link" ] || continue
      device="$(readlink "$link")"
      case "${device##*/}" in
        "$kind"[0-9]*) echo "$link" ;;
      esac
    done
  done
}
