#!/usr/bin/env bash
# Opens the app. Outside a desktop session (no session bus) it brings its own,
# so that GLib's helpers end with the app.
set -euo pipefail
binary=$1
shift
# The app takes a launch path as given; from make it is relative to this
# folder, so hand it over absolute.
args=()
for arg in "$@"; do
  if [[ $arg != -* && -e $arg ]]; then args+=("$(realpath "$arg")"); else args+=("$arg"); fi
done
set -- "${args[@]+"${args[@]}"}"
export NO_AT_BRIDGE=${NO_AT_BRIDGE:-1}
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec dbus-run-session -- "$binary" "$@"
fi
exec "$binary" "$@"
