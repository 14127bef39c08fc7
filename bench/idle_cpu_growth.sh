#!/usr/bin/env bash
# How the idle program's CPU (no new pictures, REFRESH_SECONDS 1, change
# notifications on) grows with the watch folder's tree: 1,000, 10,000 and
# 100,000 files over 10, 100 and 1,000 folders, 2 of every 100 files with a
# picture name. Percent of one core over MEASURE seconds (default 10) after a
# settling time, the median of RUNS runs (default 5); with BEFORE_BUILD, that
# build's program runs in the same loop, case by case, interleaved.
#   bench/idle_cpu_growth.sh BUILD_DIR [BEFORE_BUILD_DIR]
set -euo pipefail
build=$(cd "${1:?usage: idle_cpu_growth.sh BUILD_DIR [BEFORE_BUILD_DIR]}" && pwd)
before=${2:+$(cd "$2" && pwd)}
measure=${MEASURE:-10}
runs=${RUNS:-5}
work=$(mktemp -d)
cleanup() {
  [[ -n ${app:-} ]] && kill "$app" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

one_run() {  # program, watch folder: percent of a core
  local dir=$work/run
  rm -rf "$dir" && mkdir -p "$dir"
  printf '{\n  "WATCH_FOLDERS": [\n    "%s"\n  ],\n  "REFRESH_SECONDS": 1\n}' "$2" >"$dir/config.json"
  (cd "$dir" && exec "$1" >/dev/null 2>&1) &
  app=$!
  sleep 8  # first scans, thumbnails and previews made
  local t0 c0 t1 c1
  t0=$(date +%s%N); c0=$(ticks "$app")
  sleep "$measure"
  t1=$(date +%s%N); c1=$(ticks "$app")
  kill "$app"; wait "$app" 2>/dev/null || true; app=
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v ns="$((t1 - t0))" 'BEGIN {printf "%.2f", 100 * (c / hz) / (ns / 1e9)}'
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-28s %10s %10s\n' "tree (files / folders)" "after %" "before %"
for tree in 1000:10 10000:100 100000:1000; do
  files=${tree%:*} folders=${tree#*:}
  root=$work/tree$files
  python3 - "$root" "$files" "$folders" <<'PY'
import os, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per = files // folders
for f in range(folders):
    d = os.path.join(root, f"top{f // 100}", f"leaf{f % 100}")
    os.makedirs(d)
    for k in range(per):
        open(os.path.join(d, f"file{k}.jpg" if k % 50 == 17 else f"file{k}.dat"), "wb").close()
PY
  after_runs="" before_runs=""
  for ((r = 0; r < runs; r++)); do
    after_runs+="$(one_run "$build/orvante" "$root") "
    [[ -n $before ]] && before_runs+="$(one_run "$before/orvante" "$root") "
  done
  printf '%-28s %10s %10s\n' "$files / $folders" "$(median <<<"$after_runs")" \
    "$([[ -n $before ]] && median <<<"$before_runs" || echo -)"
  rm -rf "$root"
done
