#!/usr/bin/env bash
# Builds the programs and starts zelphgain. Off Windows no MIDI driver here
# reaches a real box, so this starts the demo: the same window talking to an
# emulated box and array. Arguments go to the demo (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."

help=false
for arg in "$@"; do
    case "$arg" in
    -h | --help) help=true ;;
    esac
done
if $help; then
    cat <<'TEXT'
usage: scripts/run.sh [demo options] [Qt options]
Installs what building and running need, builds zelphgain and starts it on
an emulated DARU and zelph array (zelphgain-demo). Without a display the
window runs on a virtual X server (Xvfb). The demo's options:

TEXT
fi

scripts/install-deps.sh run
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZG_BUILD_TESTS=OFF >/dev/null
if $help; then
    # Built quietly: only the options are wanted. No X server is started.
    cmake --build build -j "$(nproc)" --target zelphgain zelphgain-demo >/dev/null
    exec build/bin/zelphgain-demo --help
fi
cmake --build build -j "$(nproc)" --target zelphgain zelphgain-demo

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat <<'TEXT'
No display found: the window runs on a virtual X server (Xvfb), where nobody
sees it. What the emulated array receives is printed here, one line each
("gain table 32 × 219 (12.0 dB)"). Stop it with Ctrl+C.
TEXT
    exec xvfb-run -a build/bin/zelphgain-demo "$@"
fi
exec build/bin/zelphgain-demo "$@"
