#!/bin/bash
# Prints what shaped the build's bytes, so that anyone can build the same: the
# version of each tool and, where dpkg knows the files, the Debian packages
# that hold the tool and the libraries linked into the programs.
set -uo pipefail
cd "$(dirname "$0")/.." || exit

# " [package version, ...]" for the given files, or nothing off Debian.
packages() {
  command -v dpkg-query >/dev/null || return 0
  local owners names
  mapfile -t owners < <(readlink -f "$@" | xargs -d '\n' dpkg-query -S 2>/dev/null | sed 's/:.*//' | sort -u)
  ((${#owners[@]})) || return 0
  names=$(dpkg-query -W -f='${Package} ${Version}, ' "${owners[@]}" 2>/dev/null)
  echo " [${names%, }]"
}

# The C++ compiler that CMake chose for a build tree, with the linker it drives.
toolchain() {
  local tree=$1 cxx ld
  shift
  cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null)
  [[ -n $cxx ]] || return 0
  ld=$(command -v "$("$cxx" -print-prog-name=ld)")
  local libraries=()
  for library in "$@"; do libraries+=("$("$cxx" -print-file-name="$library")"); done
  echo "versions: ${cxx##*/} $("$cxx" -dumpfullversion)$(packages "$cxx" "$("$cxx" -print-prog-name=cc1plus)" "${libraries[@]}")," \
    "ld $("$ld" --version | head -n 1 | awk '{print $NF}')$(packages "$ld")"
}

node=$(command -v node)
jszip=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' node_modules/jszip/package.json 2>/dev/null | head -n 1)
cmake=$(command -v cmake)
echo "versions: node $("$node" --version)$(packages "$node"), JSZip ${jszip:-not installed}," \
  "cmake $("$cmake" --version | head -n 1 | awk '{print $NF}')$(packages "$cmake")"
toolchain build/native libstdc++.a
toolchain build/windows libstdc++.a libgcc.a libwinpthread.a
# The host program is built against these libraries' headers.
if webkit=$(pkg-config --modversion webkit2gtk-4.1 gtk+-3.0 2>/dev/null); then
  include=$(pkg-config --variable=includedir webkit2gtk-4.1)
  echo "versions: WebKitGTK ${webkit%%$'\n'*}, GTK ${webkit##*$'\n'}$(packages \
    "$include/webkitgtk-4.1/webkit2/webkit2.h" "$include/gtk-3.0/gtk/gtk.h")"
fi

# The Debian package's own tools: the icon's renderer, the packer with its
# compressor, and gzip (scripts/package-deb.sh); the release sets them up.
if rsvg=$(command -v rsvg-convert); then
  tools=$(dpkg-query -W -f='${Package} ${Version}, ' librsvg2-bin dpkg liblzma5:amd64 gzip 2>/dev/null)
  echo "versions: package: rsvg-convert $("$rsvg" --version | awk '{print $NF}')," \
    "dpkg-deb $(dpkg-deb --version | head -n 1 | awk '{print $(NF-1)}')${tools:+ [${tools%, }]}"
fi

# The one time in an output: the exe's header stamp (see launcher/windows).
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  echo "versions: SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH (given)"
elif commit=$(git log -1 --format='%h %ct' 2>/dev/null); then
  git diff --quiet HEAD -- 2>/dev/null || commit+=" (and uncommitted changes)"
  echo "versions: commit ${commit%% *}, SOURCE_DATE_EPOCH ${commit#* }"
else
  echo "versions: no commit and no SOURCE_DATE_EPOCH: the exe's time stamp is 0"
fi
