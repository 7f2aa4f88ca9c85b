#!/usr/bin/env bash
# Shared by the local-service benchmarks: starts build/ombrix-devservice on a free port with a temporary data
# directory (TLS unless PLAIN=1) and stops it on exit. Sets SERVICE_PID, SERVICE_PORT, SERVICE_CA, SERVICE_URL.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SERVICE_BIN="$ROOT/build/ombrix-devservice"
[[ -x "$SERVICE_BIN" ]] || { echo "build/ombrix-devservice is missing: run make build" >&2; exit 1; }

SERVICE_DIR="$(mktemp -d /tmp/ombrix-devservice-bench.XXXXXX)"
stop_service() {
  if [[ -n "${SERVICE_PID:-}" ]] && kill -0 "$SERVICE_PID" 2>/dev/null; then
    kill -TERM "$SERVICE_PID"
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  rm -rf "$SERVICE_DIR"
}
trap stop_service EXIT

start_service() {
  local mode=()
  [[ "${PLAIN:-0}" == 1 ]] && mode=(--plain-http)
  # Request logs go to a file: the benchmark measures the service, not the terminal.
  "$SERVICE_BIN" --port 0 --data-dir "$SERVICE_DIR" "${mode[@]}" "$@" >"$SERVICE_DIR/stdout" 2>"$SERVICE_DIR/service.log" &
  SERVICE_PID=$!
  for _ in $(seq 200); do
    grep -q '^listening on ' "$SERVICE_DIR/stdout" 2>/dev/null && break
    kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$SERVICE_DIR/service.log" >&2; exit 1; }
    sleep 0.05
  done
  SERVICE_PORT="$(sed -n 's/^listening on .*(port \([0-9]*\))$/\1/p' "$SERVICE_DIR/stdout")"
  [[ -n "$SERVICE_PORT" ]] || { echo "service did not start" >&2; exit 1; }
  SERVICE_CA="$SERVICE_DIR/ca.pem"
  if [[ "${PLAIN:-0}" == 1 ]]; then SERVICE_URL="http://127.0.0.1:$SERVICE_PORT"; else SERVICE_URL="https://localhost:$SERVICE_PORT"; fi
}
