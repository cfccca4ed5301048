#!/usr/bin/env bash
# Runs the native unit tests under the same throw-away bus and keyring
# (scripts/with-keyring.sh) and virtual display as the end-to-end suites:
#   scripts/native.sh BUILD_DIR [CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: scripts/native.sh BUILD_DIR [CTEST_ARGS...]}
shift
# The tests' scratch folders go to a memory file system of their own, in a
# mount namespace: on a disk, the syncs of the tests that run side by side
# queue behind each other and took more than half of the suite's time.
if [[ ${QUIREL_SCRATCH_IN_MEMORY:-} != 1 ]]; then
  flags=(--mount)
  [[ $(id -u) -eq 0 ]] || flags+=(--user --map-current-user --keep-caps)
  if unshare "${flags[@]}" true 2>/dev/null; then
    drop_caps=()
    [[ $(id -u) -eq 0 ]] || drop_caps=(setpriv --inh-caps=-all --ambient-caps=-all --)
    exec unshare "${flags[@]}" -- bash -euc 'mount -t tmpfs -o mode=1777 tmpfs /tmp; shift; exec "$@"' native \
      - env QUIREL_SCRATCH_IN_MEMORY=1 TMPDIR=/tmp "${drop_caps[@]}" bash "$0" "$build_dir" "$@"
  fi
  echo "native.sh: no mount namespace here; the scratch folders stay on disk" >&2
fi
# No accessibility bus: GTK would start one on the throw-away bus per test.
export NO_AT_BRIDGE=1
exec bash scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1280x900x24" \
  ctest --test-dir "$build_dir" --output-on-failure "$@"
