#!/usr/bin/env bash
# Soak of zelphgain-box on the ALSA sequencer: starts it, gives it a long run
# of gain changes from the control thread (box_soak) and samples its resident
# memory beside the soak's own figures. Needs the kernel sequencer, so it runs
# in the test command's VM:
#   scripts/vm/boot.sh --cache /var/cache/zelphgain-vm --timeout 3000 -- \
#       bench/soak/box_soak.sh build [changes] [warm-up]
set -uo pipefail
build=${1:?usage: box_soak.sh BUILD_DIR [changes] [warm-up]}
changes=${2:-100000}
warm_up=${3:-1000}

"$build/bin/zelphgain-box" >/dev/null &
box=$!
# Its port is there once aconnect lists it.
for _ in $(seq 100); do
    aconnect -l 2>/dev/null | grep -q "TCAT Dice EVM Platform" && break
    sleep 0.1
done
"$build/bin/box_soak" "$changes" "$warm_up" "$box"
status=$?
kill "$box"
wait "$box"
exit $status
