#!/usr/bin/env bash
# Times list_images against find(1) doing the same work on the same tree:
# every regular file with one of the eight image names, its time and path.
#
#   bench/compare_scan.sh [path/to/folder_scan_bench]
#
# The tree lies under ORVANTE_BENCH_TREE (default: $TMPDIR/orvante-scan-bench-tree)
# and is made by the benchmark program on its first run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bench/folder_scan_bench}
[[ -x $bench ]] || { echo "no benchmark program at $bench (build target folder_scan_bench)" >&2; exit 1; }
export ORVANTE_BENCH_TREE=${ORVANTE_BENCH_TREE:-${TMPDIR:-/tmp}/orvante-scan-bench-tree}
tree=$ORVANTE_BENCH_TREE
runs=${RUNS:-21}

# Runs no benchmark, only makes the tree when it is not there yet.
"$bench" --benchmark_filter='^$' 2>&1 >/dev/null | { grep -v 'Failed to match' >&2 || true; }

find_scan() {
  find "$tree" -type f \( -name '*.jpg' -o -name '*.JPG' -o -name '*.png' -o -name '*.PNG' \
    -o -name '*.bmp' -o -name '*.BMP' -o -name '*.jpeg' -o -name '*.JPEG' \) -printf '%T@ %p\n' >/dev/null
}

echo "tree: $tree ($(find "$tree" -type f | wc -l) files, $(find "$tree" -mindepth 1 -type d | wc -l) folders)"
find_scan  # warm the caches

if command -v hyperfine >/dev/null; then
  export -f find_scan
  export tree
  json=$(mktemp)
  hyperfine --warmup 3 --runs "$runs" --shell=bash --export-json "$json" find_scan >&2
  find_ms=$(python3 -c 'import json,sys; print("%.3f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$json")
  rm -f "$json"
else
  times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    find_scan
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  median_us=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  find_ms=$(awk -v us="$median_us" 'BEGIN {printf "%.3f", us / 1000}')
fi

# One line per benchmark: name and real time per call in milliseconds.
ours=$("$bench" --benchmark_filter='list_images/' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"?,/ {gsub(/"/, "", $1); sub(/_median$/, "", $1); print $1, $3}')

printf '%-40s %10s %12s\n' "scan" "ms/call" "ours/find"
printf '%-40s %10s %12s\n' "find (median of $runs runs)" "$find_ms" "-"
while read -r name ms; do
  ratio=$(awk -v a="$ms" -v b="$find_ms" 'BEGIN {printf "%.2f", a / b}')
  printf '%-40s %10.3f %12s\n' "$name" "$ms" "$ratio"
done <<<"$ours"
