#!/usr/bin/env bash
# Installs the built app for the desktop, or removes exactly what an install
# into the same prefix put there:
#   scripts/desktop-install.sh install|uninstall PREFIX BUILD_DIR
set -euo pipefail
action=${1:?install or uninstall}
prefix=${2:?prefix}
build_dir=${3:?build folder}
prefix=$(realpath -m "$prefix")
manifest="$build_dir/installed-$(printf %s "$prefix" | sha256sum | cut -c1-16).txt"

refresh_databases() {
  local share=$prefix/share
  if command -v update-desktop-database >/dev/null && [[ -d $share/applications ]]; then
    update-desktop-database -q "$share/applications" || true
  fi
  if command -v update-mime-database >/dev/null && [[ -d $share/mime/packages ]]; then
    update-mime-database "$share/mime" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null && [[ -d $share/icons/hicolor ]]; then
    gtk-update-icon-cache -q -f -t "$share/icons/hicolor" || true
  fi
}

case $action in
  install)
    cmake --install "$build_dir" --prefix "$prefix"
    cp "$build_dir/install_manifest.txt" "$manifest"
    refresh_databases
    echo "installed into $prefix"
    ;;
  uninstall)
    [[ -f $manifest ]] || { echo "nothing installed into $prefix from $build_dir" >&2; exit 1; }
    while IFS= read -r file || [[ -n $file ]]; do
      [[ -n $file ]] && rm -f -- "$file"
    done <"$manifest"
    rm -f -- "$manifest"
    refresh_databases
    echo "removed from $prefix"
    ;;
  *)
    echo "usage: $0 install|uninstall PREFIX BUILD_DIR" >&2
    exit 2
    ;;
esac
