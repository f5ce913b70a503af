#!/usr/bin/env bash
# Registers Plumdial with the desktop: its launcher entry, its icons, and the handler for
# app.plumdial.desktop:// links (the sign-in callback a browser redirects to).
#   desktop-integration.sh register BINARY ICON_DIR   the build tree's app, for `make run`
#   desktop-integration.sh install PREFIX              an installed app, for `make install`
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
id=app.plumdial.desktop

write_entry() { # exec target_dir
  mkdir -p "$2"
  sed "s|@EXEC@|$1|g" "$here/native/linux/$id.desktop.in" > "$2/$id.desktop"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$2/$id.desktop"; fi
}

install_icons() { # icon_source_dir share_dir
  for size in 32 128 256; do
    install -Dm644 "$1/${size}x${size}.png" "$2/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  install -Dm644 "$1/plumdial.svg" "$2/icons/hicolor/scalable/apps/$id.svg"
  gtk-update-icon-cache -q -t "$2/icons/hicolor" 2>/dev/null || true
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
    write_entry "$2/bin/plumdial" "$2/share/applications"
    install_icons "$here/icons" "$2/share"
    register_handler "$2/share/applications"
    ;;
  *)
    echo "usage: $0 register BINARY ICON_DIR | install PREFIX" >&2
    exit 2
    ;;
esac
