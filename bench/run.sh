#!/usr/bin/env bash
# Builds the benchmark with the Linux program and runs it.
# Usage: bench/run.sh [seconds (default 30)] [--plot PATH (default build/linux/bench-edges.png)]
# Some 13 s of floors come before and after the run: 300 s take about five minutes, with p99 from
# 300 ticks.
# The goals are for an idle machine: the run reports how busy the rest of the machine was.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvantic-bench >/dev/null
exec build/linux/orvantic-bench "$@"
