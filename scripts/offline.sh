#!/usr/bin/env bash
# Runs a command in a network namespace of its own where only loopback is up,
# so that nothing it starts can reach beyond this machine, and in a mount
# namespace of its own:
#   scripts/offline.sh COMMAND [ARGS...]
# The command finds a small disk (a 256 KiB tmpfs) at $QUIREL_SMALL_DISK; a
# line "ro" or "rw" written to the pipe $QUIREL_SMALL_DISK_REMOUNT remounts it
# read-only or writable.
set -euo pipefail
if [[ ${1:-} == --small-disk ]]; then
  # Holds the capabilities to remount the disk, which the command has not, and
  # removes the disk once the command, this process's parent, has ended.
  base=$2
  trap 'umount -l "$base/disk" || true; rm -rf "$base"; exit 0' TERM
  exec 3<>"$base/remount" </dev/null
  while :; do
    if read -r mode <&3; then
      case $mode in
        ro | rw) mount -o "remount,$mode" "$base/disk" || true ;;
        *) echo "offline.sh: the small disk is remounted ro or rw, not \"$mode\"" >&2 ;;
      esac
    fi
  done
fi
if [[ ${1:-} == --inside ]]; then
  shift
  ip link set lo up
  # Stand-ins for a public host and a private one, answering on loopback
  # without being addresses of any interface.
  ip route add local 203.0.113.10/32 dev lo table local
  ip route add local 10.99.0.1/32 dev lo table local
  export QUIREL_OFFLINE=1
  # An X server that picks its own display (-displayfd) takes the first number
  # whose abstract socket and TCP port are free, both this namespace's own, and
  # replaces that number's socket in /tmp/.X11-unix, which every run on the
  # machine shares: a run beside this one would take this run's away. Each run
  # gets its own.
  [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 x11 /tmp/.X11-unix
  # A disk to fill up and to make read-only: without root a test can mount none.
  base=$(mktemp -d "${TMPDIR:-/tmp}/quirel-disk-XXXXXX")
  mkdir "$base/disk"
  mkfifo -m 600 "$base/remount"
  mount -t tmpfs -o size=256k,mode=700 small "$base/disk"
  setpriv --pdeathsig TERM -- bash "$0" --small-disk "$base" &
  export QUIREL_SMALL_DISK=$base/disk QUIREL_SMALL_DISK_REMOUNT=$base/remount
  # Without root, the user namespace's capabilities serve only to bring lo up
  # and to mount.
  [[ $(id -u) -eq 0 ]] || exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"
  exec "$@"
fi
# Without root the namespaces need a user namespace as well; it maps the user
# to itself (not to root), so that tests see who really runs them.
flags=(--net --mount)
[[ $(id -u) -eq 0 ]] || flags+=(--map-current-user --keep-caps)
if ! unshare "${flags[@]}" true 2>/dev/null; then
  echo "offline.sh: cannot make a network and a mount namespace (unshare ${flags[*]}); the tests must not reach the network" >&2
  exit 1
fi
exec unshare "${flags[@]}" -- bash "$0" --inside "$@"
