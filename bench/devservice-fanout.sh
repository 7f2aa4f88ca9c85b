#!/usr/bin/env bash
# Tick stream fan-out of the local service: 50 WSS clients x 300 symbols at 4 ticks/s each; prints the
# p50/p99 delay between a tick's event time and its arrival at the client (target: p99 below 50 ms).
# Usage: bench/devservice-fanout.sh [seconds] [clients] [symbols]
source "$(dirname "$0")/devservice-lib.sh"
BENCH_BIN="$ROOT/build/ombrix-devservice-fanout-bench"
[[ -x "$BENCH_BIN" ]] || { echo "build/ombrix-devservice-fanout-bench is missing: run make build" >&2; exit 1; }
start_service
"$BENCH_BIN" --ca "$SERVICE_CA" --port "$SERVICE_PORT" --seconds "${1:-20}" --clients "${2:-50}" --symbols "${3:-300}"
