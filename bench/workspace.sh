#!/usr/bin/env bash
# Workspace benchmark: reading, listing, searching, grepping and indexing on
# generated fixtures, each against a common tool doing the same work on the
# same files, as ratios of the medians (quirel / yardstick; below 1 is
# faster). The quirel side times itself inside its process; the yardsticks
# are whole processes, start-up included.
# Usage: bench/workspace.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
cd "$(dirname "$0")/.."
driver=$build/bench/quirel_workspace_bench
if [[ ! -x $driver ]]; then
  echo "missing $driver: build the target quirel_workspace_bench first" >&2
  exit 1
fi
export LC_ALL=C

require() {
  command -v "$1" >/dev/null && return
  apt-get install -y "$2" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y "$2" >/dev/null; }
}
require rg ripgrep
require sqlite3 sqlite3
require iconv libc-bin
true_program=$(type -P true)  # the program, not the shell's built-in

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- fixtures (deterministic: one seeded generator, no randomness of the system)
echo "generating fixtures in $work ..." >&2
mkdir -p "$work"/tree/part{0..9}/sec{00..19} "$work/listing"
awk -v work="$work" '
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
function pick(n) { return int(rnd() * n) }
function word(u) {
  if (u < 0.7) return common[int(u * u / 0.7 * ncommon) + 1]
  u = pick(nsyl * nsyl * nsyl)
  return syl[u % nsyl + 1] syl[int(u / nsyl) % nsyl + 1] syl[int(u / nsyl / nsyl) + 1]
}
BEGIN {
  seed = 20240611
  ncommon = split("the of and to in is for on with as by file line text index search query parser latency " \
    "buffer folder document chunk token score reader writer cache table value result error path name " \
    "markdown heading list item code block link image page window panel editor preview export render " \
    "thread queue event signal timer socket stream packet header footer column row cell merge branch " \
    "commit change review build test bench release version update config setting option default user " \
    "session memory storage disk network server client request response format encode decode unicode", common, " ")
  nsyl = split("ka lo mi ne ru ta vo zi pe shu dra fen gil hor jun mak nor pil sor tev", syl, " ")
  npool = 20000
  for (i = 1; i <= npool; i++) {
    n = 5 + pick(10)
    line = word(rnd())
    for (w = 2; w <= n; w++) line = line " " word(rnd())
    r = rnd()
    if (r < 0.05) line = line " 读取文件的速度"
    else if (r < 0.10) line = "## " line
    else if (r < 0.20) line = "- " line
    pool[i] = line
  }

  # About 10 MB of UTF-8 Markdown.
  f = work "/utf8.md"; size = 0
  while (size < 10000000) { line = pool[pick(npool) + 1]; print line > f; size += length(line) + 1 }
  close(f)

  # 20,000 files in 200 folders; 40 lines hold the grep needle, 30 names the
  # search needle (both under the 50-result stop, so every walk is whole).
  split("md txt ts py go sh", exts, " ")
  for (n = 0; n < 20000; n++) {
    name = (n % 667 == 13 ? "Marmoset-" : "notes-") n "." exts[n % 6 + 1]
    f = sprintf("%s/tree/part%d/sec%02d/%s", work, int(n / 2000), int(n / 100) % 20, name)
    lines = 20 + pick(41)
    for (l = 1; l <= lines; l++) {
      if (l == 3 && n % 500 == 7) print "the QuokkaBerry marker stays rare" > f
      else print pool[pick(npool) + 1] > f
    }
    close(f)
  }
}'

# About 10 MB of GB18030 text (all two-byte characters).
awk '
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
BEGIN {
  seed = 7
  n = split("读取文件 解码文本 目录列表 全文索引 搜索结果 工作区 文档 段落 标题 表格 " \
    "代码块 链接 图片 编辑器 预览 导出 渲染 线程 队列 事件 缓存 内存 磁盘 网络 " \
    "服务器 请求 响应 格式 编码 版本 更新 设置 选项 用户 会话 速度 测试 发布 ，。", phrase, " ")
  size = 0
  while (size < 10000000) {
    words = 8 + int(rnd() * 12); line = ""
    for (w = 0; w < words; w++) line = line phrase[int(rnd() * n) + 1]
    line = line "。"
    print line; size += length(line) / 3 * 2 + 1
  }
}' | iconv -f UTF-8 -t GB18030 >"$work/gbk.txt"

# 100,000 entries: 1,000 folders and 99,000 files of mixed case and script.
awk -v dir="$work/listing" -v folders="$work/folders" -v files="$work/files" 'BEGIN {
  split("Note-%05d.md draft-%05d.txt ÉTUDE-%05d.md zeta_%05d.py", forms, " ")
  for (i = 0; i < 100000; i++) {
    if (i % 100 == 0) printf "%s/Folder-%05d\n", dir, i > folders
    else printf "%s/" forms[i % 4 + 1] "\n", dir, i > files
  }
}'
xargs -d '\n' mkdir <"$work/folders"
xargs -d '\n' touch <"$work/files"
tree=$work/tree workspace=$work/tree/part0

# ---- timing
# The yardstick's output goes to $work/out for the checks, except that of
# cat and ls, which would only add the cost of writing it.
milliseconds() {
  local start end out=$work/out
  [[ $1 == cat || $1 == ls ]] && out=/dev/null
  start=$EPOCHREALTIME
  "$@" >"$out" 2>/dev/null
  end=$EPOCHREALTIME
  awk -v start="$start" -v end="$end" 'BEGIN {printf "%.3f", (end - start) * 1000}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
row() { printf '%-34s %10s  %-26s %10s %7s   %s\n' "$@"; }
fts5() {
  sqlite3 :memory: <<SQL
CREATE TABLE chunks(path TEXT, content TEXT);
.read $work/chunks.sql
CREATE VIRTUAL TABLE fts USING fts5(path UNINDEXED, content);
.timer on
INSERT INTO fts(path, content) SELECT path, content FROM chunks;
SELECT count(*) FROM (SELECT rowid FROM fts WHERE fts MATCH 'parser OR latency' ORDER BY rank LIMIT 5);
WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 100)
SELECT sum((SELECT rowid FROM fts WHERE fts MATCH 'parser OR latency' || substr('', i) ORDER BY rank LIMIT 1)) FROM r;
SQL
}

# Runs "quirel command..." -- "yardstick command..." alternately, RUNS times
# after one warm-up each; leaves the medians in $ours and $theirs and the
# quirel side's last answer in $found. Each yardstick run is paired with a
# run of the program true, whose time is taken off: what is left is the
# tool's work, not the starting of a process (tens of milliseconds on a
# loaded machine).
compare() {
  local side=ours ours_runs=() their_runs=() command=() yardstick=() started
  for word in "$@"; do
    if [[ $word == -- ]]; then side=theirs; continue; fi
    if [[ $side == ours ]]; then command+=("$word"); else yardstick+=("$word"); fi
  done
  "${command[@]}" >/dev/null && milliseconds "${yardstick[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    found=$("${command[@]}")
    ours_runs+=("${found%% *}")
    started=$(milliseconds "$true_program")
    their_runs+=("$(awk -v run="$(milliseconds "${yardstick[@]}")" -v start="$started" 'BEGIN {printf "%.3f", run - start}')")
    start_runs+=("$started")
  done
  ours=$(printf '%s\n' "${ours_runs[@]}" | median)
  theirs=$(printf '%s\n' "${their_runs[@]}" | median)
  found=${found##* }
}
check() { [[ $1 == "$2" ]] || echo "warning: $3: quirel found $1, the yardstick $2" >&2; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, median of $runs runs"
start_runs=()
row operation "quirel ms" "yardstick (start-up off)" "ms" ratio target
for kind in UTF-8:utf8.md GBK:gbk.txt; do
  file=$work/${kind#*:}
  compare "$driver" read "$file" -- cat "$file"
  row "read_file $(($(stat -c %s "$file") / 1000000)) MB ${kind%%:*}" "$ours" "cat" "$theirs" "$(ratio "$ours" "$theirs")" ""
done

compare "$driver" list "$work/listing" -- ls -f "$work/listing"
check "$found" "$(($(ls -f "$work/listing" | wc -l) - 2))" list_directory
row "list_directory 100,000 entries" "$ours" "ls -f" "$theirs" "$(ratio "$ours" "$theirs")" ""

compare "$driver" search "$tree" marmoset -- rg --files -j1 "$tree"
check "$found" "$(grep -ci marmoset "$work/out")" search_files
row "search_files 20,000 files" "$ours" "rg --files -j1" "$theirs" "$(ratio "$ours" "$theirs")" ""

compare "$driver" grep "$tree" quokkaberry -- rg -n -i -j1 quokkaberry "$tree"
check "$found" "$(wc -l <"$work/out")" grep_files
row "grep_files 20,000 files" "$ours" "rg -n -i -j1" "$theirs" "$(ratio "$ours" "$theirs")" "<= 2.00"

# The index: bm25_init reads the 2,000 files itself; FTS5 is handed the same
# chunks already loaded in a table and times only its own insert and queries.
"$driver" chunks "$workspace" >"$work/chunks.sql"
"$driver" index "$workspace" "parser latency" >/dev/null && fts5 >/dev/null
builds=() firsts=() means=() fts_builds=() fts_firsts=() fts_means=()
for ((i = 0; i < runs; i++)); do
  read -r build first mean _ < <("$driver" index "$workspace" "parser latency")
  builds+=("$build") firsts+=("$first") means+=("$mean")
  mapfile -t times < <(fts5 | awk '/^Run Time:/ {printf "%.3f\n", $4 * 1000}')
  fts_builds+=("${times[0]}") fts_firsts+=("${times[1]}") fts_means+=("$(awk -v t="${times[2]}" 'BEGIN {printf "%.4f", t / 100}')")
done
build=$(printf '%s\n' "${builds[@]}" | median) fts_build=$(printf '%s\n' "${fts_builds[@]}" | median)
first=$(printf '%s\n' "${firsts[@]}" | median) fts_first=$(printf '%s\n' "${fts_firsts[@]}" | median)
mean=$(printf '%s\n' "${means[@]}" | median) fts_mean=$(printf '%s\n' "${fts_means[@]}" | median)
chunks=$(grep -c '^INSERT' "$work/chunks.sql")
row "bm25_init 2,000 files, $chunks chunks" "$build" "FTS5 insert (in memory)" "$fts_build" "$(ratio "$build" "$fts_build")" "< 1.00"
row "bm25_search, first query" "$first" "FTS5 query (1 ms steps)" "$fts_first" "" "< 5 ms"
row "bm25_search, mean of 100 queries" "$mean" "FTS5 mean of 100" "$fts_mean" "$(ratio "$mean" "$fts_mean")" ""
echo "process start-up taken off each yardstick run: median $(printf '%s\n' "${start_runs[@]}" | median) ms"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
