#!/usr/bin/env bash
# The Windows build against a real multimedia MIDI implementation: our MIDI
# library, devices and forwarder, cross-built with mingw-w64, run under wine
# inside a throwaway VM whose kernel sequencer carries their bytes to
# zelphgain-box, the emulated box, running natively beside them. Wine's MIDI
# reaches the sequencer there; on this machine it sees no port at all.
# From a clean clone it builds what it needs: the native box and dialogue
# check, the Windows dialogue check, the VM's kernel and a wine prefix.
# Prints one line per check and "N passed, N failed"; exits non-zero on any
# failure.
# Usage: scripts/windows-real.sh [NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."

native=${1:-build}
windows=${2:-${ZG_WINDOWS_BUILD:-build-mingw}}
jobs=${ZG_JOBS:-$(nproc)}

scripts/install-deps.sh test

echo "== native: zelphgain-box and the dialogue check on our layer and the ALSA driver"
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -G Ninja -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$native" -j "$jobs" --target zelphgain-box zelphgain-dialogue-check

echo "== Windows: the dialogue check on the forwarder (mingw-w64)"
if [ ! -f "$windows/CMakeCache.txt" ]; then
    cmake -G Ninja -S . -B "$windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZG_WITH_QT=OFF >/dev/null
fi
cmake --build "$windows" -j "$jobs" --target zelphgain-dialogue-check

# The prefix is made here, where wine starts in a second; in the VM each
# write to it lands in the guest's throwaway layer.
export WINEPREFIX="$PWD/$windows/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    (unset DISPLAY WAYLAND_DISPLAY; timeout 300 wineboot --init >/dev/null 2>&1)
    timeout 30 wineserver -k >/dev/null 2>&1 || true
fi

cache=$(scripts/vm/cache-dir.sh "$native")
scripts/vm/prepare-kernel.sh "$cache" >/dev/null

echo "== in the VM: zelphgain-box natively, the Windows check under wine"
status=0
scripts/vm/boot.sh --cache "$cache" --memory 1024 --timeout 1500 \
    --env "WINEPREFIX=$WINEPREFIX" --env WINEDEBUG=-all \
    --env "WINEDLLOVERRIDES=$WINEDLLOVERRIDES" --env DISPLAY= -- \
    bash scripts/windows-real-guest.sh "$PWD/$native/bin" \
    "$PWD/$windows/bin/zelphgain-dialogue-check.exe" || status=$?
case $status in
0) ;;
124) echo "windows-real: the VM ran out of time" >&2 ;;
125) echo "windows-real: the VM or its harness failed" >&2 ;;
*) echo "windows-real: checks failed (exit $status)" >&2 ;;
esac
exit "$status"
