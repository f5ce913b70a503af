#!/usr/bin/env bash
# Registers Plumdial with the desktop: its launcher entry, its icons, and the handler for
# app.plumdial.desktop:// links (the sign-in callback a browser redirects to).
#   desktop-integration.sh register BINARY ICON_DIR   the build tree's app, for `make run`
#   desktop-integration.sh install PREFIX [DESTDIR]    an installed app, for `make install`; the entry names
#                                                      PREFIX, the files land under DESTDIR/PREFIX
#   desktop-integration.sh uninstall PREFIX [DESTDIR]  removes what install added
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
id=app.plumdial.desktop

write_entry() { # exec target_dir
  mkdir -p "$2"
  sed "s|@EXEC@|$1|g" "$here/native/linux/$id.desktop.in" > "$2/$id.desktop"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$2/$id.desktop"; fi
}

install_icons() { # icon_source_dir share_dir [staged]
  for size in 32 128 256; do
    install -Dm644 "$1/${size}x${size}.png" "$2/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  install -Dm644 "$1/plumdial.svg" "$2/icons/hicolor/scalable/apps/$id.svg"
  # A staged tree gets its cache from the system it is installed on.
  if [[ -z ${3:-} ]]; then gtk-update-icon-cache -q -t "$2/icons/hicolor" 2>/dev/null || true; fi
}

register_handler() { # applications_dir
  update-desktop-database -q "$1" 2>/dev/null || true
  if command -v xdg-mime >/dev/null; then xdg-mime default "$id.desktop" "x-scheme-handler/$id"; fi
}

case "${1:-}" in
  register)
    share="${XDG_DATA_HOME:-$HOME/.local/share}"
    write_entry "$2" "$share/applications"
    install_icons "$3" "$share"
    register_handler "$share/applications"
    ;;
  install)
    prefix=$2 dest=${3:-}
    write_entry "$prefix/bin/plumdial" "$dest$prefix/share/applications"
    install_icons "$here/icons" "$dest$prefix/share" "$dest"
    sed -e "s/@VERSION@/$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$here/plumdial.config.json")/" \
      -e "s/@DATE@/$(date -u +%Y-%m-%d)/" "$here/native/linux/$id.metainfo.xml" |
      install -Dm644 /dev/stdin "$dest$prefix/share/metainfo/$id.metainfo.xml"
    # A staged install (DESTDIR) is registered by whoever installs it for real.
    if [[ -z $dest ]]; then register_handler "$prefix/share/applications"; fi
    ;;
  uninstall)
    prefix=$2 dest=${3:-}
    rm -f "$dest$prefix/share/applications/$id.desktop" "$dest$prefix/share/metainfo/$id.metainfo.xml" \
      "$dest$prefix/share/icons/hicolor/scalable/apps/$id.svg"
    for size in 32 128 256; do rm -f "$dest$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"; done
    if [[ -z $dest ]]; then update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true; fi
    ;;
  *)
    echo "usage: $0 register BINARY ICON_DIR | install PREFIX [DESTDIR] | uninstall PREFIX [DESTDIR]" >&2
    exit 2
    ;;
esac
