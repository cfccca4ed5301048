#!/usr/bin/env bash
# Proves the set-up on a bare Debian 12: bootstraps a minimal bookworm root
# from the mirror this machine's apt uses, installs only git, make,
# ca-certificates and sudo (plus this machine's own extra CA certificates),
# clones the repository's current commit into it and, as an ordinary user
# with sudo, runs make test there, then make run ARGS=README.md on a virtual
# display (a picture of it in ROOT/home/builder/run.xwd) and make package;
# last, the suites once more as root (scripts/test.sh on the same build).
# With --deb, bootstraps a second root, installs the package built there with
# apt-get and starts the installed quirel (picture in ROOT/root/installed.xwd).
# Needs root; not part of make test. Each ROOT must not exist yet and is left
# in place afterwards.
#   scripts/fresh-check.sh ROOT [MAKE_TARGET...]     (default target: test)
#   scripts/fresh-check.sh --deb ROOT PACKAGE.deb
#   scripts/fresh-check.sh --enter ROOT COMMAND...   (a command in a root)
set -euo pipefail
[[ $(id -u) -eq 0 ]] || { echo "fresh-check.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
repo=$(cd "$(dirname "$0")/.." && pwd)
user=builder

# Runs COMMAND inside ROOT with /proc, /sys, /dev and /tmp mounted, in a mount
# namespace of its own so that the mounts end with it. ROOT becomes the
# namespace's root (pivot_root, not chroot): the kernel refuses user
# namespaces, which the offline test run needs, to a process in a chroot.
enter() {
  local root=$1
  shift
  unshare --mount --fork -- bash -euo pipefail -c '
    root=$1; shift
    mount --make-rprivate /
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/.old-root"
    cd "$root"
    pivot_root . .old-root
    cd /
    umount -l /.old-root
    exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM=dumb "$@"' enter "$root" "$@"
}

# The mirror and suites of this machine's Debian sources.
mirror() {
  local uri
  uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -m1 -E '/debian/?( |$)' | grep -oE 'https?://[^ ]+' || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

if [[ ${1:-} == --enter ]]; then
  shift
  root=$(realpath "${1:?usage: fresh-check.sh --enter ROOT COMMAND...}")
  shift
  enter "$root" "$@"
  exit
fi

step() { echo "== $(date -u +%H:%M:%S) $*"; }

# A minimal bookworm in $1 with the sources and CA certificates of this
# machine, git make ca-certificates sudo, and an /etc/hosts.
bootstrap() {
  local root=$1
  command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; }
  step "bootstrapping bookworm from $(mirror) into $root"
  debootstrap --variant=minbase bookworm "$root" "$(mirror)" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log" >&2; exit 1; }
  # The same sources as this machine: bookworm, its updates and security.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    : >"$root/etc/apt/sources.list"
  fi
  # What the installer of a Debian system writes and debootstrap leaves out.
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
    "$(cat "$root/etc/hostname")" >"$root/etc/hosts"
  step "installing git make ca-certificates sudo"
  enter "$root" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git make ca-certificates sudo >/dev/null'
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    enter "$root" update-ca-certificates >/dev/null
  fi
}

# Writes ROOT/usr/local/bin/show-window: runs a command on a virtual display
# of its own, waits for its window and keeps a picture of the screen.
#   show-window PICTURE.xwd COMMAND...
install_show_window() {
  cat >"$1/usr/local/bin/show-window" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
picture=$1
shift
exec xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  picture=$1; shift
  setsid "$@" >"$picture.log" 2>&1 &
  app=$!
  for _ in $(seq 60); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Quirel\"" && break
    sleep 1
  done
  sleep 20  # the page takes a few seconds more on a loaded machine
  xwininfo -root -tree | grep "\"Quirel\"" || { echo "no Quirel window"; cat "$picture.log"; kill -- -$app; exit 1; }
  xwd -root -silent >"$picture"
  kill -- -$app 2>/dev/null || true
' show-window "$picture" "$@"
SCRIPT
  chmod +x "$1/usr/local/bin/show-window"
}

if [[ ${1:-} == --deb ]]; then
  root=${2:?usage: fresh-check.sh --deb ROOT PACKAGE.deb}
  package=$(realpath "${3:?usage: fresh-check.sh --deb ROOT PACKAGE.deb}")
  [[ ! -e $root ]] || { echo "fresh-check.sh: $root exists already; give a new folder" >&2; exit 1; }
  root=$(realpath -m "$root")
  bootstrap "$root"
  cp "$package" "$root/root/"
  step "apt-get install ./$(basename "$package")"
  enter "$root" bash -c "cd /root && apt-get install -y -qq ./$(basename "$package") >/dev/null && quirel --version"
  step "starting the installed quirel on a virtual display"
  enter "$root" bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils x11-apps dbus >/dev/null'
  install_show_window "$root"
  enter "$root" show-window /root/installed.xwd dbus-run-session -- quirel
  step "done: $root/root/installed.xwd"
  exit
fi

root=${1:?usage: fresh-check.sh ROOT [MAKE_TARGET...]}
shift
targets=("${@:-test}")
[[ ! -e $root ]] || { echo "fresh-check.sh: $root exists already; give a new folder" >&2; exit 1; }
root=$(realpath -m "$root")
bootstrap "$root"
enter "$root" bash -c "useradd -m -s /bin/bash $user && echo '$user ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user"

step "cloning $(git -C "$repo" rev-parse --short HEAD) of $repo"
git clone -q --no-local "$repo" "$root/home/$user/quirel"
git -C "$root/home/$user/quirel" checkout -q "$(git -C "$repo" rev-parse HEAD)"
enter "$root" chown -R "$user:$user" "/home/$user/quirel"

status=0
for target in "${targets[@]}"; do
  step "make $target"
  enter "$root" su - "$user" -c "cd ~/quirel && make $target" || status=1
done
step "make run ARGS=README.md, on a virtual display"
install_show_window "$root"
enter "$root" su - "$user" -c "cd ~/quirel && show-window ~/run.xwd make run ARGS=README.md" || status=1
step "make package"
enter "$root" su - "$user" -c "cd ~/quirel && make package" || status=1
# Users are not root, and CI is: both must pass.
step "the suites again, as root"
enter "$root" bash -c "cd /home/$user/quirel && bash scripts/test.sh build; s=\$?; chown -R $user:$user /home/$user/quirel; exit \$s" ||
  status=1
step "done (status $status): $root/home/$user/run.xwd, $(ls "$root/home/$user/quirel/build/"*.deb 2>/dev/null)"
exit $status
