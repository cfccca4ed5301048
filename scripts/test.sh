#!/usr/bin/env bash
# Every suite: native unit tests, interface unit tests, end to end, inside a
# network namespace with only loopback (scripts/offline.sh).
set -euo pipefail
build_dir=${1:-build}
cd "$(dirname "$0")/.."
[[ ${QUIREL_OFFLINE:-} == 1 ]] || exec bash scripts/offline.sh bash scripts/test.sh "$build_dir"
source scripts/tools-path.sh
status=0
echo "== native unit tests"
bash scripts/native.sh "$build_dir" -j "$(nproc)" || status=1
echo "== interface unit tests"
(cd ui && npx vitest run) || status=1
echo "== end-to-end tests"
bash scripts/e2e.sh "$build_dir" || status=1
exit $status
