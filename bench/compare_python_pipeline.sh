#!/usr/bin/env bash
# Our renditions beside an in-process Python imaging pipeline (Debian's
# python3-pil: draft decode, Lanczos thumbnail, progressive optimised save;
# bench/pil_rendition.py) on the same files: 6000 x 4000 JPEGs and
# 3000 x 2000 BMPs written by the simulator. Each file is timed by the peer
# and then by us, ROUNDS times in turn, so that a change in the machine's
# load falls on both alike; each figure is the median over all runs.
#
#   bench/compare_python_pipeline.sh [build dir] [other rendition_bench ...]
#
# A second benchmark program (say, one built from an earlier commit) is timed
# on the same files in the same turns, as "before". RUNS (default 7) runs per
# turn, ROUNDS (default 3) turns. The files lie in ORVANTE_PEER_DATA (default
# $TMPDIR/orvante-python-peer), made on the first run (JPEGS, default 4).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/normal}
before=${2:-}
bench=$build/bench/rendition_bench
sim=$build/orvante-sim
[[ -x $bench && -x $sim ]] || { echo "need $bench and $sim (configure with -DORVANTE_BENCH=ON)" >&2; exit 1; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing python3-pil" >&2; exit 1; }
data=${ORVANTE_PEER_DATA:-${TMPDIR:-/tmp}/orvante-python-peer}
runs=${RUNS:-7}
rounds=${ROUNDS:-3}

if ! compgen -G "$data/jpeg/*.jpg" >/dev/null; then
  "$sim" --out "$data/jpeg" --kind jpeg --count "${JPEGS:-4}" --rate 100 --jobs 4 >/dev/null
fi
if ! compgen -G "$data/bmp/*.bmp" >/dev/null; then
  "$sim" --out "$data/bmp" --kind bmp --count 2 --rate 100 >/dev/null
fi

# Median real time in ms of one rendition of $2 at kind $3 by program $1.
ours_ms() {
  "$1" --file="$2" --benchmark_filter="/$3/real_time\$" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ {printf "%.1f", $3}'
}
peer_ms() { /usr/bin/python3 "$here/pil_rendition.py" "$2" "$3" "$runs" "$1" | awk '{print $2}'; }
median() { sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.3f", a / b; else print "n/a"}'; }

printf '%-8s %-36s %8s %8s %7s' kind file "ours ms" "peer ms" ratio
[[ -n $before ]] && printf ' %9s %7s' "before ms" ratio
echo
summary=()
for spec in thumb:200x160:50 preview:960x800:85; do
  IFS=: read -r kind box quality <<<"$spec"
  for f in "$data"/jpeg/*.jpg "$data"/bmp/*.bmp; do
    ours=() peer=() old=()
    for ((r = 0; r < rounds; r++)); do
      peer+=("$(peer_ms "$f" "$box" "$quality")")
      ours+=("$(ours_ms "$bench" "$f" "$kind")")
      [[ -n $before ]] && old+=("$(ours_ms "$before" "$f" "$kind")")
    done
    o=$(printf '%s\n' "${ours[@]}" | median)
    p=$(printf '%s\n' "${peer[@]}" | median)
    printf '%-8s %-36s %8s %8s %7s' "$kind" "$(basename "$f")" "$o" "$p" "$(ratio "$o" "$p")"
    if [[ -n $before ]]; then
      b=$(printf '%s\n' "${old[@]}" | median)
      printf ' %9s %7s' "$b" "$(ratio "$o" "$b")"
    fi
    echo
    summary+=("$kind ${f##*.} $(ratio "$o" "$p")")
  done
done
echo
echo "geometric mean of ours/peer:"
printf '%s\n' "${summary[@]}" |
  awk '{k = $1 " " $2; s[k] += log($3); n[k]++} END {for (k in s) printf "  %-14s %.3f\n", k, exp(s[k] / n[k])}' | sort
