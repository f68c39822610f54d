#!/usr/bin/env bash
# Builds the programs and starts zelphgain. Off Windows no MIDI driver reaches
# real hardware, so this starts the demo: the same window talking to the
# emulated box and array. Arguments go to the demo (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zelphgain zelphgain-demo

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display found: starting on a virtual X server (Xvfb)"
    exec xvfb-run -a build/bin/zelphgain-demo "$@"
fi
exec build/bin/zelphgain-demo "$@"
