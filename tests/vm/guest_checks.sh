#!/bin/sh
# Inside the virtual machine, as root in the host's / (guest_init.sh mounts it): shows what the guest's
# kernel and udev made of the two ports, then runs the command settings.sh gives (the checks, or the
# benchmark, as an ordinary user in the dialout group) and leaves its exit status in the exchange folder.
stage="$1"
. "$stage/settings.sh"

echo "korvane-vm: guest kernel $(uname -r), $(id -un) in $(pwd)"
ls -l /dev/ttyUSB0 /dev/ttyS1 /dev/serial/by-id/
"$@"
status=$?
echo "$status" >"$stage/exchange/status.partial"
mv "$stage/exchange/status.partial" "$stage/exchange/status"
exit "$status"
