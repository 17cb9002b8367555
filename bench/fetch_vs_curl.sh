#!/usr/bin/env bash
# Times FetchPageText against `curl -s -o /dev/null` on the same 10 MB page served by a
# local Python server on 127.0.0.1. Goal: FetchPageText within 1.5x of curl.
# Usage: bench/fetch_vs_curl.sh [build-dir]   (a Release build with the benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bench="$build/bench/zq_bench"
[ -x "$bench" ] || { echo "no $bench: build with -DCMAKE_BUILD_TYPE=Release first" >&2; exit 1; }
runs=${RUNS:-15}

dir=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# 10 MB of page-like lines with LF ends, so the CR LF joining has work to do.
python3 - "$dir/page.html" <<'PY'
import sys
line = '<p>' + '日本語のブログ記事の本文です。' * 3 + '<a href="http://example.jp/">link</a></p>\n'
data = line.encode('utf-8')
with open(sys.argv[1], 'wb') as f:
    f.write((data * (10_000_000 // len(data) + 1))[:10_000_000])
PY

# A threading server on a free port; it prints the port once it listens.
python3 -u - "$dir" > "$dir/port" 2>/dev/null <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
print(server.server_address[1])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(head -1 "$dir/port")/page.html"

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

curl -s -o /dev/null "$url"  # warm the page cache
curl_ms=$(for _ in $(seq "$runs"); do
    curl -s -o /dev/null -w '%{time_total}\n' "$url"
done | awk '{print $1 * 1000}' | median)

ours_ms=$(ZQ_BENCH_URL="$url" "$bench" --benchmark_filter='^BM_FetchPageText' \
    --benchmark_repetitions="$runs" --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
runs = [b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
runs.sort()
n = len(runs)
print(runs[n // 2] if n % 2 else (runs[n // 2 - 1] + runs[n // 2]) / 2)')

awk -v ours="$ours_ms" -v curl="$curl_ms" 'BEGIN {
    printf "10 MB page from 127.0.0.1 (median of runs)\n"
    printf "  curl -s -o /dev/null : %8.2f ms\n", curl
    printf "  FetchPageText        : %8.2f ms\n", ours
    printf "  ratio                : %8.2f (goal <= 1.5)\n", ours / curl
    exit (ours / curl <= 1.5) ? 0 : 1
}'
