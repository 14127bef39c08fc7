#!/usr/bin/env bash
# The folder scan on a simulated network share against find(1) over the same
# mount, side by side in one run: orvante-testshare (tests/support/testshare,
# built beside the program) answering every request after SHARE_MS (default 2) ms, over
# FOLDERS x FILES files (default 200 x 50), PICTURES of each folder with an
# image name (default 10).
#
#   bench/compare_share_scan.sh [path/to/folder_scan_bench]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/scan_compare.sh"
bench=${1:-$here/../build/bench/folder_scan_bench}
[[ -x $bench ]] || { echo "no benchmark program at $bench (build target folder_scan_bench)" >&2; exit 1; }
share=$(dirname "$bench")/../orvante-testshare
[[ -x $share ]] || { echo "no test share at $share (build target orvante-testshare; needs libfuse3-dev)" >&2; exit 1; }
ms=${SHARE_MS:-2}
folders=${FOLDERS:-200}
files=${FILES:-50}
pictures=${PICTURES:-10}
runs=${RUNS:-3}

work=$(mktemp -d)
mount_point=$work/share
cleanup() {
  fusermount3 -u "$mount_point" 2>/dev/null || true
  [[ -n ${fs_pid:-} ]] && kill "$fs_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/source" "$folders" "$files" "$pictures" <<'PY'
import os, sys
root, folders, files, pictures = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for f in range(folders):
    d = os.path.join(root, f"run{f:04d}")
    os.makedirs(d)
    for k in range(files):
        open(os.path.join(d, f"shot{k:03d}.jpg" if k < pictures else f"data{k:03d}.csv"), "wb").close()
open(os.path.join(root, ".orvante-scan-tree-v1"), "wb").close()
PY
mkdir -p "$mount_point"
"$share" "$work/source" "$mount_point" --latency-ms="$ms" -f 2>/dev/null &
fs_pid=$!
for _ in $(seq 100); do mountpoint -q "$mount_point" && break; sleep 0.1; done
mountpoint -q "$mount_point" || { echo "the test share did not mount" >&2; exit 1; }

find_ms=$(median_ms "$runs" 1 find_scan "$mount_point")
ours=$(ORVANTE_BENCH_TREE=$mount_point bench_medians "$bench" 'list_images/(native|parallel)/last_n:20' "$runs")

echo "share: $folders x $files files, $pictures pictures per folder, $ms ms per request"
ratio_table "$find_ms" "$runs" 1 "$ours"
