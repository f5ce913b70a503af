#!/usr/bin/env bash
# Builds both packages from a build folder and checks them: the Debian package is lintian clean
# and carries what a desktop needs; the update archive, signed with a key made here by minisign
# and served over HTTPS by openssl with a certificate authority made here, is installed by the
# updater's own install steps over an older release.
#   test-packages.sh BUILD STEP_TOOL
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
step=$2
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$("$here/scripts/package.sh" deb "$build" "$work/dist")
archive=$("$here/scripts/package.sh" update "$build" "$work/dist")
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$here/plumdial.config.json")

# The Debian package.
tags=$(lintian --suppress-tags running-with-root-privileges "$deb" 2>&1 | grep -E '^[EW]:' || true)
[[ -z $tags ]] || fail "lintian: $tags"
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for file in ./usr/bin/plumdial ./usr/bin/plumdial-service ./usr/share/applications/app.plumdial.desktop.desktop \
  ./usr/share/metainfo/app.plumdial.desktop.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/app.plumdial.desktop.png \
  ./usr/share/icons/hicolor/scalable/apps/app.plumdial.desktop.svg; do
  grep -qxF "$file" "$work/contents" || fail "the package lacks $file"
done
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/app.plumdial.desktop.metainfo.xml" >/dev/null ||
  fail "the AppStream metainfo does not validate"
desktop-file-validate "$work/unpacked/usr/share/applications/app.plumdial.desktop.desktop" || fail "desktop entry"
grep -qx 'Exec=plumdial %u' "$work/unpacked/usr/share/applications/app.plumdial.desktop.desktop" || fail "Exec line"
grep -q 'x-scheme-handler/app.plumdial.desktop' "$work/unpacked/usr/share/applications/app.plumdial.desktop.desktop" ||
  fail "the scheme handler"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libcurl4; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"

# The update archive, installed by the updater over an older release.
root="$work/install"
mkdir -p "$root/versions/0.1.0/bin"
printf '{"version":"0.1.0","platform":"linux-x86_64"}\n' > "$root/versions/0.1.0/plumdial-release.json"
printf '#!/bin/sh\necho 0.1.0\n' > "$root/versions/0.1.0/bin/plumdial"
chmod 755 "$root/versions/0.1.0/bin/plumdial"
ln -s versions/0.1.0 "$root/current"

cd "$work"
minisign -G -W -p key.pub -s key.sec >/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj '/CN=Plumdial test CA' \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout server.key \
  -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext.cnf -out server.pem 2>/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
MINISIGN_KEY=key.sec UPDATE_BASE_URL="https://127.0.0.1:$port" "$here/scripts/package.sh" update "$build" "$work/dist" >/dev/null
(cd "$work/dist" && exec openssl s_server -quiet -WWW -accept "127.0.0.1:$port" -cert ../server.pem -key ../server.key) &
server=$!
for _ in $(seq 50); do
  curl -sf --cacert ca.pem -o /dev/null "https://127.0.0.1:$port/latest.json" && break
  sleep 0.1
done
"$step" "$root" "https://127.0.0.1:$port/latest.json" "$work/ca.pem" "$(base64 -w0 key.pub)" 0.1.0 0 >/dev/null ||
  fail "the updater refused the update archive"
[[ $(readlink "$root/current") == "versions/$version" ]] || fail "current is $(readlink "$root/current")"
[[ -x $root/current/bin/plumdial && -x $root/current/bin/plumdial-service ]] || fail "the programs are missing"
if ldd "$root/current/bin/plumdial" | grep -q 'not found'; then fail "unresolved libraries"; fi
[[ -d $root/versions/0.1.0 ]] || fail "the old release must stay until the new one has started"
echo "deb $(stat -c %s "$deb") bytes, update archive $(stat -c %s "$archive") bytes: both check out"
