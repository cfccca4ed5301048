#!/usr/bin/env bash
# Runs the native unit tests under the same throw-away bus and keyring
# (scripts/with-keyring.sh) and virtual display as the end-to-end suites:
#   scripts/native.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: scripts/native.sh BUILD_DIR [CTEST_ARGS...]}
shift
# No accessibility bus: GTK would start one on the throw-away bus per test.
export NO_AT_BRIDGE=1
exec bash scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1280x900x24" \
  ctest --test-dir "$build_dir" --output-on-failure "$@"
