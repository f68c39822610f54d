#!/usr/bin/env bash
# The test command's kernel stage: prepares Debian's kernel (cached), boots it
# once in a throwaway VM with an emulated MIDI UART whose host side echoes
# every byte, and runs kernel-tests.sh there against the given build.
# Exits with the tests' status; a VM or harness failure is a failure too.
# Usage: stage.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: stage.sh BUILD_DIR}" && pwd)
started=$(date +%s%N)
seconds_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }'; }

cache=$("$here/cache-dir.sh" "$build")
version=$("$here/prepare-kernel.sh" "$cache")
echo "kernel $version ready in $(seconds_since "$started")s (cache $cache)"

fifos=$(mktemp -d /tmp/zg-uart.XXXXXX)
echo_pid=
finish() {
    [ -z "$echo_pid" ] || kill "$echo_pid" 2>/dev/null || true
    rm -rf "$fifos"
}
trap finish EXIT
mkfifo "$fifos/midi.in" "$fifos/midi.out"
# The UART's far end: every byte the guest sends comes back. It ends with qemu.
cat "$fifos/midi.out" >"$fifos/midi.in" &
echo_pid=$!

status=0
"$here/boot.sh" --cache "$cache" --modules "" --uart "$fifos/midi" --timeout 1800 \
    --env ZG_VM_UART=echo -- bash "$here/kernel-tests.sh" "$build" || status=$?
case $status in
0) ;;
124) echo "kernel stage: the VM ran out of time" >&2 ;;
125) echo "kernel stage: the VM or its harness failed" >&2 ;;
*) echo "kernel stage: tests failed (exit $status)" >&2 ;;
esac
echo "kernel stage took $(seconds_since "$started")s"
exit "$status"
