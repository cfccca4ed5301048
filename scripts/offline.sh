#!/usr/bin/env bash
# Runs a command in a network namespace of its own where only loopback is up,
# so that nothing it starts can reach beyond this machine:
#   scripts/offline.sh COMMAND [ARGS...]
set -euo pipefail
if [[ ${1:-} == --inside ]]; then
  shift
  ip link set lo up
  export QUIREL_OFFLINE=1
  exec "$@"
fi
# Without root the namespace needs a user namespace of its own as well.
flags=-n
[[ $(id -u) -eq 0 ]] || flags=-rn
if ! unshare $flags true 2>/dev/null; then
  echo "offline.sh: cannot make a network namespace (unshare $flags); the tests must not reach the network" >&2
  exit 1
fi
exec unshare $flags -- bash "$0" --inside "$@"
