#!/bin/bash
# Fills dist/ from the build: the exe, its SHA256SUMS and the licence notices
# that the exe carries inside its page. Run by `make release`.
set -euo pipefail
cd "$(dirname "$0")/.."

# A release is only worth its checksum if anyone can build it from a commit.
if git rev-parse --git-dir >/dev/null 2>&1 && ! git diff --quiet HEAD --; then
  echo "release: tracked files have uncommitted changes; commit or stash them first" >&2
  exit 1
fi

make --no-print-directory build
rm -rf dist
mkdir dist
cp build/windows/cadrix.exe dist/
cp page/licences.txt dist/licences.txt
(cd dist && sha256sum cadrix.exe >SHA256SUMS)
echo "release: dist/ from commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
cat dist/SHA256SUMS
