#!/usr/bin/env bash
# Runs the end-to-end suites against the built app: scripts/e2e.sh BUILD_DIR.
# Each run gets its own session bus with a throw-away keyring, and an X display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/tools-path.sh
build_dir=${1:?usage: scripts/e2e.sh BUILD_DIR}
QUIREL_BIN="$(cd "$build_dir" && pwd)/quirel"
export QUIREL_BIN
[[ -x $QUIREL_BIN ]] || { echo "e2e: no app at $QUIREL_BIN (run make build)" >&2; exit 1; }
exec bash scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1280x900x24" node --test --test-concurrency=1 tests/e2e/
