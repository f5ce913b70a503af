#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 tree and starts the installed program from
# its installed path, on a display of its own. Needs root, debootstrap and a Debian mirror (or a
# cache answering for one); takes a minute or two, so it runs by hand, not with the test suite.
#   test-deb-clean-debian.sh DEB [TREE]      TREE is made when it does not exist yet
set -euo pipefail
deb=$(realpath "$1")
tree=${2:-$(mktemp -d)/debian}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[[ -d $tree/usr ]] || debootstrap --variant=minbase bookworm "$tree" "$mirror" >/dev/null
cp /etc/resolv.conf "$tree/etc/" 2>/dev/null || true
cp "$deb" "$tree/tmp/plumdial.deb"
mount -t proc proc "$tree/proc"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
mkdir -p "$tree/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$tree/tmp/.X11-unix"
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  sleep 1
  umount "$tree/tmp/.X11-unix" "$tree/proc" 2>/dev/null || true
}
trap cleanup EXIT

chroot "$tree" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/plumdial.deb' >/dev/null
chroot "$tree" dpkg-query -W -f='${Status} ${Version}\n' plumdial
dev=$(chroot "$tree" dpkg-query -W -f='${Package}\n' | grep -E -- '-dev$' || true)
[[ -z $dev ]] || { echo "FAIL: development packages were pulled in: $dev" >&2; exit 1; }
chroot "$tree" env -i DISPLAY="$display" HOME=/root PATH=/usr/bin:/bin XDG_RUNTIME_DIR=/tmp \
  WEBKIT_DISABLE_DMABUF_RENDERER=1 /usr/bin/plumdial > "$tree/tmp/plumdial.log" 2>&1 &
app=$!
for _ in $(seq 40); do
  if DISPLAY=$display xdotool search --onlyvisible --name '^Plumdial$' >/dev/null 2>&1; then
    echo "the installed /usr/bin/plumdial shows its window"
    exit 0
  fi
  sleep 0.5
done
echo "FAIL: no window; the program said:" >&2
cat "$tree/tmp/plumdial.log" >&2
exit 1
