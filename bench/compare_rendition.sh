#!/usr/bin/env bash
# Sets the rendition benchmark beside its peers on the same inputs:
#   - djpeg -scale 1/8 on the 6000 x 4000 JPEG: the decode floor for a thumbnail;
#   - vips avg on the 4000 x 3000 PNG: its full decode, the floor for any PNG rendition;
#   - vipsthumbnail for every input at the thumbnail and preview sizes.
# Process start-up is taken off the peers' times (vips --version, djpeg -version).
# Prints each figure as ours / peer, the BMP thumbnails beside the toolkit's
# reader (the 1 KB files declaring 15000 x 15000 pixels among them), then
# the peak memory of one rendition. bench/compare_python_pipeline.sh sets
# the renditions beside an in-process Python pipeline.
#
#   bench/compare_rendition.sh [path/to/rendition_bench]
#
# Inputs lie in ORVANTE_BENCH_DATA (default $TMPDIR/orvante-rendition-bench),
# made by the benchmark program on its first run. RUNS (default 7) runs per
# peer figure, the median counts. vipsthumbnail runs with VIPS_CONCURRENCY=1,
# the budget a rendition has here; PEER_CONCURRENCY changes that. CREEP=n also
# runs n renditions per thread with each allocator remedy (slow).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bench/rendition_bench}
[[ -x $bench ]] || { echo "no benchmark program at $bench (build target rendition_bench)" >&2; exit 1; }
export ORVANTE_BENCH_DATA=${ORVANTE_BENCH_DATA:-${TMPDIR:-/tmp}/orvante-rendition-bench}
data=$ORVANTE_BENCH_DATA
runs=${RUNS:-7}
peer_threads=${PEER_CONCURRENCY:-1}
for tool in djpeg vips vipsthumbnail; do
  command -v "$tool" >/dev/null || { echo "missing $tool (packages libjpeg-turbo-progs, libvips-tools)" >&2; exit 1; }
done

# Makes the inputs when they are not there yet; runs no benchmark.
"$bench" --benchmark_filter='^$' 2>&1 >/dev/null | { grep -v 'Failed to match' >&2 || true; }

jpeg=$data/photo-6000x4000-q92.jpg
jpeg_o6=$data/photo-6000x4000-q92-orientation6.jpg
png=$data/alpha-4000x3000.png
bmp=$data/plain-3000x2000.bmp
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Median wall time of a command in milliseconds (output discarded).
median_ms() {
  local times=() start end i
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo nan; return; }  # warm-up, and a check it works
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a - b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }

# Ours: median real time of five repetitions of one benchmark, in milliseconds.
ours_ms() {
  "$bench" --benchmark_filter="^rendition/$1/real_time\$" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"?$/ {printf "%.1f", $3}'
}
thumb() {
  local box=$1 q=$2 in=$3
  VIPS_CONCURRENCY=$peer_threads vipsthumbnail "$in" -s "$box" -o "$out/t.jpg[Q=$q,optimize_coding,interlace,strip]"
}
# Each of our figures is taken right after its peer's, so that a change in
# the machine's load falls on both alike.
row() {
  local name=$1 peer=$2 what=$3 ours
  ours=$(ours_ms "$name")
  printf '%-20s %9s %9s %7s  %s\n' "$name" "$ours" "$peer" "$(ratio "$ours" "$peer")" "$what"
}

vips_start=$(median_ms vips --version)
djpeg_start=$(median_ms djpeg -version)
echo "start-up taken off: vips ${vips_start} ms, djpeg ${djpeg_start} ms; vipsthumbnail with VIPS_CONCURRENCY=$peer_threads"
printf '%-20s %9s %9s %7s  %s\n' rendition "ours ms" "peer ms" ratio peer
for key in jpeg jpeg_o6 png_alpha bmp; do
  case $key in jpeg) in=$jpeg ;; jpeg_o6) in=$jpeg_o6 ;; png_alpha) in=$png ;; bmp) in=$bmp ;; esac
  row "$key/thumb" "$(minus "$(median_ms thumb 200x160 50 "$in")" "$vips_start")" vipsthumbnail
  row "$key/preview" "$(minus "$(median_ms thumb 960x800 85 "$in")" "$vips_start")" vipsthumbnail
done
row jpeg/thumb "$(minus "$(median_ms djpeg -scale 1/8 -outfile /dev/null "$jpeg")" "$djpeg_start")" \
  "djpeg -scale 1/8, the decode floor (target <= 1.2)"
png_floor=$(minus "$(median_ms vips avg "$png")" "$vips_start")
row png_alpha/thumb "$png_floor" "vips avg, full decode (target <= 1.2)"
row png_alpha/preview "$png_floor" "vips avg, full decode (target <= 1.2)"

echo
echo "BMP thumbnails, ours beside the toolkit's reader (the route before ours):"
printf '%-20s %9s %9s %7s\n' input "ours ms" "before ms" ratio
toolkit_ms() {
  "$bench" --benchmark_filter="^rendition_toolkit/$1/real_time\$" --benchmark_repetitions="${2:-3}" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"?$/ {printf "%.1f", $3}'
}
for key in bmp bmp_bomb24 bmp_15000 bmp_bomb_rle8 bmp_rle8_15000; do
  # The toolkit takes seconds on the 15000 x 15000 inputs: two runs each.
  reps=3
  [[ $key == bmp ]] || reps=2
  before=$(toolkit_ms "$key/thumb" "$reps")
  ours=$(ours_ms "$key/thumb")
  printf '%-20s %9s %9s %7s\n' "$key/thumb" "$ours" "$before" "$(ratio "$ours" "$before")"
done

echo
echo "peak memory of one rendition (resident, fresh process; rendition = peak - before):"
for key in jpeg jpeg_o6 png_alpha bmp; do
  for kind in thumb preview; do "$bench" "--peak=$key:$kind"; done
done
for key in bmp bmp_bomb24 bmp_15000 bmp_bomb_rle8 bmp_rle8_15000; do
  "$bench" "--peak=$key:thumb"
  "$bench" "--peak=$key:thumb:toolkit"
done

echo
echo "bombs: thumbnail time beside a plain decode of a normal picture of the same declared size (ratio bomb / normal),"
echo "then the peak memory of each in a fresh process:"
printf '%-30s %9s %9s %7s\n' bomb "bomb ms" "normal ms" ratio
for key in png_interlaced_rgba16_11000 png_interlaced_rgb8_16000 png_cut_rgba16_11000 png_cut_rgb8_16000 \
  jpeg_exif_self_pointing png_exif_self_pointing; do
  b=$("$bench" --benchmark_filter="^bomb/$key/real_time\$" --benchmark_format=csv 2>/dev/null | awk -F, 'NR > 1 {printf "%.2f", $3}')
  n=$("$bench" --benchmark_filter="^bomb/$key/normal/real_time\$" --benchmark_format=csv 2>/dev/null | awk -F, 'NR > 1 {printf "%.2f", $3}')
  printf '%-30s %9s %9s %7s\n' "$key" "$b" "$n" "$(ratio "$b" "$n")"
  "$bench" "--peak=bomb:$key"
  "$bench" "--peak=bomb:$key:normal"
done

if [[ -n ${CREEP:-} ]]; then
  echo
  echo "resident memory over $CREEP renditions per thread (thumbnails and previews on two threads):"
  for remedy in none trim arena2 library; do
    "$bench" "--creep=$CREEP:$remedy" | awk -v r="$remedy" '/^after/ {last = $0} /^end/ {print r ": " last "; " $0}'
  done
fi
