#!/bin/sh
# The first program of the small virtual machine (busybox's shell, as /init of the initramfs). Loads the
# modules, lets udev make the device nodes with their groups and the /dev/serial/by-id links, mounts the
# host's / (read-only) and the run's stage folder (writable) over 9p, and runs the stage's guest_checks.sh
# as root in the host's /, with this machine's /dev, /proc, /sys and /run. Then it powers the machine off.
export PATH=/bin

say() {
  echo "korvane-vm: $*"
}

stop() {
  sync
  poweroff -f
}

fail() {
  say "guest set-up failed: $*"
  stop
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o mode=755 tmpfs /run

for module in $(cat /etc/modules.load); do
  insmod "$module" || fail "insmod $module"
done

/lib/systemd/systemd-udevd --daemon || fail "udevd did not start"
udevadm trigger --action=add --type=subsystems
udevadm trigger --action=add --type=devices
udevadm settle --timeout=60 || fail "udev did not settle"

stage=""
for word in $(cat /proc/cmdline); do
  case "$word" in
    korvane.stage=*) stage="${word#*=}" ;;
  esac
done
[ -n "$stage" ] || fail "no korvane.stage= on the kernel command line"

options=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o "$options,ro,cache=loose" hostroot /host || fail "mounting the host's / over 9p"
mount -t tmpfs -o mode=1777 tmpfs /host/tmp || fail "a /tmp for the checks"
mkdir -p "/host$stage"
mount -t 9p -o "$options,cache=none" stage "/host$stage" || fail "mounting the stage folder over 9p"
mount -o bind /dev /host/dev || fail "binding /dev"
mount -t proc proc /host/proc || fail "mounting /proc"
mount -t sysfs sysfs /host/sys || fail "mounting /sys"
mkdir -p -m 1777 /run/lock
mount -o bind /run /host/run || fail "binding /run"

chroot /host /bin/sh "$stage/guest_checks.sh" "$stage"
say "the guest's program ended with status $?"
stop
