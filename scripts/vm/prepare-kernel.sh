#!/usr/bin/env bash
# Prepares what scripts/vm/boot.sh boots: Debian's own kernel (the package
# linux-image-amd64 points at), fetched with apt-get download and unpacked,
# never installed (installing it would pull udev and upgrade systemd); only
# the kernel image and the modules the VM needs are kept, with a busybox
# initramfs that mounts the host's root over virtio-9p.
# Usage: prepare-kernel.sh CACHE_DIR. Prints the kernel version on success.
# A second run with the same kernel does nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:?usage: prepare-kernel.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Several worktrees may share one cache: one preparation at a time.
exec 9>"$cache/.lock"
flock 9

# The modules the initramfs loads to reach the 9p root, then those the tests
# load (the sequencer, its dummy and virmidi clients, the 16550 MIDI UART and
# the sequencer's rawmidi bridge, which the kernel loads on its own).
boot_modules=(virtio_pci virtio_console 9pnet_virtio 9p overlay)
sound_modules=(snd-seq snd-seq-dummy snd-virmidi snd-serial-u16550 snd-seq-midi)

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}
package=$(kernel_package)
if [ -z "$package" ]; then
    apt-get update -qq
    package=$(kernel_package)
fi
[ -n "$package" ] || { echo "prepare-kernel: linux-image-amd64 names no kernel package" >&2; exit 1; }
version=${package#linux-image-}
root=$cache/$version
initrd=$root/initrd.cpio.gz

if [ ! -f "$root/.unpacked" ]; then
    echo "prepare-kernel: fetching $package" >&2
    rm -rf "$root"
    mkdir -p "$root/deb"
    # apt's sandbox user writes the download.
    chmod 777 "$root/deb"
    # Package lists older than the archive name a version it no longer has.
    (cd "$root/deb" && apt-get download -qq "$package") ||
        { apt-get update -qq && (cd "$root/deb" && apt-get download -qq "$package"); }
    modules=./lib/modules/$version
    dpkg-deb --fsys-tarfile "$root"/deb/*.deb | tar -x -C "$root" \
        "./boot/vmlinuz-$version" "$modules/modules.builtin" "$modules/modules.builtin.modinfo" \
        "$modules/modules.order" "$modules/kernel/sound" "$modules/kernel/fs" \
        "$modules/kernel/net/9p" "$modules/kernel/drivers/virtio" \
        "$modules/kernel/drivers/char/virtio_console.ko"
    rm -rf "$root/deb"

    # Keep only the modules needed and what they depend on.
    depmod -b "$root" "$version"
    keep=$root/keep.list
    for m in "${boot_modules[@]}" "${sound_modules[@]}"; do
        modprobe -d "$root" -S "$version" --show-depends "$m"
    done | awk '$1 == "insmod" { print $2 }' | sort -u >"$keep"
    find "$root/lib/modules/$version/kernel" -name '*.ko' | sort | comm -23 - "$keep" | xargs rm -f
    find "$root/lib/modules/$version/kernel" -type d -empty -delete
    depmod -b "$root" "$version"
    rm -f "$keep"

    # qemu boots the uncompressed ELF image through its PVH entry point, which
    # skips the real-mode set-up and the decompression in the guest (seconds
    # under software emulation). The image is the xz stream inside vmlinuz.
    compressed=$root/boot/vmlinuz-$version
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$compressed" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || { echo "prepare-kernel: no xz stream in $compressed" >&2; exit 1; }
    # The stream is followed by the rest of the bzImage, which xz reports as trailing garbage.
    tail -c +$((offset + 1)) "$compressed" | xz -dc >"$root/boot/vmlinux" 2>/dev/null || true
    [ "$(head -c 4 "$root/boot/vmlinux" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] ||
        { echo "prepare-kernel: $compressed holds no ELF image" >&2; exit 1; }
    rm -f "$compressed"
    rm -f "$initrd"
    touch "$root/.unpacked"
fi

if [ ! -f "$initrd" ] || [ "$here/initramfs-init" -nt "$initrd" ]; then
    work=$(mktemp -d "$cache/initrd.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work"/{bin,dev,proc,sys,lower,upper,newroot,modules}
    cp /bin/busybox "$work/bin/busybox"
    for m in "${boot_modules[@]}"; do
        modprobe -d "$root" -S "$version" --show-depends "$m"
    done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r ko; do
        cp "$ko" "$work/modules/"
        basename "$ko" >>"$work/modules/order"
    done
    install -m 0755 "$here/initramfs-init" "$work/init"
    (cd "$work" && find . -mindepth 1 | cpio -o -H newc --quiet) | gzip -1 >"$initrd.new"
    mv "$initrd.new" "$initrd"
fi
echo "$version"
