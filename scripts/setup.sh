#!/bin/bash
# Installs what building, running and testing need on a fresh Debian 12
# machine; does nothing that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config googletest libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev libx11-dev
  chromium firefox-esr webkit2gtk-driver
  imagemagick libvips-tools unzip zip
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool xauth
  strace
)

missing=()
# Node may come from elsewhere than Debian (its npm then conflicts with
# Debian's), so it is judged by the commands, not the packages.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if ((EUID == 0)); then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The test drivers need Node.js 20 or later; Debian 12's own is 18, so a
# machine that has only that one is told so here, not by a later failure.
major=$(node -p 'process.versions.node.split(".")[0]')
if ((major < 20)); then
  echo "setup: Node.js $(node --version) is too old; install Node.js 20 or later (Debian 12's own is 18) and run this again" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  # No package here fetches a browser; should one ever try, it must not.
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
