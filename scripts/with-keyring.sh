#!/usr/bin/env bash
# Runs a command under its own session bus with a throw-away Secret Service
# (gnome-keyring unlocked by a random password, in a temporary HOME), so tests
# reach a real credential store and never the user's own keyring.
#   scripts/with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
if [[ ${1:-} != --inside-bus ]]; then
  exec dbus-run-session -- "$0" --inside-bus "$@"
fi
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quirel-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The XDG data folder follows HOME (the keyring's and the app's alike), so a
# test that sets HOME gets its own data folder.
unset XDG_DATA_HOME
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME/.local/share" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# An empty password would make the daemon ask through a graphical prompt.
head -c 24 /dev/urandom | base64 | tr -d '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
