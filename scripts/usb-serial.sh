# Sourced by scripts/run: the USB serial adapters the system lists, and the USB serial chips plugged in without
# a device node, found without opening any device.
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

# The chip family of a USB device by its vendor and product ids (four hex digits, lower case); nothing for a
# device that is no known USB serial chip.
usb_serial_chip_family() {
  case "$1:$2" in
    0403:*) echo FTDI ;;
    1a86:7523 | 1a86:7522) echo CH340 ;;
    1a86:5523) echo CH341 ;;
    10c4:ea60 | 10c4:ea70 | 10c4:ea71 | 10c4:ea80) echo CP210x ;;
    067b:2303 | 067b:23a3 | 067b:23c3 | 067b:23d3) echo PL2303 ;;
  esac
}

# Prints one line for each USB serial chip plugged in that has no device node (no ttyUSB* or tty entry in any
# of its interface folders), as the system lists USB devices in /sys/bus/usb/devices: another service may have
# claimed it. Only the listing is read. KORVANE_USB_DEVICES_DIR names another folder to look in (for the tests).
usb_serial_no_device_hints() {
  local dir="${KORVANE_USB_DEVICES_DIR:-/sys/bus/usb/devices}"
  local LC_ALL=C
  local device name vendor product family entry has_tty
  for device in "$dir"/*; do
    name="${device##*/}"
    case "$name" in *:*) continue ;; esac  # an interface folder, listed beside the devices
    if [ ! -r "$device/idVendor" ] || [ ! -r "$device/idProduct" ]; then
      continue
    fi
    read -r vendor <"$device/idVendor" || true
    read -r product <"$device/idProduct" || true
    family="$(usb_serial_chip_family "${vendor,,}" "${product,,}")"
    [ -n "$family" ] || continue
    has_tty=no
    for entry in "$device/$name":*/tty "$device/$name":*/ttyUSB*; do
      if [ -e "$entry" ]; then
        has_tty=yes
        break
      fi
    done
    if [ "$has_tty" = no ]; then
      echo "a $family USB serial adapter is plugged in but has no device: another service may have claimed it" \
        "(brltty does this on some distributions); check with journalctl -k and ls /dev/ttyUSB*"
    fi
  done
}
