#!/usr/bin/env bash
# zelphgain-cli against zelphgain-box through the kernel's sequencer: one row
# per case, the box's options, the command, the exit status and what must be
# on standard output (a grep pattern). Needs /dev/snd/seq.
# Usage: cli_on_sequencer.sh ZELPHGAIN_CLI ZELPHGAIN_BOX
set -uo pipefail
cli=${1:?usage: cli_on_sequencer.sh ZELPHGAIN_CLI ZELPHGAIN_BOX}
box=${2:?usage: cli_on_sequencer.sh ZELPHGAIN_CLI ZELPHGAIN_BOX}

work=$(mktemp -d)
box_pid=
stop_box() {
    if [ -n "$box_pid" ]; then
        kill -TERM "$box_pid" 2>/dev/null
        wait "$box_pid"
        local status=$?
        box_pid=
        return "$status"
    fi
}
trap 'stop_box; rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

box_listed() { grep -q '"TCAT Dice EVM Platform"' /proc/asound/seq/clients; }

start_box() { # box options...
    "$box" "$@" >"$work/array" 2>"$work/box.err" &
    box_pid=$!
    for _ in $(seq 100); do
        box_listed && return 0
        sleep 0.1
    done
    fail "zelphgain-box $* did not appear on the sequencer: $(cat "$work/box.err")"
    return 1
}

# name | box options ("-" for no box) | command | exit status | stdout pattern | array pattern
cases=(
    "status|         |status|0|^calibration: loaded$|"
    "gain flat|      |gain 12 --flat|0||gain table 32 × 219 \\(12\\.0 dB\\)"
    "gain calibrated||gain 6|0||gain table .* \\(6\\.0 to 6\\.5 dB\\)"
    "mute|           |mute|0||gain table 32 × 0 "
    "calibration|    |calibration --json|0|^\\{\"capsule_offsets_db\": \\[0\\.|"
    "other port name||--port 'TCAT Dice EVM Platform MIDI 1' status --json|0|\"calibration_loaded\": true|"
    "no array|       --no-array|status|5|^array: absent$|"
    "bad calibration|--bad-calibration version|calibration|6||"
    "silent box|     --silent-after 0|gain 3|4||"
    "no box|         -|status|3||"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name options command expected out_pattern array_pattern <<<"$row"
    options=$(xargs <<<"$options")
    echo "-- $name: zelphgain-box $options; zelphgain-cli $command"
    if [ "$options" != "-" ]; then
        # shellcheck disable=SC2086 # the options are words
        start_box $options || continue
    fi
    status=0
    eval "\"$cli\" $command" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = "$expected" ] ||
        fail "$name: exit status $status, not $expected: $(cat "$work/err")"
    if [ -n "$out_pattern" ] && ! grep -Eq "$out_pattern" "$work/out"; then
        fail "$name: no line matching $out_pattern in: $(cat "$work/out")"
    fi
    if [ "$options" = "-" ]; then
        grep -q 'ports found' "$work/err" || fail "$name: the ports found are not listed: $(cat "$work/err")"
        continue
    fi
    stop_box || fail "$name: zelphgain-box did not end well on SIGTERM"
    if [ -n "$array_pattern" ] && ! grep -Eq "$array_pattern" "$work/array"; then
        fail "$name: the array did not get $array_pattern: $(cat "$work/array")"
    fi
done

[ "$failures" = 0 ] && echo "all cases passed"
exit "$((failures > 0))"
