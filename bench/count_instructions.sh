#!/usr/bin/env bash
# Instructions per byte and per message of our parser and of libasound's
# encoder on each benchmark stream, counted by callgrind on
# parse_instruction_driver: the count of N passes less the count of none, so
# start-up and stream building drop out. Stable where times are not.
#   bench/count_instructions.sh <build-dir> [passes, default 20]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [passes]" >&2
    exit 2
fi
driver=$1/bin/parse_instruction_driver
passes=${2:-20}

instructions() { # stream, implementation, passes
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$driver" "$@" 2>&1 |
        awk '/Collected :/ { print $4 }'
}

printf "%-24s %-5s %10s %10s\n" stream impl instr/byte instr/msg
for stream in mscp running_status running_status_clocked; do
    declare -A per_message=()
    for impl in ours alsa; do
        none=$(instructions "$stream" "$impl" 0)
        some=$(instructions "$stream" "$impl" "$passes")
        # "<stream> <impl>: <bytes> bytes per pass, <messages> messages in <passes> passes"
        read -r bytes messages < <("$driver" "$stream" "$impl" "$passes" |
            sed -E 's/.*: ([0-9]+) bytes per pass, ([0-9]+) messages.*/\1 \2/')
        awk -v s="$stream" -v i="$impl" -v d=$((some - none)) -v b="$bytes" -v m="$messages" \
            -v p="$passes" 'BEGIN { printf "%-24s %-5s %10.2f %10.1f\n", s, i, d / (b * p), d / m }'
        per_message[$impl]=$(((some - none) / messages))
    done
    awk -v o="${per_message[ours]}" -v a="${per_message[alsa]}" -v s="$stream" \
        'BEGIN { printf "%-24s ours/alsa instructions: %.2f\n", s, o / a }'
done
