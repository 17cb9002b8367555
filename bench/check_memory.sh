#!/usr/bin/env bash
# Peak memory of an update check of many large feeds read at once.
#
#   bench/check_memory.sh [BUILD_DIR] [FEEDS...]   (default build/rel, 16 64; needs zq_check_feeds)
#
# Every feed is served from its own port on 127.0.0.1 (the checker sends one request at a
# time to a server, so only separate servers make the feeds be read together). A feed is
# an RSS 2.0 document in UTF-8 with ITEMS entries (1,000,000 by default: about 200 MB,
# far beyond the 16 MiB the checker keeps, so every body is cut at its limit) with
# Japanese titles and text, sent as fast as the checker reads it, without a length.
# For each count of feeds the check runs with the default workers, once without the
# state database, once with a new one (the first check: every entry of every feed
# stored) and once more over that database (a catalogue seen before: every entry
# compared with the stored ones); the line gives the wall time and the peak resident
# memory of the check process.
#
#   ITEMS=N        entries per feed
#   SHAPE=tiny     entries of nothing but a short guid ("<item><guid>N</guid></item>"): the
#                  most entries a body can hold, the most memory per byte of feed
#   STORES="none"  only the check without the state database ("state": only the first check
#                  with it, "seen": only the second; default "none state seen")
#   CHECKER=PATH   another check program taking the same arguments
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
shift || true
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(16 64)
items=${ITEMS:-1000000}
shape=${SHAPE:-blog}
read -r -a stores <<< "${STORES:-none state seen}"
checker=${CHECKER:-$build/bench/zq_check_feeds}
[[ -x $checker ]] || { echo "missing $checker: build the target zq_check_feeds" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/servers.py" << 'EOF'
import socket, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ports, items, urls_file, shape = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
HEAD = ('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>大きなフィード</title>'
        '<link>http://127.0.0.1/</link><description>記事の多いフィード</description>').encode()
TAIL = b"</channel></rss>"
BLOCK = 4096  # entries per piece

def piece(start):
    if shape == "tiny":
        return "".join(f"<item><guid>{k}</guid></item>" for k in range(start, min(items, start + BLOCK))).encode()
    return "".join(
        f"<item><title>記事 {k} の題名です</title><link>http://127.0.0.1/entry/{k}</link>"
        f"<guid>http://127.0.0.1/entry/{k}</guid>"
        f"<pubDate>Sat, {31 - k % 28:02d} May 2008 23:00:00 +0900</pubDate>"
        f"<description>本文 {k} はここにあります。</description></item>"
        for k in range(start, min(items, start + BLOCK))).encode()

# Pieces are made once and shared by every request; the checker stops reading after
# 16 MiB, so only the first few are ever made.
pieces, pieces_lock = [], threading.Lock()
def nth_piece(n):
    with pieces_lock:
        while len(pieces) <= n:
            pieces.append(piece(len(pieces) * BLOCK))
        return pieces[n]

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml; charset=UTF-8")
        self.end_headers()
        try:
            self.wfile.write(HEAD)
            for n in range((items + BLOCK - 1) // BLOCK):
                self.wfile.write(nth_piece(n))
            self.wfile.write(TAIL)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the checker had what it keeps

servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(ports)]
with open(urls_file, "w") as f:
    for s in servers:
        f.write(f"http://127.0.0.1:{s.server_port}/feed.xml\n")
for s in servers:
    s.daemon_threads = True
    threading.Thread(target=s.serve_forever, daemon=True).start()
nth_piece(80 if shape != "tiny" else 40)  # the part every check reads, made before the first request
print("ready", flush=True)
threading.Event().wait()
EOF

max=0
for n in "${counts[@]}"; do ((n > max)) && max=$n; done
python3 "$work/servers.py" "$max" "$items" "$work/urls" "$shape" > "$work/server.out" &
server_pid=$!
for _ in $(seq 600); do grep -q ready "$work/server.out" 2> /dev/null && break; sleep 0.1; done
grep -q ready "$work/server.out" || { echo "the servers did not start" >&2; exit 1; }

# Runs a command; prints "wall_s max_rss_kb".
measure() {
    python3 - "$@" << 'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=open("/dev/null", "w"), stderr=subprocess.STDOUT, check=True)
wall = time.monotonic() - start
print(f"{wall:.2f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
EOF
}

printf '%-50s %10s %14s\n' "check" "wall" "peak RSS"
for n in "${counts[@]}"; do
    head -n "$n" "$work/urls" > "$work/urls-$n"
    for store in "${stores[@]}"; do
        args=("$work/urls-$n")
        case $store in
            none) what="no state" ;;
            state) what="first check with state" ;;
            seen) what="seen before" ;;
        esac
        if [[ $store == state ]]; then
            rm -rf "$work/state-$n"
        elif [[ $store == seen && ! -d $work/state-$n ]]; then
            # No first check measured before: one is made, unmeasured.
            "$checker" "${args[@]}" --state "$work/state-$n" > /dev/null
        fi
        [[ $store == none ]] || args+=(--state "$work/state-$n")
        read -r wall rss < <(measure "$checker" "${args[@]}")
        printf '%-50s %9ss %10d MiB\n' "$n $shape feeds of $items entries, $what" "$wall" $((rss / 1024))
    done
done
