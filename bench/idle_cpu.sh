#!/usr/bin/env bash
# CPU of the idle program (no new pictures) under Xvfb, in percent of one
# core, over MEASURE seconds (default 30) after a settling time:
#   - 20 small pictures at REFRESH_SECONDS 1;
#   - 100,000 files in 1,000 folders (2,000 pictures) at REFRESH_SECONDS 5.
#   bench/idle_cpu.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: idle_cpu.sh BUILD_DIR}" && pwd)
measure=${MEASURE:-30}
work=$(mktemp -d)
cleanup() {
  [[ -n ${app:-} ]] && kill "$app" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb :97 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
xvfb=$!
export DISPLAY=:97 QT_QPA_PLATFORM=xcb
sleep 1

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run_case() {  # name, watch folder, refresh seconds
  local dir=$work/$1
  mkdir -p "$dir"
  printf '{\n  "WATCH_FOLDERS": [\n    "%s"\n  ],\n  "REFRESH_SECONDS": %s\n}' "$2" "$3" >"$dir/config.json"
  (cd "$dir" && exec "$build/orvante" >/dev/null 2>&1) &
  app=$!
  sleep 8  # first scans, thumbnails and previews made
  local t0 c0 t1 c1
  t0=$(date +%s%N); c0=$(ticks "$app")
  sleep "$measure"
  t1=$(date +%s%N); c1=$(ticks "$app")
  kill "$app"; wait "$app" 2>/dev/null || true; app=
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v ns="$((t1 - t0))" -v n="$1" \
    'BEGIN {printf "%-40s %6.2f %% of a core\n", n, 100 * (c / hz) / (ns / 1e9)}'
}

mkdir -p "$work/pictures"
for k in $(seq 20); do vips black "$work/pictures/p$k.jpg" 320 240 --bands 3; done
run_case "20 pictures, REFRESH_SECONDS 1" "$work/pictures" 1

python3 - "$work/big" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(1000):
    d = os.path.join(root, f"top{f // 100}", f"leaf{f % 100}")
    os.makedirs(d)
    for k in range(100):
        open(os.path.join(d, f"file{k}.jpg" if k in (17, 71) else f"file{k}.dat"), "wb").close()
PY
run_case "100,000 files in 1,000 folders, REFRESH 5" "$work/big" 5
