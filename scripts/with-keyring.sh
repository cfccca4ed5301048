#!/usr/bin/env bash
# Runs a command under its own session bus with a throw-away Secret Service
# (gnome-keyring unlocked by a random password), both living in a scratch
# folder that is HOME, XDG_RUNTIME_DIR and the XDG data, config and cache
# folders, so that tests reach a real credential store and never the user's
# own keyring, even through a keyring the bus starts on its own later.
# Both end with the command.
#   scripts/with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
if [[ ${1:-} != --inside-bus ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quirel-keyring-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  # The bus takes the environment it starts with for every service it
  # starts on demand: the scratch folder has to be in it from the start.
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS
  unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run QUIREL_KEYRING_SCRATCH=$scratch
  mkdir -p "$HOME/.local/share" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  dbus-run-session -- "$0" --inside-bus "$@" || status=$?
  exit $status
fi
shift

# The process that owns NAME on the bus, if any.
owner_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" 2>/dev/null | grep -oE '[0-9]+' | tail -1
}

keyring=""
stop_keyring() {
  # Whichever daemon holds the name now (the bus may have started another
  # after a test stopped the first), then ours.
  local pid
  pid=$(owner_pid org.freedesktop.secrets || true)
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  [[ -z $keyring ]] || kill "$keyring" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_keyring EXIT

# An empty password would make the daemon ask through a graphical prompt.
gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null \
  < <(head -c 24 /dev/urandom | base64 | tr -d '\n') &
keyring=$!
for _ in $(seq 600); do
  [[ -n $(owner_pid org.freedesktop.secrets) ]] && break
  kill -0 "$keyring" 2>/dev/null || { echo "with-keyring.sh: gnome-keyring-daemon ended at start" >&2; exit 1; }
  sleep 0.05
done
[[ -n $(owner_pid org.freedesktop.secrets) ]] || { echo "with-keyring.sh: the keyring never took its bus name" >&2; exit 1; }
status=0
"$@" || status=$?
exit $status
