#!/usr/bin/env bash
# Installs the Debian packages Plumdial builds and tests with. Safe to run again:
# it asks apt only when something is missing, so `make run` stays fast once set up.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  # shared libraries
  nlohmann-json3-dev libfmt-dev
  # service
  libsqlite3-dev libcpp-httplib-dev libssl-dev libsodium-dev libical-dev libhowardhinnant-date-dev libcurl4-openssl-dev libxml2-dev zlib1g-dev
  # offline speech to text: the recognizer runs on Debian's NumPy with OpenBLAS (no PyPI package needed)
  python3-numpy libopenblas0-pthread
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev wrk time radicale xandikos python3 python3-dateutil python3-aiosmtpd openssl minisign
  espeak-ng
  # a second iCalendar reader for the invitation mail tests
  python3-icalendar
  xvfb xauth dbus dbus-x11 xdotool webkit2gtk-driver chromium fonts-liberation
  # packages and their checks (scripts/package.sh, scripts/test-packages.sh)
  dpkg-dev lintian appstream
  # style checks (scripts/lint.sh)
  clang-format-14 flake8
  # desktop integration
  desktop-file-utils xdg-utils libglib2.0-bin
  # web UI toolchain
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # Node from another source (nodesource, nvm) counts as present.
  if [[ $p == nodejs && -x "$(command -v node)" ]]; then continue; fi
  if [[ $p == npm && -x "$(command -v npm)" ]]; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
