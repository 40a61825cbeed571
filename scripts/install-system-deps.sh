#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang-format-14 clang-tidy-14
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libnotify-dev libgtest-dev nlohmann-json3-dev
  xvfb xauth xdotool x11-utils imagemagick dbus libnotify-bin xdg-utils webkit2gtk-driver
  python3-gi gir1.2-glib-2.0 gir1.2-javascriptcoregtk-4.1
  desktop-file-utils appstream dpkg-dev
  chromium fonts-dejavu-core openssl libnss3-tools
  postgresql
  nodejs npm
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 zip
)

missing=()
for p in "${PACKAGES[@]}"; do
  # Node may come from elsewhere than Debian (nvm, a tarball): a working node and npm are enough.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "==> Installing the Debian packages the build and the tests need (a few minutes the first time):"
  echo "    ${missing[*]}"
  echo "==> Reading the package lists (apt-get update)…"
  $SUDO apt-get update -qq
  echo "==> Downloading and installing (apt-get install)…"
  # -q keeps one line per package fetched and set up: progress without the progress bars.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
