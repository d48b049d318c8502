#!/usr/bin/env bash
# Runs the benchmark (its idle run only) for a long time and samples its resident memory, which must
# not grow.
# Usage: bench/soak.sh [seconds (default 600)] [sample interval in seconds (default 10)]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
interval=${2:-10}
bash scripts/install-deps.sh bench
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvantic-bench >/dev/null

build/linux/orvantic-bench "$seconds" --idle-only --plot build/linux/bench-soak-edges.png &
pid=$!
samples=()
while sleep "$interval" && kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
    [ -n "$rss" ] || break
    samples+=("$rss")
    echo "rss t=$((${#samples[@]} * interval))s ${rss} kB" >&2
done
status=0
wait "$pid" || status=$?

if [ ${#samples[@]} -gt 0 ]; then
    max=0
    for s in "${samples[@]}"; do [ "$s" -gt "$max" ] && max=$s; done
    first=${samples[0]}
    last=${samples[-1]}
    echo "resident memory: start ${first} kB (at ${interval} s), end ${last} kB, max ${max} kB, growth $((last - first)) kB over ${#samples[@]} samples"
    echo "{\"rss_kb\": {\"start\": ${first}, \"end\": ${last}, \"max\": ${max}, \"samples\": ${#samples[@]}, \"interval_s\": ${interval}}}"
fi
exit "$status"
