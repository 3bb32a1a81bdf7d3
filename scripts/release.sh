#!/bin/bash
# Fills dist/ from the build: the exe, the Debian package of the Linux
# program, the licence notices that both carry inside their page, and
# SHA256SUMS naming every one of them. Given a publisher's key (SIGN_KEY with
# SIGN_CERT, SIGN_PKCS12, or a token: scripts/sign-exe.sh), cadrix.exe is signed and
# the exe as built stays beside it as cadrix-unsigned.exe, the one a rebuild
# matches. Run by `make release`.
set -euo pipefail
cd "$(dirname "$0")/.."

# A release is only worth its checksum if anyone can build it from a commit.
if git rev-parse --git-dir >/dev/null 2>&1 && ! git diff --quiet HEAD --; then
  echo "release: tracked files have uncommitted changes; commit or stash them first" >&2
  exit 1
fi
signing=false
[[ -z ${SIGN_KEY:-}${SIGN_CERT:-}${SIGN_PKCS12:-}${SIGN_PKCS11_MODULE:-} ]] || signing=true

# The package's tools first, so that the build's versions name them too.
scripts/setup.sh release
make --no-print-directory build
rm -rf dist
mkdir dist
# Half a release would pass for one: a step that fails takes dist/ with it.
trap 'rm -rf dist' ERR
scripts/package-deb.sh dist >/dev/null
if $signing; then
  cp build/windows/cadrix.exe dist/cadrix-unsigned.exe
  scripts/sign-exe.sh build/windows/cadrix.exe dist/cadrix.exe
else
  cp build/windows/cadrix.exe dist/
fi
cp page/licences.txt dist/licences.txt
(cd dist && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
echo "release: dist/ from commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
cat dist/SHA256SUMS
