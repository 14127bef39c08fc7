# What the two scan comparisons share, sourced by compare_scan.sh and
# compare_share_scan.sh: find(1) doing list_images' work, its median time,
# the benchmark's medians, and the table of ratios.

# find_scan TREE: every regular file below TREE with one of the eight image
# names, its time and path, as list_images reads them.
find_scan() {
  find "$1" -type f \( -name '*.jpg' -o -name '*.JPG' -o -name '*.png' -o -name '*.PNG' \
    -o -name '*.bmp' -o -name '*.BMP' -o -name '*.jpeg' -o -name '*.JPEG' \) -printf '%T@ %p\n' >/dev/null
}

# xargs_scan TREE: the same with the attribute reads 12 at a time.
xargs_scan() {
  find "$1" -type f \( -name '*.jpg' -o -name '*.JPG' -o -name '*.png' -o -name '*.PNG' \
    -o -name '*.bmp' -o -name '*.BMP' -o -name '*.jpeg' -o -name '*.JPEG' \) -print0 |
    xargs -0 -r -P 12 -n 16 stat -c '%Y %n' >/dev/null
}

# median_ms RUNS DECIMALS COMMAND...: the median wall time of COMMAND in ms.
median_ms() {
  local runs=$1 decimals=$2
  shift 2
  local times=() start end i
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v fmt="%.${decimals}f" '{a[NR] = $1} END {printf fmt, a[int((NR + 1) / 2)] / 1000}'
}

# bench_medians BENCH FILTER REPETITIONS: one line per benchmark, its name and
# the median real time per call in ms.
bench_medians() {
  # With one repetition the benchmark reports no median: the run stands for it.
  "$1" --benchmark_filter="$2" --benchmark_repetitions="$3" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && !/_(mean|median|stddev|cv)"?,/ {gsub(/"/, "", $1); t[$1] = t[$1] " " $3; if (!($1 in seen)) {seen[$1] = 1; order[++n] = $1}}
      END {for (i = 1; i <= n; i++) {k = split(t[order[i]], v, " "); asort(v); print order[i], v[int((k + 1) / 2)]}}'
}

# ratio_table FIND_MS RUNS DECIMALS MEDIANS: find's time, then each of ours
# from bench_medians with its ratio to find.
ratio_table() {
  local find_ms=$1 runs=$2 decimals=$3 medians=$4 name ms
  printf '%-40s %10s %12s\n' "scan" "ms/call" "ours/find"
  printf '%-40s %10s %12s\n' "find (median of $runs runs)" "$find_ms" "-"
  while read -r name ms; do
    printf "%-40s %10.${decimals}f %12s\n" "$name" "$ms" \
      "$(awk -v a="$ms" -v b="$find_ms" 'BEGIN {printf "%.2f", a / b}')"
  done <<<"$medians"
}
