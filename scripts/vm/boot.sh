#!/usr/bin/env bash
# Runs one command in a throwaway VM: Debian's own kernel (prepared by
# prepare-kernel.sh) under qemu, on the host's root filesystem read-only over
# virtio-9p with a tmpfs on top, no network, stdin /dev/null, as root, in the
# current directory. The command's output (standard output and error merged,
# in order) comes back on standard output; its exit status is ours.
# 124: the VM ran out of time; 125: the VM or this harness failed.
#
# Usage: boot.sh [options] -- COMMAND [ARGS...]
#   --cache DIR      the cache prepare-kernel.sh filled (required)
#   --modules LIST   modules loaded before the command (space-separated;
#                    default "snd-seq snd-seq-dummy snd-virmidi"; "" loads none)
#   --uart BASE      a 16550 UART on COM2 (0x2f8, irq 3) whose bytes go to the
#                    FIFO BASE.out and come from BASE.in (the caller makes them)
#   --timeout SEC    the whole VM's limit (default 600)
#   --memory MIB     the guest's memory (default 512)
#   --env NAME=VALUE set in the command's environment (repeatable)
# Prints "vm: boot to command Xs, command Ys, wall Zs" on standard error.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache= modules="snd-seq snd-seq-dummy snd-virmidi" uart= timeout_s=600 memory=512 envs=()
while [ $# -gt 0 ]; do
    case $1 in
    --cache) cache=$2; shift 2 ;;
    --modules) modules=$2; shift 2 ;;
    --uart) uart=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --env) envs+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "boot.sh: unknown option $1" >&2; exit 125 ;;
    esac
done
[ $# -ge 1 ] && [ -n "$cache" ] || { echo "usage: boot.sh --cache DIR [options] -- COMMAND [ARGS...]" >&2; exit 125; }
version=$("$here/prepare-kernel.sh" "$cache") || { echo "boot.sh: no kernel in $cache" >&2; exit 125; }
root=$(cd "$cache" && pwd)/$version
started_ns=$(date +%s%N)

# The run directory is read by the guest through the host's root.
run=$(mktemp -d /tmp/zg-vm.XXXXXX) || exit 125
qemu_pid= relay_pid=
cleanup() {
    [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null
    [ -z "$relay_pid" ] || kill "$relay_pid" 2>/dev/null
    [ -n "${ZG_VM_KEEP:-}" ] || rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

{
    printf 'cd %q || exit 125\n' "$PWD"
    for e in "${envs[@]}"; do printf 'export %q\n' "$e"; done
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$run/command"
echo "$modules" >"$run/modules"
echo "$root/lib/modules" >"$run/modules-dir"
install -m 0755 "$here/guest-init.sh" "$run/init"

uart_args=()
if [ -n "$uart" ]; then
    [ -p "$uart.in" ] && [ -p "$uart.out" ] ||
        { echo "boot.sh: --uart $uart needs the FIFOs $uart.in and $uart.out" >&2; exit 125; }
    # The second serial port is COM2; the first is the kernel's console.
    uart_args=(-chardev "pipe,id=midi,path=$uart" -serial chardev:midi)
fi

# Hardware virtualisation runs Debian's kernel only through kvm_intel or
# kvm_amd; a /dev/kvm of a nested software hypervisor hangs it, so anything
# else is emulated.
if [ -w /dev/kvm ] && { [ -d /sys/module/kvm_intel ] || [ -d /sys/module/kvm_amd ]; }; then
    accel=(-accel kvm -cpu host)
else
    # Without SMAP: qemu's emulation of it faults on the return to user mode
    # that wine's system calls take, and the guest kernel kills wine.
    accel=(-accel tcg,thread=multi -cpu max,-smap)
fi

# The guest's output reaches our standard output through a FIFO and cat, so it
# lands where our own output goes, in order, whatever that is.
mkfifo "$run/output"
cat "$run/output" &
relay_pid=$!

# mitigations=off and cryptomgr.notests: half a second less boot under emulation.
append="console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init mitigations=off cryptomgr.notests zg_run=$run"
timeout -k 5 "$timeout_s" qemu-system-x86_64 -nodefaults -no-user-config -display none -vga none \
    -no-reboot -M pc "${accel[@]}" -m "$memory" -smp 2 \
    -kernel "$root/boot/vmlinux" -initrd "$root/initrd.cpio.gz" -append "$append" \
    -chardev "file,id=console,path=$run/console.log" -serial chardev:console \
    "${uart_args[@]}" \
    -fsdev "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap" \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -device virtio-serial-pci,max_ports=3 \
    -chardev "file,id=output,path=$run/output" -device virtserialport,chardev=output,name=output \
    -chardev "file,id=status,path=$run/status" -device virtserialport,chardev=status,name=status \
    </dev/null 2>"$run/qemu.log" &
qemu_pid=$!
wait "$qemu_pid"
qemu_rc=$?
qemu_pid=
# A qemu that failed before opening the FIFO leaves cat waiting in open():
# opening it here for reading and writing never blocks, and closing it ends cat.
exec 7<>"$run/output"
exec 7>&-
wait "$relay_pid"
relay_pid=
wall=$((($(date +%s%N) - started_ns) / 1000000))

if [ "$qemu_rc" = 124 ] || [ "$qemu_rc" = 137 ]; then
    echo "boot.sh: the VM did not finish within ${timeout_s}s" >&2
    exit 124
fi
result= started= ended=
read -r result started ended <"$run/status" 2>/dev/null || true
rc=${result#rc=}
case $rc in
'' | *[!0-9]*)
    echo "boot.sh: the VM reported no exit status (qemu exit $qemu_rc)" >&2
    tail -n 30 "$run/qemu.log" "$run/console.log" >&2
    exit 125
    ;;
esac
awk -v s="${started#started=}" -v e="${ended#ended=}" -v w="$wall" 'BEGIN {
    printf "vm: boot to command %.2fs, command %.2fs, wall %.2fs\n", s, e - s, w / 1000 }' >&2
exit "$rc"
