#!/usr/bin/env bash
# Sandbox benchmark: what the sandbox adds to a shell line and to a Python
# run, in-process (plain and sandboxed in turn) and as whole processes with
# farm-bench, this build beside a previous one (its bench may lack Python).
# Usage: bench/sandbox.sh BUILD_DIR [PREVIOUS_BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
previous=${2:-}
runs=${3:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
git init -q
for i in $(seq 1 200); do mkdir -p "d$((i % 20))"; echo "line $i" >"d$((i % 20))/f$i.md"; done
echo "# Readme" >README.md
git add -A && git -c user.email=b@b -c user.name=b commit -qm fixture
echo "== $build"
"$build/bench/quirel_sandbox_bench" "$work" "$runs"
if [[ -n $previous ]]; then
  echo "== $previous"
  "$previous/bench/quirel_sandbox_bench" "$work" "$runs" || true
  for line in true "git status --short"; do
    echo "== whole process, sandboxed '$line': this build / previous"
    farm-bench -n "$runs" --timeout 300 --vs "$previous/bench/quirel_sandbox_bench --once sandboxed '$line'" -- \
      "$build/bench/quirel_sandbox_bench" --once sandboxed "$line" | grep -E 'wall'
  done
fi
echo "== whole process, Python 'pass': sandboxed / plain"
farm-bench -n "$runs" --timeout 300 --vs "$build/bench/quirel_sandbox_bench --once-python plain pass" -- \
  "$build/bench/quirel_sandbox_bench" --once-python sandboxed pass | grep -E 'wall'
