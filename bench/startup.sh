#!/usr/bin/env bash
# Start-up benchmark: cold start to "page ready" of quirel against a bare
# WebKitGTK window loading the same page from the same scheme (ratio of the
# medians), then the resident memory of all of the app's processes at idle.
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
cd "$(dirname "$0")/.."
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

app=() bare=()
HOME=$home QUIREL_EXIT_WHEN_READY=1 "$build/quirel" --automation >/dev/null 2>&1 || true  # warm-up
for ((i = 0; i < runs; i++)); do
  app+=("$(HOME=$home QUIREL_EXIT_WHEN_READY=1 milliseconds "$build/quirel" --automation)")
  bare+=("$(HOME=$home milliseconds "$build/bench/quirel_bare_window")")
done
app_median=$(printf '%s\n' "${app[@]}" | median)
bare_median=$(printf '%s\n' "${bare[@]}" | median)
echo "start to page ready, median of $runs: quirel ${app_median} ms, bare window ${bare_median} ms," \
  "ratio $(awk -v a="$app_median" -v b="$bare_median" 'BEGIN {printf "%.2f", a / b}')"

HOME=$home "$build/quirel" --automation >/dev/null 2>&1 &
pid=$!
sleep 4
total=0
for process in $pid $(pgrep -P "$pid" || true); do
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$process/status" 2>/dev/null || echo 0)
  total=$((total + rss))
done
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "resident memory at idle, all processes: $((total / 1024)) MiB"
