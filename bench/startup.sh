#!/usr/bin/env bash
# Start-up benchmark. Start to "page ready" of quirel against two bare
# WebKitGTK windows, run in turn and compared run by run (the median of the
# ratios) so that a drift of the machine's speed hits all three alike: one showing a one-line page (the floor) and one loading
# quirel's own page from the same scheme. Then the memory at idle of quirel
# and of the one-line window: proportional (PSS, the fair share of pages the
# processes have in common) and resident (RSS), summed over the host and every
# process below it (the web and network processes).
# Usage: bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
cd "$(dirname "$0")/.."
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
export NO_AT_BRIDGE=1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
quirel=("$build/quirel" --automation)
# quirel turns WebKit's DMA-BUF renderer off by itself; the bare windows are
# told to, so that all three draw alike.
bare=(env WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build/bench/quirel_bare_window")

# Milliseconds from starting the command to the moment it reports its page
# ready ("page ready at N us"); the exit that follows is not counted.
milliseconds() {
  local start ready
  start=$(date +%s%6N)
  ready=$("$@" 2>/dev/null | sed -n 's/^page ready at \([0-9]*\) us$/\1/p' || true)
  if [[ -z $ready ]]; then
    echo "$* never reported its page ready" >&2
    exit 1
  fi
  echo $(((ready - start) / 1000))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Every process below $1, itself first.
process_tree() {
  local queue=("$1") i=0
  while ((i < ${#queue[@]})); do
    echo "${queue[i]}"
    # shellcheck disable=SC2207
    queue+=($(pgrep -P "${queue[i]}" || true))
    i=$((i + 1))
  done
}

# "PSS RSS ANON" in KiB over the process tree of $1; ANON is the anonymous
# share of PSS, which other programs mapping the same libraries do not move.
tree_memory() {
  local pss=0 rss=0 anon=0 process p r a
  for process in $(process_tree "$1"); do
    read -r p r a < <(awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} /^Pss_Anon:/ {a = $2} END {print p + 0, r + 0, a + 0}' \
      "/proc/$process/smaps_rollup" 2>/dev/null || echo "0 0 0")
    pss=$((pss + p)) rss=$((rss + r)) anon=$((anon + a))
  done
  echo "$pss $rss $anon"
}

# Starts the command, lets it settle, prints its tree's memory and ends it.
idle_memory() {
  HOME=$home "$@" >/dev/null 2>&1 &
  local pid=$! figures
  sleep 5
  figures=$(tree_memory "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$figures"
}

app_times=() bare_times=() floor_times=()
# Warm-ups: the page cache and the settings quirel writes on its first start.
HOME=$home QUIREL_EXIT_WHEN_READY=1 milliseconds "${quirel[@]}" >/dev/null
HOME=$home milliseconds "${bare[@]}" >/dev/null
HOME=$home milliseconds "${bare[@]}" --one-line >/dev/null
for ((i = 0; i < runs; i++)); do
  app_times+=("$(HOME=$home QUIREL_EXIT_WHEN_READY=1 milliseconds "${quirel[@]}")")
  bare_times+=("$(HOME=$home milliseconds "${bare[@]}")")
  floor_times+=("$(HOME=$home milliseconds "${bare[@]}" --one-line)")
done
app=$(printf '%s\n' "${app_times[@]}" | median)
bare_page=$(printf '%s\n' "${bare_times[@]}" | median)
floor=$(printf '%s\n' "${floor_times[@]}" | median)
# The median of the run-by-run ratios of quirel's times to those of the array named $1.
paired_ratio() {
  local -n yardstick=$1
  local i
  for ((i = 0; i < runs; i++)); do ratio "${app_times[i]}" "${yardstick[i]}"; echo; done | median
}
echo "start to page ready, median of $runs: quirel ${app} ms," \
  "bare window with quirel's page ${bare_page} ms, bare window with a one-line page ${floor} ms"
echo "ratio, median of the runs' ratios: against the one-line bare window $(paired_ratio floor_times)," \
  "against the bare window with quirel's page $(paired_ratio bare_times)"

app_pss=() app_rss=() app_anon=() floor_pss=() floor_rss=() floor_anon=()
for ((i = 0; i < 3; i++)); do
  read -r pss rss anon < <(idle_memory "${quirel[@]}")
  app_pss+=("$pss") app_rss+=("$rss") app_anon+=("$anon")
  read -r pss rss anon < <(idle_memory "${bare[@]}" --one-line --stay)
  floor_pss+=("$pss") floor_rss+=("$rss") floor_anon+=("$anon")
done
mib() { printf '%s\n' "$@" | median | awk '{printf "%.0f", $1 / 1024}'; }
qp=$(mib "${app_pss[@]}") qr=$(mib "${app_rss[@]}") qa=$(mib "${app_anon[@]}")
fp=$(mib "${floor_pss[@]}") fr=$(mib "${floor_rss[@]}") fa=$(mib "${floor_anon[@]}")
echo "memory at idle, host and all its processes, median of 3: quirel PSS ${qp} MiB (anonymous ${qa}, RSS ${qr})," \
  "one-line bare window PSS ${fp} MiB (anonymous ${fa}, RSS ${fr})"
echo "PSS ratio against the one-line bare window $(ratio "$qp" "$fp"), anonymous PSS ratio $(ratio "$qa" "$fa")"
