#!/usr/bin/env bash
# Throughput of GET /api/ticker on the local service, driven by wrk (target: at least 5,000 requests/s).
# Usage: bench/devservice-ticker.sh [seconds] [connections]   (PLAIN=1 for plain HTTP)
source "$(dirname "$0")/devservice-lib.sh"
SECONDS_RUN="${1:-10}"
CONNECTIONS="${2:-64}"
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
start_service
echo "== wrk: GET /api/ticker?symbol=BTCUSDT, ${CONNECTIONS} keep-alive connections, ${SECONDS_RUN} s, ${SERVICE_URL%%:*} =="
wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_RUN}s" --latency "$SERVICE_URL/api/ticker?symbol=BTCUSDT"
