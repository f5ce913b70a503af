#!/usr/bin/env bash
# Builds Plumdial's packages from a finished build folder.
#   package.sh deb BUILD OUT       a Debian package, plumdial_<version>_amd64.deb (installs under /usr;
#                                  a copy installed this way leaves updates to the system)
#   package.sh update BUILD OUT    the update archive plumdial-<version>-linux-x86_64.tar.gz, which the
#                                  updater unpacks beside the running release; with MINISIGN_KEY set
#                                  (a minisign secret key file) also its signature and a latest.json
#                                  whose archive URL starts with UPDATE_BASE_URL
#   package.sh relocatable ARCHIVE ROOT BIN_DIR
#                                  installs an update archive as an updatable Plumdial: ROOT/versions/<v>,
#                                  ROOT/current, and a plumdial link in BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
id=app.plumdial.desktop
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$here/plumdial.config.json")
platform=linux-x86_64

# The share/ tree both packages carry: desktop entry, icons, AppStream metainfo.
stage_share() { # share_dir exec
  install -d "$1/applications" "$1/metainfo"
  sed "s|@EXEC@|$2|g" "$here/native/linux/$id.desktop.in" > "$1/applications/$id.desktop"
  chmod 644 "$1/applications/$id.desktop"
  for size in 32 128 256; do
    install -Dm644 "$here/icons/${size}x${size}.png" "$1/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  install -Dm644 "$here/icons/plumdial.svg" "$1/icons/hicolor/scalable/apps/$id.svg"
  # The offline speech recognizer, which the service hands to the system's Python (a module, so no #! line).
  install -d "$1/plumdial"
  sed '1{/^#!/d}' "$here/service/assistant/offline_whisper.py" > "$1/plumdial/offline_whisper.py"
  chmod 644 "$1/plumdial/offline_whisper.py"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%Y-%m-%d)/" \
    "$here/native/linux/$id.metainfo.xml" > "$1/metainfo/$id.metainfo.xml"
  chmod 644 "$1/metainfo/$id.metainfo.xml"
}

man_page() { # name summary description
  printf '.TH %s 1 "" "Plumdial %s"\n.SH NAME\n%s \\- %s\n.SH SYNOPSIS\n.B %s\n.RI [ URL ]\n.SH DESCRIPTION\n%s\n' \
    "$(echo "$1" | tr a-z A-Z)" "$version" "$1" "$2" "$1" "$3"
}

stage_programs() { # build bin_dir
  install -d "$2"
  for program in plumdial plumdial-service; do
    install -m755 "$1/$program" "$2/$program"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2/$program"
  done
}

build_deb() { # build out
  local build out stage
  build=$(cd "$1" && pwd)
  out=$2
  mkdir -p "$out"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  local root="$stage/plumdial"
  stage_programs "$build" "$root/usr/bin"
  stage_share "$root/usr/share" plumdial
  install -d "$root/usr/share/doc/plumdial"
  cat > "$root/usr/share/doc/plumdial/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Plumdial

Files: *
Copyright: 2025-$(date -u +%Y) The Plumdial developers
License: proprietary
 All rights reserved.
COPYRIGHT
  printf 'plumdial (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- The Plumdial developers <packages@plumdial.app>  %s\n' \
    "$version" "$version" "$(date -u -R)" | gzip -9n > "$root/usr/share/doc/plumdial/changelog.gz"
  chmod 644 "$root/usr/share/doc/plumdial/"*
  install -d "$root/usr/share/man/man1"
  man_page plumdial "desktop calendar" "Starts Plumdial, or shows the running one's window. A URL of the \\fB$id\\fR scheme given as argument is handed to the running Plumdial." > "$root/usr/share/man/man1/plumdial.1"
  man_page plumdial-service "Plumdial's local calendar service" "The local service Plumdial starts for itself; it is not meant to be started by hand." > "$root/usr/share/man/man1/plumdial-service.1"
  gzip -9n "$root/usr/share/man/man1/"*.1
  chmod 644 "$root/usr/share/man/man1/"*
  # Runtime dependencies from the programs' own libraries, as dpkg-shlibdeps finds them.
  mkdir -p "$stage/debian"
  printf 'Source: plumdial\n\nPackage: plumdial\nArchitecture: amd64\n' > "$stage/debian/control"
  local depends
  depends=$(cd "$stage" && dpkg-shlibdeps -O "plumdial/usr/bin/plumdial" "plumdial/usr/bin/plumdial-service" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  install -d "$root/DEBIAN"
  cat > "$root/DEBIAN/control" <<CONTROL
Package: plumdial
Version: $version
Architecture: amd64
Maintainer: The Plumdial developers <packages@plumdial.app>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: gnome
Priority: optional
Homepage: https://plumdial.app
Description: calm desktop calendar with tasks and an assistant
 Plumdial shows the calendars of your Google and Apple Calendar accounts in
 day and multi-day grids with a month overview, keeps a task list beside the
 calendar, and names the current or next event in the desktop panel.
CONTROL
  (cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) > "$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  local deb="$out/plumdial_${version}_amd64.deb"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
  echo "$deb"
}

build_update() { # build out
  local build out stage
  build=$(cd "$1" && pwd)
  out=$2
  mkdir -p "$out"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  stage_programs "$build" "$stage/bin"
  stage_share "$stage/share" plumdial
  printf '{"version":"%s","platform":"%s"}\n' "$version" "$platform" > "$stage/plumdial-release.json"
  local archive="$out/plumdial-$version-$platform.tar.gz"
  # Sorted names, fixed owners and times: the same build gives the same archive.
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu -C "$stage" -czf "$archive" .
  echo "$archive"
  if [[ -n ${MINISIGN_KEY:-} ]]; then
    minisign -S -s "$MINISIGN_KEY" -m "$archive" -t "file:$(basename "$archive") version:$version" >/dev/null
    python3 - "$archive" "$version" "${UPDATE_BASE_URL:?set UPDATE_BASE_URL to where the archive is published}" <<'MANIFEST' > "$out/latest.json"
import base64, datetime, json, os, sys
archive, version, base = sys.argv[1:4]
signature = base64.b64encode(open(archive + ".minisig", "rb").read()).decode()
print(json.dumps({
    "version": version,
    "notes": os.environ.get("UPDATE_NOTES", ""),
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": base.rstrip("/") + "/" + os.path.basename(archive), "signature": signature}},
}, indent=2))
MANIFEST
    echo "$out/latest.json"
  fi
}

install_relocatable() { # archive root bin_dir
  local archive=$1 root=$2 bin=$3 release
  release=$(tar -xzOf "$archive" ./plumdial-release.json | python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])')
  mkdir -p "$root/versions" "$bin"
  rm -rf "$root/versions/.incoming-$release"
  mkdir "$root/versions/.incoming-$release"
  tar -xzf "$archive" -C "$root/versions/.incoming-$release" --no-same-owner
  rm -rf "$root/versions/$release"
  mv "$root/versions/.incoming-$release" "$root/versions/$release"
  ln -sfn "versions/$release" "$root/current.new" && mv -T "$root/current.new" "$root/current"
  ln -sfn "$root/current/bin/plumdial" "$bin/plumdial"
  echo "$root/current -> versions/$release"
}

case "${1:-}" in
  deb) build_deb "${2:?build folder}" "${3:?output folder}" ;;
  update) build_update "${2:?build folder}" "${3:?output folder}" ;;
  relocatable) install_relocatable "${2:?archive}" "${3:?install root}" "${4:?bin folder}" ;;
  *)
    echo "usage: $0 deb BUILD OUT | update BUILD OUT | relocatable ARCHIVE ROOT BIN_DIR" >&2
    exit 2
    ;;
esac
