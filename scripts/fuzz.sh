#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder and runs each for a bounded time from its seed corpus in the
# repository: the datagram decoder, the raw-socket helper's request parser, the WHOIS
# answer splitter, the RDAP document renderer and the readers of typed text. Fails on any finding; the crashing input is left in the build folder's
# artifacts/.
#
#   SONDREL_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   SONDREL_FUZZ_SECONDS    run time of all targets together (default 100), split evenly
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SONDREL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${SONDREL_FUZZ_SECONDS:-100}
targets=(icmp_decoder_fuzzer:icmp_decoder helper_request_fuzzer:helper_request
         whois_answer_fuzzer:whois_answer rdap_render_fuzzer:rdap_render
         input_reader_fuzzer:input_readers)
each=$(( (seconds + ${#targets[@]} - 1) / ${#targets[@]} ))

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSONDREL_FUZZ=ON -DSONDREL_BUILD_TESTS=OFF -DSONDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]%%:*}"

# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    corpus=${entry#*:}
    mkdir -p "$work/$target"
    log="$build/$target.log"
    set +e
    "$build/fuzz/$target" -max_total_time="$each" -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
        "$work/$target" "$root/fuzz/corpus/$corpus" >"$log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ "$rc" -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "fuzz: $target FAILED (exit $rc) after ${runs:-?} executions;" \
            "see $log and $build/artifacts/" >&2
        exit 1
    fi
    echo "fuzz: $target ran ${runs:-?} executions in ${each}s, no findings" \
        "(corpus $(ls "$work/$target" | wc -l) new inputs)"
done
