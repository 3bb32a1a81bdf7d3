#!/bin/bash
# Checks that a commit makes a release anyone can verify. Two fresh clones of
# HEAD are built one after the other, in folders of different paths and with
# different time zones and locales; their outputs must be the same bytes, the
# release made in the first must pass `sha256sum -c`, its checksum must match
# the second clone's exe, and its notices must be the ones the exe carries.
# Only the commit is checked: uncommitted changes are not part of it.
# Usage: scripts/check-release.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
outputs=(build/page/cadrix.html build/windows/cadrix.exe build/native/cadrix)

say() { echo "check-release: $*"; }

if ! commit=$(git rev-parse --verify --quiet HEAD); then
  say "skipped: not a git checkout, so there is no commit to build"
  exit 0
fi
git diff --quiet HEAD -- || say "note: uncommitted changes are not checked, only commit ${commit:0:7}"

work=$(mktemp -d "${TMPDIR:-/tmp}/cadrix-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
first=$work/a
second=$work/second/another-clone

# build FOLDER TARGET [VARIABLE=VALUE...]: a fresh clone of the commit, the
# locked packages from npm's cache (nothing is fetched), then `make TARGET`
# with nothing of this shell's make or SOURCE_DATE_EPOCH.
build() {
  local folder=$1 target=$2
  shift 2
  mkdir -p "$(dirname "$folder")"
  git clone --quiet --shared --no-checkout . "$folder"
  git -C "$folder" -c advice.detachedHead=false checkout --quiet --detach "$commit"
  if ! (cd "$folder" && npm ci --offline --omit=dev --ignore-scripts --no-audit --no-fund) >"$folder.log" 2>&1; then
    say "npm ci --offline failed in a clone (has npm ci run here once?):" >&2
    tail -n 20 "$folder.log" >&2
    exit 1
  fi
  if ! (cd "$folder" && env -u SOURCE_DATE_EPOCH -u MAKEFLAGS -u MAKELEVEL -u MFLAGS "$@" \
          make --no-print-directory "$target" JOBS="$jobs") >"$folder.log" 2>&1; then
    say "make $target failed in a fresh clone:" >&2
    tail -n 30 "$folder.log" >&2
    exit 1
  fi
}

say "building commit ${commit:0:7} twice"
start=$SECONDS
build "$first" release TZ=UTC LC_ALL=C.UTF-8
# TZ=UTC-14 is fourteen hours ahead of UTC, so a leaked date differs too.
build "$second" build TZ=UTC-14 LC_ALL=C
say "built in $((SECONDS - start)) s with"
grep '^versions:' "$first.log" | sed 's/^/  /'

failed=0
fail() { say "FAILED: $*"; failed=$((failed + 1)); }

# A build that printed its versions before its compilers ran names none of them.
grep -q '^versions: x86_64-w64-mingw32-g++' "$first.log" || fail "the build did not print the version of the exe's compiler"

for output in "${outputs[@]}"; do
  if [[ ! -f $first/$output || ! -f $second/$output ]]; then
    fail "$output was not built"
  elif cmp -s "$first/$output" "$second/$output"; then
    say "same bytes: $output"
  else
    fail "$output differs between the two clones"
    if command -v diffoscope >/dev/null; then
      diffoscope --no-progress --text - "$first/$output" "$second/$output" | head -n 80 || true
    else
      cmp -l "$first/$output" "$second/$output" | head -n 10 |
        awk '{ printf "  byte %d: %s against %s (octal)\n", $1, $2, $3 }' || true
      say "(where diffoscope is installed, it tells what those bytes are)"
    fi
  fi
done

listing=$(find "$first/dist" -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "SHA256SUMS cadrix.exe licences.txt " ]] || fail "dist/ holds $listing"
if (cd "$first/dist" && sha256sum --check --strict --quiet SHA256SUMS); then
  say "dist/ passes sha256sum -c"
else
  fail "dist/ fails sha256sum -c"
fi
if (cd "$second/build/windows" && sha256sum --check --strict --quiet "$first/dist/SHA256SUMS"); then
  say "the other clone's exe matches dist/SHA256SUMS"
else
  fail "the other clone's exe does not match dist/SHA256SUMS"
fi
# The exe holds the page's bytes, and the page shows the notices escaped.
if node -e '
  const { readFileSync } = require("node:fs");
  const [exe, page, notices] = process.argv.slice(1).map((path) => readFileSync(path));
  const shown = notices.toString().replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  process.exit(exe.includes(page) && page.toString().includes(shown) ? 0 : 1);
' "$first/dist/cadrix.exe" "$first/build/page/cadrix.html" "$first/dist/licences.txt"; then
  say "dist/licences.txt holds the notices the exe carries"
else
  fail "dist/licences.txt is not what the exe carries"
fi

say "$((SECONDS - start)) s in all; $failed failed"
((failed == 0))
