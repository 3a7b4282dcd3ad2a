#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine; does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libicu-dev libx11-dev libxi-dev libgtest-dev googletest
  # icons: every size rendered from icons/ai.zelqa.app.svg
  librsvg2-bin
  # run time (the tray library is loaded with dlopen)
  libayatana-appindicator3-1 xdg-utils desktop-file-utils
  # tests
  xvfb xauth dbus dbus-x11 xdotool x11-utils minisign openssl python3-gi gir1.2-glib-2.0 python3-xlib at-spi2-core gir1.2-atspi-2.0
  chromium clang-16 libclang-rt-16-dev
  # localedef and its sources: a test makes a locale that writes numbers with a decimal comma
  locales
  # stack traces with source lines when a fuzz target fails
  llvm-14
  # the format check (one version: others lay some code out differently)
  clang-format-14
  # the installed launcher entry and metadata are checked by their validators
  appstream
)

# Node.js may come from another source than Debian's packages; only add Debian's when none is there.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages pinned by package-lock.json; reinstalled only when the lock changes.
if [ -f package-lock.json ]; then
  stamp=node_modules/.zelqa-lock
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
fi
