#!/usr/bin/env bash
# Runs inside the test VM (scripts/windows-real.sh boots it): zelphgain-box
# natively as the box on the kernel sequencer, the Windows build of the
# dialogue check under wine, whose multimedia MIDI reaches the sequencer.
# Usage: windows-real-guest.sh NATIVE_BIN_DIR WINDOWS_EXE
# Prints one line per check and "N passed, N failed"; exits 1 on any failure.
set -u
bin=$1
exe=$2
passed=0
failed=0
log=$(mktemp -d)
box_pid=

ok() { echo "ok   $*"; passed=$((passed + 1)); }
bad() { echo "FAIL $*"; failed=$((failed + 1)); }

start_box() { # log name, box options...
    local name=$1
    shift
    "$bin/zelphgain-box" "$@" >"$log/$name.box" 2>&1 &
    box_pid=$!
    for _ in $(seq 100); do
        grep -q "TCAT Dice EVM Platform" /proc/asound/seq/clients 2>/dev/null && return 0
        sleep 0.1
    done
    bad "zelphgain-box $* registered no sequencer client"
    return 1
}

stop_box() {
    [ -n "$box_pid" ] || return 0
    kill "$box_pid" 2>/dev/null
    wait "$box_pid" 2>/dev/null
    box_pid=
}

# Adds a check program's own count to ours and shows its lines.
count_check() { # name, its output file, its exit status
    local name=$1 out=$2 rc=$3
    # Windows programs end their lines with CR LF.
    sed -i 's/\r$//' "$out"
    sed "s/^/  [$name] /" "$out"
    local line
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -1)
    if [ -z "$line" ]; then
        bad "$name ended without its count (exit $rc)"
        return
    fi
    passed=$((passed + ${line%% passed*}))
    local f=${line#*, }
    failed=$((failed + ${f%% failed}))
    [ "$rc" -eq 0 ] || [ "${f%% failed}" -ne 0 ] || bad "$name exited $rc after passing its checks"
}

# Each wine start costs half a minute here, so every wine run is bounded.
run_wine() { # name, check options...
    local name=$1
    shift
    local rc=0
    timeout -s KILL 300 wine /dev/shm/check.exe "$@" >"$log/$name.out" 2>"$log/$name.err" || rc=$?
    count_check "$name" "$log/$name.out" "$rc"
    if [ "$rc" -ne 0 ]; then
        grep -v '^ALSA lib' "$log/$name.err" | tail -n 20
    fi
}

median() { # check output file: the median round trip in microseconds
    sed -n 's/.*round trip.*: median \([0-9]*\) us.*/\1/p' "$1" | tail -1
}

# A large program run straight from the 9p mount can fault on execute.
cp "$exe" /dev/shm/check.exe

echo "== the box on the kernel sequencer; our Linux build, then the Windows build under wine"
if start_box plain; then
    rc=0
    "$bin/zelphgain-dialogue-check" --round-trips 1000 >"$log/linux.out" 2>&1 || rc=$?
    count_check linux "$log/linux.out" "$rc"
    run_wine windows --round-trips 1000
    if grep -q "gain table 32 × 219 (12.0 dB)" "$log/plain.box"; then
        ok "the emulated array reports 32 × 219 (12.0 dB)"
    else
        bad "the emulated array did not report 32 × 219; it printed:"
        cat "$log/plain.box"
    fi
    linux_us=$(median "$log/linux.out")
    windows_us=$(median "$log/windows.out")
    if [ -n "$linux_us" ] && [ -n "$windows_us" ] && [ "$linux_us" -gt 0 ]; then
        echo "     round trip median: wine's multimedia MIDI $windows_us us, our layer on ALSA" \
            "$linux_us us, ratio $(awk -v w="$windows_us" -v l="$linux_us" 'BEGIN{printf "%.2f", w/l}')"
    fi
    stop_box
fi

echo "== a box that floods the line with foreign SysEx, short messages and garbage"
if start_box noisy --noisy-line; then
    run_wine windows-noisy --noisy-box --round-trips 200
    stop_box
fi

echo "== a box that goes away mid-run"
if start_box leaving; then
    timeout -s KILL 300 wine /dev/shm/check.exe --box-goes-away --round-trips 100000 \
        --timeout-ms 3000 >"$log/leaving.out" 2>"$log/leaving.err" &
    check_pid=$!
    # Taken away once the round trips are under way.
    for _ in $(seq 600); do
        grep -q "gain table" "$log/leaving.out" 2>/dev/null && break
        sleep 0.2
    done
    sleep 2
    stop_box
    rc=0
    wait "$check_pid" || rc=$?
    count_check windows-leaving "$log/leaving.out" "$rc"
fi

rm -rf "$log"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
