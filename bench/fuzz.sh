#!/usr/bin/env bash
# Fuzzing of every reader of outside input, all at once and at low
# priority: the strict JSON readers, the chat stream's lines and the text
# decoder as libFuzzer targets (a clang build of their own in build-fuzz,
# every library instrumented and under the address sanitiser), and the
# document sanitiser under jsdom (bench/fuzz_sanitizer.mjs). Each runs for
# DURATION seconds; the summary gives its executions, crashes and peak
# resident memory. A crashing input is kept in the run's folder.
# Usage: bench/fuzz.sh [DURATION_SECONDS] [OUT_DIR]   (a duration of 0 only builds)
set -euo pipefail
duration=${1:-600}
cd "$(dirname "$0")/.."
root=$PWD
out=${2:-$root/build-fuzz/runs/$(date -u +%Y%m%dT%H%M%S)}
build=$root/build-fuzz
targets=(json stream_lines text_decoder)

# The newest clang at hand: the sources need C++20 that clang 14 lacks.
bash scripts/install-deps.sh clang-16 libclang-rt-16-dev
cxx=$(compgen -c clang++- | sort -t- -k2 -n | tail -1)
[[ -n $cxx ]] || cxx=clang++
command -v "$cxx" >/dev/null || { echo "fuzz.sh needs clang++ (16 or later, with libFuzzer)" >&2; exit 1; }
cc=${cxx/clang++/clang}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DBUILD_TESTING=OFF -DQUIREL_FUZZ=ON >/dev/null
nice cmake --build "$build" -j "${FUZZ_JOBS:-3}" --target "${targets[@]/#/quirel_fuzz_}"
[[ $duration -gt 0 ]] || exit 0

mkdir -p "$out"
echo "runs in $out"
pids=()
for target in "${targets[@]}"; do
  corpus=$out/$target-corpus
  mkdir -p "$corpus"
  cp bench/fuzz_seeds/$target/* "$corpus"/
  (cd "$out" && nice -n 15 "$build/bench/quirel_fuzz_$target" "$corpus" \
    -max_total_time="$duration" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/$target-" >"$out/$target.log" 2>&1) &
  pids+=($!)
done
(cd ui && nice -n 15 /usr/bin/time -f "peak_rss_kb %M" node ../bench/fuzz_sanitizer.mjs "$duration" "$out" \
  >"$out/sanitizer.log" 2>&1) &
pids+=($!)
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  log=$out/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  crashes=$(find "$out" -maxdepth 1 -name "$target-*" -type f | wc -l)
  echo "$target: executions $runs, crashes $crashes, peak RSS ${rss} MB"
done
grep -h '^sanitizer:' "$out/sanitizer.log" || echo "sanitizer: no summary (see $out/sanitizer.log)"
rss_kb=$(grep -o 'peak_rss_kb [0-9]*' "$out/sanitizer.log" | grep -o '[0-9]*$' || echo 0)
echo "sanitizer: peak RSS $((rss_kb / 1024)) MB"
exit $status
