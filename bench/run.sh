#!/usr/bin/env bash
# Builds the benchmark with the Linux program and runs it.
# Usage: bench/run.sh [seconds (default 30)] [--idle-only] [--plot PATH (default build/linux/bench-edges.png)]
# It runs twice: on the machine as it is, then beside one busy process per processor it may run on
# (taskset narrows them), which it starts and ends itself. Each run has some 13 s of floors around
# it: 60 s take about two and a half minutes, 300 s about eleven, with p99 from 300 ticks.
# --idle-only leaves out the loaded run.
# The idle goals are for an idle machine: each run reports how busy the rest of the machine was.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvantic-bench >/dev/null
exec build/linux/orvantic-bench "$@"
