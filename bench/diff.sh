#!/usr/bin/env bash
# File comparison benchmark: the assistant's diff_files on two generated
# 10,000-line files with scattered changes, against GNU diff -u on the same
# files, as the ratio of the medians (quirel / diff; the quirel side times
# the tool call inside its process, diff is a whole process). Also the peak
# resident memory of the quirel process, and whether its answer is
# byte-identical to the one the whole LCS table gives.
# Usage: bench/diff.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
cd "$(dirname "$0")/.."
driver=$build/bench/quirel_diff_bench
[[ -x $driver ]] || { echo "missing $driver: build the target quirel_diff_bench first" >&2; exit 1; }
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic fixtures: B changes, inserts or drops about one line in 40 of A.
awk -v work="$work" '
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
BEGIN {
  seed = 20261216
  for (i = 1; i <= 10000; i++) {
    line = sprintf("line %05d: value = %d;", i, int(rnd() * 1000))
    if (i % 50 == 0) line = "}"
    print line > (work "/a.txt")
    u = rnd()
    if (u < 0.010) { print line " // changed" > (work "/b.txt") }
    else if (u < 0.018) { print "inserted " i > (work "/b.txt"); print line > (work "/b.txt") }
    else if (u < 0.025) { }
    else print line > (work "/b.txt")
  }
}'
# Both files keep 10,000 lines at most, so the line comparison runs.
head -n 10000 "$work/b.txt" > "$work/b10k.txt" && mv "$work/b10k.txt" "$work/b.txt"
echo "a.txt $(wc -l < "$work/a.txt") lines, b.txt $(wc -l < "$work/b.txt") lines" >&2

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

quirel_ms=() peak_kb=0
for ((r = 0; r < runs; r++)); do
  read -r ms _ peak < <("$driver" "$work/a.txt" "$work/b.txt" "$work/quirel.out" | sed 's/[a-z_]*=//g')
  quirel_ms+=("$ms")
  (( peak > peak_kb )) && peak_kb=$peak
done
diff_ms=()
for ((r = 0; r < runs; r++)); do
  start=$(date +%s%N)
  diff -u "$work/a.txt" "$work/b.txt" > "$work/diff.out" || true
  diff_ms+=("$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN { printf "%.2f", ns / 1e6 }')")
done
read -r ref_ms _ ref_peak < <("$driver" "$work/a.txt" "$work/b.txt" "$work/reference.out" --reference | sed 's/[a-z_]*=//g')

q=$(printf '%s\n' "${quirel_ms[@]}" | median)
d=$(printf '%s\n' "${diff_ms[@]}" | median)
identical=no
cmp -s "$work/quirel.out" "$work/reference.out" && identical=yes
printf 'diff_files  median %8.2f ms  peak %6.1f MB\n' "$q" "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')"
printf 'diff -u     median %8.2f ms\n' "$d"
printf 'ratio (diff_files / diff -u): %.2f\n' "$(awk -v q="$q" -v d="$d" 'BEGIN { print q / d }')"
printf 'whole table %8.2f ms  peak %6.1f MB\n' "$ref_ms" "$(awk -v k="$ref_peak" 'BEGIN { print k / 1024 }')"
printf 'byte-identical to the whole table: %s (%s hunks)\n' "$identical" "$(grep -c '^@@' "$work/quirel.out")"
[[ $identical == yes ]]
