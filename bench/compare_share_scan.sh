#!/usr/bin/env bash
# The program's folder scan (ScanRunner, as the window runs it) on a simulated
# network share against find(1) and `find | xargs -P 12 stat` over the same
# mount, interleaved run by run: orvante-testshare (tests/support/testshare,
# built beside the program) answering every request after SHARE_MS (default
# 2) ms, over FOLDERS x FILES files (default 200 x 50), PICTURES of each
# folder with an image name (default 10). Prints the medians of RUNS runs
# (default 5), each one's share requests (counted by the share), the
# round-trip floor (requests x latency / IN_FLIGHT, default 10, the share's
# answering threads) and the ratios. BEFORE may name another build's
# folder_scan_bench, run in the same loop. SHARE_MS=local runs the same over
# the local folder itself (no requests counted).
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
runs=${RUNS:-5}
in_flight=${IN_FLIGHT:-10}
before=${BEFORE:-}

work=$(mktemp -d)
mount_point=$work/share
stats=$work/stats.json
cleanup() {
  [[ -n ${fs_pid:-} ]] && fusermount3 -u "$mount_point" 2>/dev/null || true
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
        open(os.path.join(d, f"shot{k:04d}.jpg" if k < pictures else f"data{k:04d}.csv"), "wb").close()
open(os.path.join(root, ".orvante-scan-tree-v1"), "wb").close()
PY
if [[ $ms == local ]]; then
  mount_point=$work/source
else
  mkdir -p "$mount_point"
  "$share" "$work/source" "$mount_point" --latency-ms="$ms" --stats="$stats" -f 2>/dev/null &
  fs_pid=$!
  for _ in $(seq 100); do mountpoint -q "$mount_point" && break; sleep 0.1; done
  mountpoint -q "$mount_point" || { echo "the test share did not mount" >&2; exit 1; }
fi

# The share's request count so far, once its dump has caught up.
requests() {
  [[ -z ${fs_pid:-} ]] && { echo 0; return; }
  local dumps
  dumps=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["dumps"])' "$stats" 2>/dev/null || echo -1)
  kill -USR1 "$fs_pid"
  for _ in $(seq 100); do
    local now
    now=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["dumps"], d["requests"]["total"])' "$stats" 2>/dev/null || echo "-1 0")
    [[ ${now% *} != "$dumps" ]] && { echo "${now#* }"; return; }
    sleep 0.05
  done
  echo "?"
}
reset_requests() { [[ -z ${fs_pid:-} ]] || { kill -USR2 "$fs_pid"; sleep 0.2; }; }

# One timed scan of the program's (one call, with --benchmark_min_time=0): its own time.
ours_ms() {
  "$1" --benchmark_filter='^scan_runner/last_n:20(/|$)' --benchmark_min_time=0 --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"?scan_runner/ {print $3}'
}
time_ms() {  # COMMAND...: wall time in ms
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

export ORVANTE_BENCH_TREE=$mount_point
names=(find xargs ours)
[[ -n $before ]] && names+=(before)
declare -A times counts
for name in "${names[@]}"; do times[$name]=""; done
for ((r = 0; r < runs; r++)); do
  for name in "${names[@]}"; do
    reset_requests
    case $name in
      find) t=$(time_ms find_scan "$mount_point") ;;
      xargs) t=$(time_ms xargs_scan "$mount_point") ;;
      ours) t=$(ours_ms "$bench") ;;
      before) t=$(ours_ms "$before") ;;
    esac
    n=$(requests)
    times[$name]+="$t "
    counts[$name]="$n"
  done
done

[[ $ms == local ]] && ms=0
echo "share: $folders x $files files, $pictures pictures per folder, $ms ms per request, median of $runs interleaved runs"
printf '%-12s %10s %10s %10s %10s %10s %10s\n' "scan" "ms" "requests" "floor ms" "/floor" "/find" "/xargs"
find_ms=$(tr ' ' '\n' <<<"${times[find]}" | grep . | median)
xargs_ms=$(tr ' ' '\n' <<<"${times[xargs]}" | grep . | median)
for name in "${names[@]}"; do
  m=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
  awk -v n="$name" -v m="$m" -v c="${counts[$name]}" -v ms="$ms" -v k="$in_flight" -v f="$find_ms" -v x="$xargs_ms" \
    'BEGIN {fl = c * ms / k; printf "%-12s %10.1f %10d %10.1f %10s %10.2f %10.2f\n", n, m, c, fl, (fl > 0 ? sprintf("%.2f", m / fl) : "-"), m / f, m / x}'
done
