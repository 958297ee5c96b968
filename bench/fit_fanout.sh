#!/usr/bin/env bash
# What a net of very large fanout costs the router: fits N merged copies of a
# bundled design (bench/merge_blif.sh), then the same copies with one more
# input pin, "fan_en", made an extra input of every LUT that has fewer than
# six (each row of the LUT's cover gains a 1 in the new column, as a
# synchronous enable would), and prints per fit the atoms, the routed
# connections, the route stage's rounds and seconds and the whole fit's;
# then the route stage's seconds with the wide net over those without.
# Both fit with --threads 1, one after the other: on a quiet machine the
# route stage's seconds are its CPU seconds.
#
#   bench/fit_fanout.sh [BUILD_DIR] [DESIGN] [COPIES]
#     BUILD_DIR  default build
#     DESIGN     a bundled design name or a BLIF path (default frisc)
#     COPIES     default 16
#
# Needs jq and awk.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${1:-$repo/build}
design=${2:-frisc}
copies=${3:-16}
. "$here/bench_common.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
merged=$tmp/${name}x$copies.blif
wide=$tmp/${name}x${copies}_fan_en.blif
"$here/merge_blif.sh" "$copies" "$design" >"$merged" || exit 2
# Continued lines joined; a .names with 1 to 5 inputs takes fan_en as its
# last input (before the output).
awk '
{
  line = $0
  while (line ~ /\\$/) {
    sub(/\\$/, "", line)
    if ((getline nxt) <= 0) break
    line = line " " nxt
  }
  n = split(line, t, /[ \t]+/)
  if (t[1] == ".inputs") { print added++ ? line : line " fan_en"; cover = 0; next }
  if (t[1] == ".names") {
    cover = n - 2 >= 1 && n - 2 < 6
    if (!cover) { print line; next }
    out = t[1]
    for (i = 2; i < n; ++i) out = out " " t[i]
    print out " fan_en " t[n]
    next
  }
  if (line ~ /^\./ || line ~ /^#/ || line == "") { cover = 0; print line; next }
  if (cover && n == 2) { print t[1] "1 " t[2]; next }
  print line
}' "$merged" >"$wide" || exit 2

printf '%-22s %7s %7s %6s %8s %8s\n' design atoms conns rounds route_s total_s
route_of() { jq -r '[.stages[] | select(.name == "route") | .seconds][0] // empty | . * 100 | round / 100' "$1"; }
fit_one() {
  local label=$1 f=$2 report=$tmp/$1.json start end
  start=$(date +%s.%N)
  "$fit" "$f" --threads 1 --report "$report" >"$tmp/$label.log" 2>&1 || {
    echo "$label: velmo-fit failed (exit $?)"
    tail -5 "$tmp/$label.log"
    return 1
  }
  end=$(date +%s.%N)
  printf '%-22s %7s %7s %6s %8s %8.1f\n' "$label" "$(jq .atoms "$report")" "$(jq '.routing.connections' "$report")" \
    "$(jq '.routing.rounds' "$report")" "$(route_of "$report")" "$(jq -n "$end - $start")"
}
fit_one "${name}x$copies" "$merged" || exit 1
fit_one "${name}x${copies}+fan_en" "$wide" || exit 1
echo "route seconds, with fan_en over without: $(jq -n "$(route_of "$tmp/${name}x${copies}+fan_en.json") / $(route_of "$tmp/${name}x$copies.json") * 100 | round / 100")"
