"""The small virtual machine's kernel and first file system, made once from Debian's own packages.

Debian's kernel package and udev are only fetched (apt-get download) and unpacked into the cache folder;
nothing is installed and nothing goes into the machine's /boot. From them:

- vmlinux: the uncompressed kernel, taken out of the xz-compressed bzImage, which QEMU starts directly.
- initramfs.cpio: busybox, the kernel modules the guest needs (USB host controller, USB serial and its FTDI
  driver, 9p over virtio) with those they depend on, udev's daemon and its rules for the
  /dev/serial/by-id links and the dialout group, and guest_init.sh as /init.

Everything else the guest runs comes from the host's own / over 9p, so nothing of the project is copied.
"""

import hashlib
import lzma
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The modules the guest loads; their dependencies are added from the kernel's own modules.dep.
WANTED_MODULES = ("xhci_pci", "ftdi_sio", "virtio_pci", "9pnet_virtio", "9p")
# Where in the kernel package they and their dependencies live: only these folders are unpacked.
MODULE_FOLDERS = ("drivers/usb", "drivers/virtio", "fs/9p", "fs/netfs", "fs/fscache", "net/9p")
# udev's rules: tty devices in the dialout group, and the /dev/serial/by-id and by-path links.
UDEV_RULES = ("50-udev-default.rules", "60-serial.rules")
# What of busybox the guest's /init and a look around need.
BUSYBOX_APPLETS = ("sh", "mount", "umount", "mkdir", "insmod", "chroot", "cat", "ls", "ln", "sleep",
                   "poweroff", "echo", "chmod", "test", "[", "uname", "readlink", "sync")
# Changes whenever the way the image is made changes, so an old cache is made again.
IMAGE_FORMAT = "4"


class PreparationFailed(Exception):
    pass


def _run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise PreparationFailed(f"{' '.join(map(str, command))} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def _kernel_package_listed():
    listing = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True)
    for line in listing.stdout.splitlines():
        found = re.match(r"\s*Depends:\s*(linux-image-\S+)", line)
        if found:
            return found.group(1)
    return None


def _update_package_lists():
    command = ["apt-get", "update", "-qq"]
    if os.geteuid() != 0:
        command = ["sudo", "-n", *command]
    subprocess.run(command, capture_output=True)


def kernel_package():
    """The package linux-image-amd64 stands for now, e.g. linux-image-6.1.0-58-amd64. The package lists are
    brought up to date once when they do not know it."""
    package = _kernel_package_listed()
    if package is None:
        _update_package_lists()
        package = _kernel_package_listed()
    if package is None:
        raise PreparationFailed("apt-cache names no kernel for linux-image-amd64, even after apt-get update")
    return package


def _package_version(package):
    for line in _run(["apt-cache", "show", "--no-all-versions", package]).splitlines():
        if line.startswith("Version:"):
            return line.split(":", 1)[1].strip()
    raise PreparationFailed(f"apt-cache shows no version of {package}")


def _download(packages, folder):
    """The .deb files of `packages`, fetched into `folder` unless already there; never installed."""
    folder.mkdir(parents=True, exist_ok=True)
    wanted = {}
    for package in packages:
        version = _package_version(package).replace(":", "%3a")
        wanted[package] = folder / f"{package}_{version}_amd64.deb"
    missing = [package for package, deb in wanted.items() if not deb.exists()]
    if missing:
        # As root apt fetches as its own user, which cannot write here: the download stays with root.
        command = ["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", *missing]
        result = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        if result.returncode != 0:
            _update_package_lists()
            _run(command, cwd=folder)
    for package, deb in wanted.items():
        if not deb.exists():
            raise PreparationFailed(f"apt-get download left no {deb.name}")
    return wanted


def _unpack(deb, target, members):
    target.mkdir(parents=True, exist_ok=True)
    tar_stream = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", str(deb)], stdout=subprocess.PIPE)
    result = subprocess.run(["tar", "-x", "-C", str(target), "--wildcards", *members], stdin=tar_stream.stdout,
                            capture_output=True, text=True)
    tar_stream.stdout.close()
    if tar_stream.wait() != 0 or result.returncode != 0:
        raise PreparationFailed(f"unpacking {deb.name} failed: {result.stderr}")


def extract_vmlinux(bzimage, vmlinux):
    """The ELF kernel inside an xz-compressed bzImage."""
    data = bzimage.read_bytes()
    start = data.find(b"\xfd7zXZ\x00")
    if start < 0:
        raise PreparationFailed(f"{bzimage} holds no xz-compressed kernel")
    decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
    kernel = decompressor.decompress(data[start:])
    if not kernel.startswith(b"\x7fELF"):
        raise PreparationFailed(f"what {bzimage} holds is no ELF kernel")
    vmlinux.write_bytes(kernel)


def _module_closure(modules_dir):
    """The wanted modules and all they depend on, each after what it needs, as paths below modules_dir."""
    depends = {}
    for line in (modules_dir / "modules.dep").read_text().splitlines():
        module, _, needs = line.partition(":")
        depends[module] = needs.split()
    by_name = {Path(path).name.removesuffix(".ko").replace("-", "_"): path for path in depends}
    order = []

    def visit(path):
        for needed in depends[path]:
            visit(needed)
        if path not in order:
            order.append(path)

    for name in WANTED_MODULES:
        if name not in by_name:
            raise PreparationFailed(f"the kernel package has no module {name}")
        visit(by_name[name])
    return order


def _copy_libraries(program, root):
    """The libraries `program` loads, as ldd finds them on the host, into root at the same paths."""
    for line in _run(["ldd", str(program)]).splitlines():
        found = re.search(r"(/\S+) \(0x", line)
        if not found:
            if "not found" in line:
                raise PreparationFailed(f"{program} needs a library that is missing: {line.strip()}")
            continue
        library = Path(found.group(1))
        copy = root / library.relative_to("/")
        copy.parent.mkdir(parents=True, exist_ok=True)
        # The dynamic loader's name is an absolute link on the host: the file itself is copied.
        shutil.copyfile(library.resolve(), copy)
        copy.chmod(0o755)


def _make_tree(tree, unpacked, version):
    for folder in ("bin", "dev", "proc", "sys", "run", "host", "etc", "lib/systemd", "lib/udev/rules.d"):
        (tree / folder).mkdir(parents=True, exist_ok=True)

    busybox = Path("/bin/busybox")
    if not busybox.exists():
        raise PreparationFailed("no /bin/busybox (install busybox-static)")
    shutil.copy2(busybox, tree / "bin/busybox")
    for applet in BUSYBOX_APPLETS:
        (tree / "bin" / applet).symlink_to("busybox")

    modules_dir = unpacked / "lib/modules" / version
    order = _module_closure(modules_dir)
    target_dir = tree / "lib/modules" / version
    for path in order:
        (target_dir / path).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(modules_dir / path, target_dir / path)
    (tree / "etc/modules.load").write_text("".join(f"/lib/modules/{version}/{path}\n" for path in order))

    # udevadm is also the daemon when started by the daemon's name.
    udevadm = unpacked / "bin/udevadm"
    shutil.copy2(udevadm, tree / "bin/udevadm")
    _copy_libraries(tree / "bin/udevadm", tree)
    (tree / "lib/systemd/systemd-udevd").symlink_to("../../bin/udevadm")
    for rules in UDEV_RULES:
        shutil.copy2(unpacked / "lib/udev/rules.d" / rules, tree / "lib/udev/rules.d" / rules)
    # Group names in the rules (dialout, tty, ...) resolve as on the host, whose / the checks run in.
    for name in ("passwd", "group"):
        shutil.copy2(Path("/etc") / name, tree / "etc" / name)

    init = tree / "init"
    shutil.copy2(HERE / "guest_init.sh", init)
    init.chmod(0o755)


def _write_cpio(tree, archive):
    files = subprocess.run(["find", ".", "-mindepth", "1"], cwd=tree, capture_output=True, text=True,
                           check=True).stdout
    listing = "\n".join(sorted(files.splitlines())) + "\n"
    with open(archive, "wb") as out:
        result = subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=tree, input=listing.encode(),
                                stdout=out, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise PreparationFailed(f"cpio failed: {result.stderr.decode()}")


def _fingerprint():
    """Changes whenever the way the guest is made changes."""
    digest = hashlib.sha256()
    for piece in (IMAGE_FORMAT, (HERE / "guest_init.sh").read_text(), Path(__file__).read_text()):
        digest.update(piece.encode())
    return digest.hexdigest()


def prepare(cache):
    """Makes the guest in `cache` unless it is already there; returns (vmlinux, initramfs, kernel version).
    A guest made the same way is kept: the package lists are only asked when it is made."""
    cache = Path(cache)
    vmlinux = cache / "vmlinux"
    initramfs = cache / "initramfs.cpio"
    stamp = cache / "guest.ready"
    if stamp.exists() and vmlinux.exists() and initramfs.exists():
        fingerprint, _, version = stamp.read_text().partition("\n")
        if fingerprint == _fingerprint() and version:
            return vmlinux, initramfs, version

    stamp.unlink(missing_ok=True)
    package = kernel_package()
    version = package.removeprefix("linux-image-")
    debs = _download([package, "udev"], cache / "debs")
    with tempfile.TemporaryDirectory(dir=cache) as work:
        work = Path(work)
        unpacked = work / "unpacked"
        members = [f"./boot/vmlinuz-{version}", f"./lib/modules/{version}/modules.*"]
        members += [f"./lib/modules/{version}/kernel/{folder}/*" for folder in MODULE_FOLDERS]
        _unpack(debs[package], unpacked, members)
        _unpack(debs["udev"], unpacked, ["./bin/udevadm", "./lib/udev/rules.d/*"])
        _run(["depmod", "-b", str(unpacked), version])
        extract_vmlinux(unpacked / f"boot/vmlinuz-{version}", work / "vmlinux")
        tree = work / "tree"
        _make_tree(tree, unpacked, version)
        _write_cpio(tree, work / "initramfs.cpio")
        os.replace(work / "vmlinux", vmlinux)
        os.replace(work / "initramfs.cpio", initramfs)
    stamp.write_text(f"{_fingerprint()}\n{version}")
    return vmlinux, initramfs, version
