#!/bin/bash
# Checks that a commit makes a release anyone can verify. Two fresh clones of
# HEAD make their release one after the other, in folders of different paths
# and with different time zones and locales, the first signed with a
# throwaway key made here; their outputs must be the same bytes, both
# releases must pass `sha256sum -c` and name the same unsigned exe and
# package, the signed exe must verify and, without its signature, be the
# other clone's exe, and the notices must be the ones the exe carries.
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
# A publisher's key for an hour, as a signing test would have it.
mkdir "$work/key"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Cadrix release check' \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key/key.pem" -out "$work/key/cert.pem" 2>/dev/null
build "$first" release TZ=UTC LC_ALL=C.UTF-8 SIGN_KEY="$work/key/key.pem" SIGN_CERT="$work/key/cert.pem"
# TZ=UTC-14 is fourteen hours ahead of UTC, so a leaked date differs too.
build "$second" release TZ=UTC-14 LC_ALL=C
say "built in $((SECONDS - start)) s with"
grep '^versions:' "$first.log" | sed 's/^/  /'

failed=0
fail() { say "FAILED: $*"; failed=$((failed + 1)); }

# A build that printed its versions before its compilers ran names none of them.
grep -q '^versions: x86_64-w64-mingw32-g++' "$first.log" || fail "the build did not print the version of the exe's compiler"

deb=$(cd "$second/dist" 2>/dev/null && echo cadrix_*_amd64.deb)
outputs+=("dist/$deb")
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

listed() { find "$1/dist" -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' '; }
[[ $(listed "$first") == "SHA256SUMS cadrix-unsigned.exe cadrix.exe $deb licences.txt " ]] ||
  fail "the signed release holds $(listed "$first")"
[[ $(listed "$second") == "SHA256SUMS cadrix.exe $deb licences.txt " ]] || fail "the release holds $(listed "$second")"
for clone in "$first" "$second"; do
  if (cd "$clone/dist" && sha256sum --check --strict --quiet SHA256SUMS); then
    say "dist/ passes sha256sum -c in ${clone#"$work"/}"
  else
    fail "dist/ fails sha256sum -c in ${clone#"$work"/}"
  fi
done
sum() { sed -n "s/^\([0-9a-f]*\)  $2\$/\1/p" "$1/dist/SHA256SUMS"; }
if [[ -n $(sum "$second" cadrix.exe) && $(sum "$first" cadrix-unsigned.exe) == "$(sum "$second" cadrix.exe)" &&
      $(sum "$first" "$deb") == "$(sum "$second" "$deb")" ]]; then
  say "both SHA256SUMS name the same unsigned exe and package"
else
  fail "the signed release's SHA256SUMS names another unsigned exe or package than the other clone's"
fi
if [[ $(sha256sum <"$second/build/windows/cadrix.exe") == "$(sum "$first" cadrix-unsigned.exe)  -" ]]; then
  say "the other clone's build/windows/cadrix.exe is the signed release's cadrix-unsigned.exe"
else
  fail "the other clone's build/windows/cadrix.exe is not the signed release's cadrix-unsigned.exe"
fi
if osslsigncode verify -CAfile "$work/key/cert.pem" -in "$first/dist/cadrix.exe" >"$work/verify.log" 2>&1; then
  say "the signed exe verifies"
else
  fail "the signed exe does not verify:"
  tail -n 5 "$work/verify.log"
fi
osslsigncode remove-signature -in "$first/dist/cadrix.exe" -out "$work/stripped.exe" >/dev/null 2>&1 || true
if cmp -s "$work/stripped.exe" "$second/build/windows/cadrix.exe"; then
  say "the signed exe without its signature is the other clone's exe"
else
  fail "the signed exe without its signature is not the other clone's exe"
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
