#!/bin/bash
# Makes the benchmark's batch of images, reproducibly from a seed, and caches
# it: build/bench/batch/<version>-<seed>/ is reused while its stamp exists.
#   bench/batch.sh [seed]        prints the batch folder on stdout
# Contents (238 distinct images):
#   photos/   100 camera-like JPEGs of 12 MP, 40 of 24 MP (quality 92)
#   webp/     25 WebP photos of 12 MP (quality 85)
#   png/      25 screenshots (1920x1080 to 2880x1800), 10 graphics with alpha,
#             8 photos of 12 MP
#   zipped/   20 JPEGs of 12 MP and 5 WebP + 5 PNG, kept loose for the
#             command-line peers and packed into archives/shoot.zip and
#             archives/assets.zip under folders
set -euo pipefail
cd "$(dirname "$0")/.."

# Bump when the recipes below change, so a stale cache is never reused.
version=4

if [[ ${1:-} == job ]]; then
  # One image: job <kind> <seed> <width> <height> <output>
  kind=$2 seed=$3 w=$4 h=$5 out=$6
  RANDOM=$seed
  # ImageMagick by its own name (a bare convert on PATH may be another
  # program), one thread per job: the batch runs one job per core.
  if command -v magick >/dev/null; then im=(magick); else im=(convert-im6.q16); fi
  im+=(-limit thread 1)
  # Coloured fractal clouds with sensor-like noise: detail at every scale,
  # so the encoders see what camera files give them.
  photo=(-seed "$seed" -size "${w}x$h" plasma:fractal -blur 0x1.5 -attenuate 0.3 +noise Gaussian)
  case $kind in
    jpeg) "${im[@]}" "${photo[@]}" -quality 92 "$out" ;;
    webp) "${im[@]}" "${photo[@]}" -quality 85 "$out" ;;
    # 8 bits a channel, as a camera's or an editor's PNG export, not Q16's 16.
    photo-png) "${im[@]}" "${photo[@]}" -depth 8 PNG24:"$out" ;;
    screenshot)
      draw=(-fill '#2d6cdf' -draw "rectangle 0,0 $w,64" -fill white
            -draw "rectangle 40,120 $((w / 2)),$((h - 60))" -fill '#333' -font DejaVu-Sans -pointsize 22)
      for ((y = 170; y < h - 90; y += 34)); do
        draw+=(-draw "text 60,$y 'Row $((RANDOM % 900)): order $((RANDOM)) shipped to client $((RANDOM % 97)), total ¥$((RANDOM)).$((RANDOM % 100))'")
      done
      "${im[@]}" -size "${w}x$h" gradient:'#f4f6f9-#dfe4ea' "${draw[@]}" \
        \( -seed "$seed" -size "$((w / 3))x$((h / 3))" plasma:fractal -blur 0x1 \) \
        -geometry "+$((w / 2 + 80))+160" -composite "$out" ;;
    graphic)
      draw=()
      for ((i = 0; i < 24; i++)); do
        x=$((RANDOM % w)) y=$((RANDOM % h)) r=$((40 + RANDOM % (w / 6)))
        draw+=(-fill "rgba($((RANDOM % 256)),$((RANDOM % 256)),$((RANDOM % 256)),0.$((5 + RANDOM % 5)))"
               -draw "circle $x,$y $((x + r)),$y")
      done
      "${im[@]}" -size "${w}x$h" xc:none "${draw[@]}" PNG32:"$out" ;;
  esac
  exit 0
fi

seed=${1:-20260531}
dir=build/bench/batch/$version-$seed
if [[ -f $dir/.done ]]; then echo "$dir"; exit 0; fi
rm -rf "$dir"
mkdir -p "$dir"/{photos,webp,png,zipped/shoot/客户甲/第一天,zipped/shoot/客户甲/第二天,zipped/assets/web/banners,zipped/assets/logos,archives}

# Every job's own seed comes from the batch seed and its number, so one
# image never changes when another recipe does.
jobs=()
job() { jobs+=("$1 $((seed + ${#jobs[@]})) $2 $3 $dir/$4"); }
for i in $(seq -f %03g 1 100); do
  if ((10#$i % 4 == 0)); then job jpeg 3000 4000 "photos/j12-$i.jpg"; else job jpeg 4000 3000 "photos/j12-$i.jpg"; fi
done
for i in $(seq -f %03g 1 40); do
  if ((10#$i % 5 == 0)); then job jpeg 4000 6000 "photos/j24-$i.jpg"; else job jpeg 6000 4000 "photos/j24-$i.jpg"; fi
done
for i in $(seq -f %03g 1 25); do
  if ((10#$i % 3 == 0)); then job webp 3000 4000 "webp/w-$i.webp"; else job webp 4000 3000 "webp/w-$i.webp"; fi
done
sizes=(1920x1080 2560x1440 2880x1800)
for i in $(seq -f %03g 1 25); do
  s=${sizes[10#$i % 3]}; job screenshot "${s%x*}" "${s#*x}" "png/s-$i.png"
done
for i in $(seq -f %03g 1 10); do job graphic 2048 2048 "png/g-$i.png"; done
for i in $(seq -f %03g 1 20); do
  day=第一天; ((10#$i > 10)) && day=第二天
  if ((10#$i % 4 == 0)); then w=3000 h=4000; else w=4000 h=3000; fi
  job jpeg $w $h "zipped/shoot/客户甲/$day/IMG_0$i.jpg"
done
for i in 1 2 3 4 5; do job webp 4000 3000 "zipped/assets/web/banners/banner-$i.webp"; done
for i in 1 2 3; do job screenshot 2560 1440 "zipped/assets/web/page-$i.png"; done
for i in 1 2; do job graphic 2048 2048 "zipped/assets/logos/logo-$i.png"; done
# Last, so that every earlier image keeps its seed.
for i in $(seq -f %03g 1 8); do job photo-png 4000 3000 "png/p-$i.png"; done

echo "bench: making ${#jobs[@]} images in $dir on $(nproc) cores" >&2
printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -L 1 "$0" job

# Fixed dates and -X keep the archives byte for byte the same from run to run.
find "$dir/zipped" -exec touch -d '2026-05-31 12:00:00' {} +
for name in shoot assets; do
  (cd "$dir/zipped/$name" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' |
    zip -q -X -@ "../../archives/$name.zip")
done

# The manifest: one line per image, in the order an archive lists it.
{
  printf 'path\ttype\twidth\theight\tbytes\n'
  (cd "$dir" && find photos webp png zipped -type f | LC_ALL=C sort |
    while read -r path; do
      printf '%s\t%s\n' "$path" "$(identify -ping -format '%m %w %h %B' "$path[0]" | tr ' ' '\t')"
    done)
} >"$dir/manifest.tsv"
touch "$dir/.done"
echo "$dir"
