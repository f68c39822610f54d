#!/usr/bin/env bash
# Runs every fuzzer for a bounded time, starting from the committed seeds.
#   scripts/run-fuzzers.sh <build-dir> [seconds per fuzzer, default 60]
# The build dir is configured with clang and -DZG_SANITIZE=fuzzer when it is
# not yet; the fuzzers are built in it. New inputs found go to
# <build-dir>/fuzz-corpus, never into the committed seeds; a crash leaves its
# input in <build-dir>/fuzz-artifacts. Exits non-zero when any fuzzer fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
    echo "usage: $0 <build-dir> [seconds per fuzzer]" >&2
    exit 2
fi
build=$1
seconds=${2:-60}
fuzzers=(midi_parser_fuzzer mscp_fuzzer daru_dialogue_fuzzer)

# Run every time: the dialogue fuzzer needs Qt Core, which a build dir
# configured before it came may have left out. The compiler of an existing
# build dir stays what it was (clang).
CC=clang CXX=clang++ cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZG_SANITIZE=fuzzer -DZG_WITH_QT=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${fuzzers[@]}"

status=0
for fuzzer in "${fuzzers[@]}"; do
    corpus="$build/fuzz-corpus/$fuzzer"
    artifacts="$build/fuzz-artifacts/$fuzzer/"
    mkdir -p "$corpus" "$artifacts"
    echo "== $fuzzer for ${seconds}s"
    if ! "$build/bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$corpus" "fuzz/corpus/$fuzzer" >"$build/fuzz-artifacts/$fuzzer.log" 2>&1; then
        echo "$fuzzer FAILED; its log: $build/fuzz-artifacts/$fuzzer.log" >&2
        tail -n 40 "$build/fuzz-artifacts/$fuzzer.log" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$build/fuzz-artifacts/$fuzzer.log" || true
    fi
done
exit $status
