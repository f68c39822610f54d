#!/usr/bin/env bash
# Builds and runs every test: the plain build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, the tests that need the kernel's sequencer in a VM, a short
# run of each fuzzer, the Windows cross check, and the Windows build under
# wine's multimedia MIDI against the emulated box in a VM.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

configure() { # dir, extra cmake arguments...
    local dir=$1
    shift
    # The run command may have configured the same directory without tests.
    cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZG_BUILD_TESTS=ON "$@" \
        >/dev/null
}

echo "== plain build"
# The benchmarks are built, not run, so that they keep compiling.
configure build -DZG_WITH_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" -LE kernel_sequencer
scripts/check-package.sh build

echo "== kernel sequencer (Debian's kernel in a VM)"
scripts/vm/stage.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DZG_SANITIZE=address
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt \
    ctest --test-dir build-asan -j "$jobs" -LE kernel_sequencer

echo "== ThreadSanitizer (threaded tests)"
configure build-tsan -DZG_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target threaded_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threaded -LE kernel_sequencer -j "$jobs"

echo "== fuzzers (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/run-fuzzers.sh build-fuzz 60

echo "== Windows cross check (mingw-w64 + wine)"
scripts/windows-check.sh

echo "== Windows build on a real multimedia MIDI implementation (wine in a VM)"
scripts/windows-real.sh build
