#!/usr/bin/env bash
# Runs in the VM (see stage.sh): every test that needs the real kernel
# sequencer, in one boot. First, with no sound module loaded, the tests
# labelled no_sequencer; then it loads the sequencer with its dummy and
# virmidi clients, and the 16550 MIDI UART when the VM has one, checks what
# the kernel lists, and runs the tests labelled kernel_sequencer.
# Prints "N passed, N failed" last; exits 0 only when nothing failed.
# Usage: kernel-tests.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: kernel-tests.sh BUILD_DIR}
passed=0 failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { # name, command...
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
client_listed() { grep -q "^Client  *[0-9]* : \"$1\"" /proc/asound/seq/clients; }

# ctest's own summary gives the counts: "N% tests passed, F tests failed out of T".
# A run that finds no test or prints no summary is a failure of its own.
run_ctest() { # what, ctest arguments...
    local what=$1 log summary total bad
    shift
    log=$(mktemp)
    ctest --test-dir "$build" --output-on-failure "$@" 2>&1 | tee "$log"
    # A label that matches nothing is a broken build or a renamed label.
    if grep -q '^No tests were found' "$log"; then
        fail "no $what tests are registered"
        rm -f "$log"
        return
    fi
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [ -z "$summary" ]; then
        fail "$what tests: ctest printed no summary"
        return
    fi
    total=${summary##* out of }
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

echo "== kernel $(uname -r), no sound module loaded"
check "no sequencer device before the modules are loaded" test ! -e /dev/snd/seq
run_ctest no_sequencer -L no_sequencer

echo "== the sequencer: snd-seq, snd-seq-dummy, snd-virmidi"
modprobe -a snd-seq snd-seq-dummy snd-virmidi
check "the sequencer device exists" test -c /dev/snd/seq
check "the dummy client is listed" client_listed "Midi Through"
check "the virmidi clients are listed" client_listed "Virtual Raw MIDI 0-0"

# COM2 is the emulated MIDI UART when stage.sh gave the VM one: taken from the
# serial driver and given to snd-serial-u16550, whose rawmidi port the kernel
# bridges into the sequencer as it does a FireWire box's (snd-seq-midi).
uart=
for d in /sys/bus/pnp/devices/*; do
    grep -qs '^io 0x2f8-0x2ff' "$d/resources" && uart=${d##*/}
done
if [ -n "$uart" ] && [ -n "${ZG_VM_UART:-}" ]; then
    echo "== the emulated MIDI UART on COM2"
    echo "$uart" >/sys/bus/pnp/drivers/serial/unbind
    modprobe snd-serial-u16550 port=0x2f8 irq=3 speed=38400 adaptor=4
    check "the UART's client is listed" client_listed "Serial MIDI (UART16550A)"
    card=$(sed -n 's/^ *\([0-9]*\) \[.*\]: Serial - .*/\1/p' /proc/asound/cards)
    if [ "$ZG_VM_UART" = echo ]; then
        # The host echoes every byte: what amidi sends comes back.
        got=$(amidi -p "hw:$card,0" -S 'F0 7D 01 02 03 F7' -d -t 1 2>/dev/null | tr -d ' \n')
        check "bytes through the UART come back from the host (got $got)" \
            test "$got" = F07D010203F7
    fi
fi

echo "== tests against the kernel sequencer"
run_ctest kernel_sequencer -L kernel_sequencer -LE no_sequencer

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
