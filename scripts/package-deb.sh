#!/bin/bash
# Builds the Debian package of the Linux program from build/, into the folder
# given (dist/ by default): dist/cadrix_VERSION_amd64.deb. Every time inside
# it is SOURCE_DATE_EPOCH, else the commit's, so one commit packs the same
# bytes. Run by `make release`; packaging/linux holds what it installs.
# Usage: scripts/package-deb.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
program=build/native/cadrix
[[ -x $program ]] || { echo "package: $program is missing: run make build" >&2; exit 1; }

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

# The commit's own version: a tag vX.Y.Z on it, else the last such tag (or
# 0) with the commit's time and name after it, so later commits sort later;
# 0 outside a git checkout.
version() {
  local commit tag
  commit=$(git rev-parse --verify --quiet HEAD) || { echo 0; return; }
  if tag=$(git describe --tags --exact-match --match 'v[0-9]*' HEAD 2>/dev/null); then
    echo "${tag#v}"
    return
  fi
  tag=$(git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD 2>/dev/null || echo v0)
  echo "${tag#v}+git$(date -u -d "@$(git log -1 --format=%ct)" +%Y%m%d.%H%M%S).${commit:0:7}"
}
version=$(version)
dpkg --validate-version "$version" || { echo "package: $version is no Debian version" >&2; exit 1; }
appid=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' packaging/linux/cadrix.metainfo.xml)

work=$(mktemp -d "${TMPDIR:-/tmp}/cadrix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/DEBIAN"
# Each file's mode is set here, so the umask of the build makes no difference.
put() { install -D -m "$1" "$2" "$root/$3"; }

# Stripped as Debian's own packages are, with the build ID kept: it names the
# build, and gdb finds its symbols by it.
put 0755 "$program" usr/bin/cadrix
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/cadrix"
put 0644 packaging/linux/cadrix.desktop usr/share/applications/cadrix.desktop
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)/" \
  packaging/linux/cadrix.metainfo.xml >"$work/metainfo.xml"
put 0644 "$work/metainfo.xml" "usr/share/metainfo/$appid.metainfo.xml"

icons=usr/share/icons/hicolor
node packaging/linux/icon.mjs "$work/cadrix.svg"
put 0644 "$work/cadrix.svg" "$icons/scalable/apps/cadrix.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert --width "$size" --height "$size" "$work/cadrix.svg" --output "$work/cadrix-$size.png"
  put 0644 "$work/cadrix-$size.png" "$icons/${size}x$size/apps/cadrix.png"
done

doc=usr/share/doc/cadrix
# The notices as the page carries them, but for the GPL's full text, which
# Debian keeps once for every package in /usr/share/common-licenses.
awk '
  /^GPL version 3$/ { heading = 1 }
  heading && /^ *GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007$/ {
    print "The GNU General Public License version 3 is in /usr/share/common-licenses/GPL-3."
    print ""
    skipping = 1; heading = 0; replaced = 1
  }
  skipping && /^\(The MIT License\)$/ { skipping = 0 }
  !skipping { print }
  END { if (!replaced || skipping) exit 1 }
' page/licences.txt >"$work/notices" || { echo "package: page/licences.txt no longer holds the GPL where it did" >&2; exit 1; }
cat packaging/linux/copyright.head "$work/notices" >"$work/copyright"
put 0644 "$work/copyright" "$doc/copyright"
# A native package's changelog: this one version, built from its commit.
{
  echo "cadrix ($version) unstable; urgency=medium"
  echo
  echo "  * Built from commit $(git rev-parse --verify --quiet HEAD || echo unknown)."
  echo
  echo " -- $(sed -n 's/^Maintainer: //p' packaging/linux/control)  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/changelog"
gzip -9n <"$work/changelog" >"$work/changelog.gz"
put 0644 "$work/changelog.gz" "$doc/changelog.gz"
gzip -9n <packaging/linux/cadrix.1 >"$work/cadrix.1.gz"
put 0644 "$work/cadrix.1.gz" usr/share/man/man1/cadrix.1.gz

# The libraries' packages, as dpkg-shlibdeps finds them from the program's
# own links; it reads them from a source tree's debian/control.
mkdir -p "$work/shlibs/debian"
printf 'Source: cadrix\n\nPackage: cadrix\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/cadrix" 2>"$work/shlibs.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibs.log" >&2; exit 1; }
[[ -n $depends ]] || { echo "package: dpkg-shlibdeps found no dependencies:" >&2; cat "$work/shlibs.log" >&2; exit 1; }
# Counted as dpkg-gencontrol counts: each file in whole KiB, each folder as
# one, so that the file system it was staged on makes no difference.
size=$(cd "$root" && find usr -printf '%y %s\n' | awk '{ total += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print total }')
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" packaging/linux/control >"$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/control"
(cd "$root" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs -d '\n' md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
deb="$out/cadrix_${version}_amd64.deb"
# One compressor thread: xz's output depends on how many it has.
dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb"
