#!/usr/bin/env bash
# Cadrelle beside lrzsz's rb, both receiving the same file from `sb -k` over a socat pty pair,
# alternated. Per run: milliseconds per MB while the output grows from 10% to 90% (the start-up
# waits of both sides left out), and whether the file arrived whole. Per pair in which both ran
# through: the ratio Cadrelle / rb. rb now and then slows to a crawl (its figure shows it) or
# stalls (reported, not counted). Both usually keep pace with sb, which sets the rate.
#
#   bench/cadrelle_beside_rb.sh [build folder, default build] [pairs, default 5] [MB, default 8]
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
pairs=${2:-5}
megabytes=${3:-8}
for tool in sb rb socat; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
[[ -x "$build/bin/Cadrelle" ]] || { echo "no $build/bin/Cadrelle: build it first" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2> /dev/null; rm -rf "$work"' EXIT
head -c $((megabytes << 20)) /dev/urandom > "$work/dump.bin"
size=$((megabytes << 20))

# Starts the pty pair; its two ends are $work/near (the sender's) and $work/far (the receiver's).
start_line() {
  rm -f "$work/near" "$work/far"
  socat pty,raw,echo=0,link="$work/near" pty,raw,echo=0,link="$work/far" &
  line_pid=$!
  for _ in $(seq 100); do [[ -e "$work/near" && -e "$work/far" ]] && return; sleep 0.05; done
  echo "socat made no pty pair" >&2
  exit 1
}

# Times one receive: the receiver command runs in $work/out with the far end as its line.
# Prints milliseconds per MB, or "stalled".
time_receive() {
  local receiver=$1
  rm -rf "$work/out" && mkdir "$work/out"
  start_line
  ln -sfn "$(readlink -f "$work/far")" "$KORVO_ROOT/dev/COM7"  # Cadrelle's COM7
  (cd "$work/out" && eval "$receiver") > "$work/receiver.log" 2>&1 &
  local receiver_pid=$!
  sleep 0.3
  timeout 120 sb -k "$work/dump.bin" < "$work/near" > "$work/near" 2> /dev/null &
  local sender_pid=$! t10="" t90="" s10=0 s90=0 now grown
  while kill -0 "$receiver_pid" 2> /dev/null; do
    grown=$(stat -c %s "$work/out/dump.bin" 2> /dev/null || echo 0)
    now=$(date +%s%N)
    [[ -z "$t10" && $grown -ge $((size / 10)) ]] && t10=$now s10=$grown
    [[ -z "$t90" && $grown -ge $((size * 9 / 10)) ]] && t90=$now s90=$grown
    sleep 0.01
  done
  wait "$receiver_pid" 2> /dev/null
  kill "$sender_pid" "$line_pid" 2> /dev/null
  wait 2> /dev/null
  if [[ -n "$t90" ]] && cmp -s "$work/dump.bin" "$work/out/dump.bin"; then
    echo $(((t90 - t10) / 1000 * 1024 / ((s90 - s10) / 1024) / 1000))
  else
    echo stalled
  fi
}

export KORVO_ROOT="$work/root" KORVO_IPC_NS="cadrelle-rb-$$"
mkdir -p "$KORVO_ROOT/dev"
ratios=()
for pair in $(seq "$pairs"); do
  rb_ms=$(time_receive "timeout 120 rb -b < ../far > ../far")
  cadrelle_ms=$(time_receive "timeout 120 '$build/bin/Cadrelle' '-port=\\\\.\\COM7' -output=dump.bin")
  echo "pair $pair: rb $rb_ms ms/MB, Cadrelle $cadrelle_ms ms/MB"
  if [[ "$rb_ms" != stalled && "$cadrelle_ms" != stalled ]]; then
    ratios+=("$(awk -v c="$cadrelle_ms" -v r="$rb_ms" 'BEGIN { printf "%.2f", c / r }')")
  fi
done
if ((${#ratios[@]})); then
  echo "Cadrelle / rb per MB, pairs where both ran through: $(printf '%s\n' "${ratios[@]}" | sort -n | tr '\n' ' ')"
else
  echo "no pair in which both ran through"
fi
