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
source "$here/scan_compare.sh"
bench=${1:-$here/../build/bench/folder_scan_bench}
[[ -x $bench ]] || { echo "no benchmark program at $bench (build target folder_scan_bench)" >&2; exit 1; }
export ORVANTE_BENCH_TREE=${ORVANTE_BENCH_TREE:-${TMPDIR:-/tmp}/orvante-scan-bench-tree}
tree=$ORVANTE_BENCH_TREE
runs=${RUNS:-21}

# Runs no benchmark, only makes the tree when it is not there yet.
"$bench" --benchmark_filter='^$' 2>&1 >/dev/null | { grep -v 'Failed to match' >&2 || true; }

echo "tree: $tree ($(find "$tree" -type f | wc -l) files, $(find "$tree" -mindepth 1 -type d | wc -l) folders)"
find_scan "$tree"  # warm the caches

if command -v hyperfine >/dev/null; then
  export -f find_scan
  export tree
  json=$(mktemp)
  hyperfine --warmup 3 --runs "$runs" --shell=bash --export-json "$json" 'find_scan "$tree"' >&2
  find_ms=$(python3 -c 'import json,sys; print("%.3f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$json")
  rm -f "$json"
else
  find_ms=$(median_ms "$runs" 3 find_scan "$tree")
fi

ours=$(bench_medians "$bench" 'list_images/' 5)
ratio_table "$find_ms" "$runs" 3 "$ours"
