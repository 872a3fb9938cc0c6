#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tavrel needs.
# Safe to run again: apt-get skips what is already there. Works as root or through sudo.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev googletest
  # the format check (scripts/check-format.sh)
  clang-format
  # running the program: fonts for Chinese, sandbox for web content, video playback
  fonts-wqy-microhei bubblewrap xdg-dbus-proxy
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gl
  # window and end-to-end tests
  xvfb xauth x11-utils xdotool imagemagick dbus-x11 at-spi2-core
  python3 python3-gi python3-pyatspi gir1.2-atspi-2.0 openssl curl ffmpeg iproute2
  # films play with sound into a test's own PulseAudio server with a null sink; the players
  # suite's window manager, for a page's fullscreen
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio openbox
  # fuzzing: clang with libFuzzer and the sanitizer runtimes (a recommendation of clang-14 only,
  # so --no-install-recommends would leave -fsanitize=fuzzer without its library)
  clang libclang-rt-14-dev
  # the Windows program: cross compiler and Wine to test it
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 fonts-wine
  # its installer (CPack's NSIS generator)
  nsis
  # the package test judges the .deb with Debian's own tools
  lintian desktop-file-utils appstream
  # the reads ask GIO's proxy resolver (the desktop's proxy settings); the proxy tests set the
  # desktop's setting in a private dconf
  glib-networking gsettings-desktop-schemas dconf-cli dconf-gsettings-backend
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# npm, for hls.js (which the program carries) and the players suite's web players; a Node.js
# that brings its own npm is kept.
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The npm packages exactly as their lock files pin them: hls.js, which the program carries, the
# players suite's web players and the page scripts' linter. Only their files are used (hls.js is
# compiled into the program, the players' dist/ files are served to a page, the linter runs from
# its folder), so none of their install scripts is run; each project's .npmrc says so too, for an
# npm run by hand. Every package they pin admits Node.js 18.18, so Debian 12's own nodejs (18.20)
# installs them without a warning; an older one makes npm warn (EBADENGINE) about the linter.
here="$(cd "$(dirname "$0")/.." && pwd)"
if ! node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
              process.exit(major > 18 || (major === 18 && minor >= 18) ? 0 : 1)' 2>/dev/null; then
  echo "install-deps: Node.js $(node --version 2>/dev/null || echo '(none)') is older than 18.18, which the page scripts' linter (ESLint 9) needs"
fi
for project in third_party/hls.js tests/players tools/lint; do
  if ! (cd "$here/$project" && npm ls --all >/dev/null 2>&1); then
    (cd "$here/$project" && npm ci --ignore-scripts --no-audit --no-fund)
  fi
done
