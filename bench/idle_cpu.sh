#!/usr/bin/env bash
# CPU of the idle program (no new pictures) under Xvfb, in percent of one
# core, over MEASURE seconds (default 30) after a settling time:
#   - 20 small pictures at REFRESH_SECONDS 1;
#   - 100,000 files in 1,000 folders (2,000 pictures) at REFRESH_SECONDS 5.
# With --growth, how it grows with the watch folder's tree instead: 1,000,
# 10,000 and 100,000 files over 10, 100 and 1,000 folders, 2 of every 100
# files with a picture name, REFRESH_SECONDS 1, MEASURE default 10, the
# median of RUNS runs (default 5); BEFORE_BUILD_DIR's program runs in the same
# loop, case by case, interleaved.
#   bench/idle_cpu.sh BUILD_DIR [--growth [BEFORE_BUILD_DIR]]
set -euo pipefail
build=$(cd "${1:?usage: idle_cpu.sh BUILD_DIR [--growth [BEFORE_BUILD_DIR]]}" && pwd)
growth=${2:-}
before=${3:+$(cd "$3" && pwd)}
measure=${MEASURE:-$([[ $growth == --growth ]] && echo 10 || echo 30)}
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

one_run() {  # program, watch folder, refresh seconds: percent of a core
  local dir=$work/run
  rm -rf "$dir" && mkdir -p "$dir"
  printf '{\n  "WATCH_FOLDERS": [\n    "%s"\n  ],\n  "REFRESH_SECONDS": %s\n}' "$2" "$3" >"$dir/config.json"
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

make_tree() {  # root, files, folders, files per picture
  python3 - "$@" <<'PY'
import os, sys
root, files, folders, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
per = files // folders
for f in range(folders):
    d = os.path.join(root, f"top{f // 100}", f"leaf{f % 100}")
    os.makedirs(d)
    for k in range(per):
        open(os.path.join(d, f"file{k}.jpg" if k % every == 17 else f"file{k}.dat"), "wb").close()
PY
}

if [[ $growth == --growth ]]; then
  printf '%-28s %10s %10s\n' "tree (files / folders)" "ours %" "before %"
  for tree in 1000:10 10000:100 100000:1000; do
    files=${tree%:*} folders=${tree#*:}
    root=$work/tree$files
    make_tree "$root" "$files" "$folders" 50
    ours_runs="" before_runs=""
    for ((r = 0; r < runs; r++)); do
      ours_runs+="$(one_run "$build/orvante" "$root" 1) "
      [[ -n $before ]] && before_runs+="$(one_run "$before/orvante" "$root" 1) "
    done
    printf '%-28s %10s %10s\n' "$files / $folders" "$(median <<<"$ours_runs")" \
      "$([[ -n $before ]] && median <<<"$before_runs" || echo -)"
    rm -rf "$root"
  done
  exit 0
fi

mkdir -p "$work/pictures"
for k in $(seq 20); do vips black "$work/pictures/p$k.jpg" 320 240 --bands 3; done
printf '%-40s %6s %% of a core\n' "20 pictures, REFRESH_SECONDS 1" "$(one_run "$build/orvante" "$work/pictures" 1)"

# Pictures at 17 and 71 of every 100 files.
make_tree "$work/big" 100000 1000 54
printf '%-40s %6s %% of a core\n' "100,000 files in 1,000 folders, REFRESH 5" "$(one_run "$build/orvante" "$work/big" 5)"
