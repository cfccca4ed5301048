#!/usr/bin/env bash
# The native suite's wall time with its scratch folders in memory beside the
# same suite on disk, side by side with farm-bench (ratio memory / disk),
# pinned to CPUS (default 0,1,2,3,4,5,6,7), as make test runs it (-j one job per CPU).
# Each run starts without ctest's cost data, as a fresh build does.
# Usage: bench/native_suite.sh BUILD_DIR [CPUS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cpus=${2:-0,1,2,3,4,5,6,7}
runs=${3:-3}
jobs=$(taskset -c "$cpus" nproc)
# $1: what goes before the suite (the disk run marks the scratch as set up).
suite() {
  echo "$1 rm -f '$build/Testing/Temporary/CTestCostData.txt'; exec bash scripts/offline.sh bash scripts/native.sh '$build' -j $jobs >/dev/null 2>&1"
}
farm-bench -n "$runs" --pin "$cpus" --timeout 1800 \
  --vs "sh -c \"$(suite "export QUIREL_SCRATCH_IN_MEMORY=1;")\"" -- sh -c "$(suite "")"
