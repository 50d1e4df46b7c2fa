#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# in its own build folder and runs it for a bounded time from the seed corpus in the repository.
# Fails on any finding; the crashing input is left in the build folder's artifacts/.
#
#   SONDREL_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   SONDREL_FUZZ_SECONDS    run time (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SONDREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${SONDREL_FUZZ_SECONDS:-60}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSONDREL_FUZZ=ON -DSONDREL_BUILD_TESTS=OFF -DSONDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target icmp_decoder_fuzzer

# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
log="$build/icmp_decoder_fuzzer.log"
set +e
"$build/fuzz/icmp_decoder_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$work" "$root/fuzz/corpus/icmp_decoder" >"$log" 2>&1
rc=$?
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz: icmp_decoder_fuzzer FAILED (exit $rc) after ${runs:-?} executions;" \
        "see $log and $build/artifacts/" >&2
    exit 1
fi
echo "fuzz: icmp_decoder_fuzzer ran ${runs:-?} executions in ${seconds}s, no findings" \
    "(corpus $(ls "$work" | wc -l) new inputs)"
