#!/usr/bin/env bash
# The Windows build check: cross-compiles the MIDI library (devices included),
# our platform layer, the MSCP codec, the forwarder to the system's MIDI
# services and their tests for 64-bit Windows with Debian's mingw-w64,
# warnings as errors, then runs the tests under wine with no display. Wine
# shows no MIDI port here; the checks against its MIDI services say so.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZG_WINDOWS_BUILD:-build-mingw}
jobs=${ZG_JOBS:-2}

# Each runs under wine. The records, pool, parser and codec; the devices on
# our own layer (its callback thread on Windows threads); then the system's
# own MIDI services through the forwarder. Left out: midi_no_heap_test
# (replaces glibc's malloc) and midi_pool_exit_test (forks, POSIX only).
wine_tests=(
    midi_msg_test
    midi_msg_pool_test
    midi_msg_pool_threads_test
    midi_msg_parser_test
    midi_msg_parser_model_test
    midi_status_scan_test
    mscp_test
    box_port_match_test
    mm_layer_test
    win32_midi_dev_test
    win32_midi_ports_test
    win32_midi_alloc_test
    mm_forwarder_test
    win32_port_listing_test
)
libraries=(midi_core midi_win32 mscp box_port_match mm_layer mm_forwarder)

echo "== Windows cross build (mingw-w64)"
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZG_WITH_QT=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${libraries[@]}" "${wine_tests[@]}"

echo "== tests under wine"
# A private prefix, no display, no Mono or Gecko installers, no wine chatter.
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wineboot --init >/dev/null 2>&1
fi
# Ends the wine server we started, whatever happens below.
trap 'timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT

logs="$build/wine-logs"
mkdir -p "$logs"
failed=()
for t in "${wine_tests[@]}"; do
    # The system's audio drivers complain on stderr about the missing sound
    # card; it is shown only when the test fails.
    if timeout 120 wine "$build/bin/$t.exe" --gtest_brief=1 >"$logs/$t.out" 2>"$logs/$t.err"; then
        # What the test itself printed, then its count.
        grep -v -e '^\[' -e '^Running main()' "$logs/$t.out" || true
        echo "$t: passed ($(grep -o '[0-9]* tests\?\.' "$logs/$t.out" | tail -1 | tr -d .))"
    else
        rc=$?
        cat "$logs/$t.out" "$logs/$t.err"
        echo "$t: FAILED (exit $rc)"
        failed+=("$t")
    fi
done

if ((${#failed[@]})); then
    echo "failed under wine: ${failed[*]}"
    exit 1
fi
echo "all ${#wine_tests[@]} Windows test programs passed under wine"
