#!/usr/bin/env bash
# Installs the Debian and npm packages that building and testing need.
# Idempotent: does nothing when every package is present. Arguments name
# further Debian packages a tool needs only for itself (the fuzzers' clang).
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev libicu-dev
  libbrotli-dev libarchive-dev libsodium-dev libsecret-1-dev
  googletest libgtest-dev libgmock-dev minisign
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools xdotool poppler-utils x11-apps
  librsvg2-bin desktop-file-utils appstream xdg-utils dpkg-dev x11-utils openssh-client less
  nodejs npm python3
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
)
DEBIAN_PACKAGES+=("$@")

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# The machine may ship node and npm outside dpkg; accept those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ $pkg == nodejs || $pkg == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

install_npm() {
  local dir=$1
  [[ -f $dir/package.json ]] || return 0
  if [[ ! -d $dir/node_modules || $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
install_npm ui
install_npm tests/e2e
install_npm tests/mcp-peers
