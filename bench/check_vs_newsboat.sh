#!/usr/bin/env bash
# Our update check against newsboat's reload, side by side on the same local servers:
# 200 feeds over 50 ports on 127.0.0.1, every answer held back 200 ms, feeds with pubDate
# items and a Last-Modified header, If-Modified-Since answered with 304.
#
#   bench/check_vs_newsboat.sh [BUILD_DIR]     (default build/dev; needs zq_check_feeds)
#
# Runs, each timed as wall time:
#   1. every site never pinged: ours with 8 workers, newsboat with reload-threads 8
#      (fresh cache); then ours with 1 worker, newsboat with reload-threads 1
#   2. every site pinged after its feed's last change (nearly every answer a 304): ours
#      with 8 and 1 workers; newsboat's second reload on its warm cache beside it.
# newsboat runs with a private config, urls file and cache in a temporary folder
# (Debian package newsboat, installed here when missing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
checker=$build/bench/zq_check_feeds
[[ -x $checker ]] || { echo "missing $checker: build the target zq_check_feeds" >&2; exit 1; }
if ! command -v newsboat > /dev/null; then
    apt-get install -y newsboat > /dev/null
fi

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ports=50
per_port=4
delay=0.2

cat > "$work/servers.py" << 'EOF'
import email.utils, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ports, per_port, delay, urls_file = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
LAST_MODIFIED = "Sat, 31 May 2008 14:00:00 GMT"
changed = email.utils.parsedate_to_datetime(LAST_MODIFIED)

def feed(port, n):
    items = "".join(
        f"<item><title>entry {k}</title><link>http://127.0.0.1:{port}/e{n}-{k}</link>"
        f"<guid>http://127.0.0.1:{port}/e{n}-{k}</guid>"
        f"<pubDate>Sat, {31 - k:02d} May 2008 23:00:00 +0900</pubDate><description>text {k}</description></item>"
        for k in range(10))
    return (f'<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>feed {port}/{n}</title>'
            f"<link>http://127.0.0.1:{port}/</link><description>d</description>{items}</channel></rss>").encode()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, with_body):
        time.sleep(delay)
        since = self.headers.get("If-Modified-Since")
        try:
            unchanged = since is not None and changed <= email.utils.parsedate_to_datetime(since)
        except (TypeError, ValueError):
            unchanged = False
        if unchanged:
            self.send_response(304)
            self.send_header("Last-Modified", LAST_MODIFIED)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = feed(self.server.server_port, self.path.strip("/"))
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml; charset=UTF-8")
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)
    def do_GET(self):
        self.answer(True)
    def do_HEAD(self):
        self.answer(False)

servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(ports)]
# Listed the way a catalogue grows, not sorted by server: feed n of every server in turn.
with open(urls_file, "w") as f:
    for n in range(per_port):
        for s in servers:
            f.write(f"http://127.0.0.1:{s.server_port}/feed{n}\n")
for s in servers:
    s.daemon_threads = True
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("ready", flush=True)
threading.Event().wait()
EOF

python3 "$work/servers.py" "$ports" "$per_port" "$delay" "$work/urls" > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do grep -q ready "$work/server.out" 2> /dev/null && break; sleep 0.1; done
sites=$(wc -l < "$work/urls")
echo "$sites feeds on $ports local ports, each answer after ${delay}s"

wall() {  # prints the seconds a command takes
    local start end
    start=$(date +%s.%N)
    "$@" > "$work/last.out" 2>&1
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}

newsboat_reload() {  # threads, cache
    local dir=$work/nb-$2
    mkdir -p "$dir"
    printf 'reload-threads %s\n' "$1" > "$dir/config"
    HOME=$dir XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir \
        newsboat -C "$dir/config" -u "$work/urls" -c "$dir/cache.db" -x reload
}

ours() {  # workers [stamp]
    if [[ -n ${2:-} ]]; then
        "$checker" "$work/urls" --workers "$1" --pinged "$2"
    else
        "$checker" "$work/urls" --workers "$1"
    fi
}

printf '\n%-58s %8s\n' "run" "seconds"
report() { printf '%-58s %8.2f\n' "$1" "$2"; }

t=$(wall newsboat_reload 8 t8); report "newsboat -x reload, reload-threads 8, fresh cache" "$t"
t=$(wall ours 8); report "ours, 8 workers, never pinged" "$t"
echo "    $(cat "$work/last.out")"
t=$(wall newsboat_reload 1 t1); report "newsboat -x reload, reload-threads 1, fresh cache" "$t"
t=$(wall ours 1); report "ours, 1 worker, never pinged" "$t"
echo "    $(cat "$work/last.out")"

# Pinged long after the feeds last changed: the If-Modified-Since of every request.
pinged="2020/01/01 00:00:00"
t=$(wall newsboat_reload 8 t8); report "newsboat -x reload, reload-threads 8, warm cache (304s)" "$t"
t=$(wall ours 8 "$pinged"); report "ours, 8 workers, every site pinged after its change" "$t"
echo "    $(cat "$work/last.out")"
t=$(wall newsboat_reload 1 t1); report "newsboat -x reload, reload-threads 1, warm cache (304s)" "$t"
t=$(wall ours 1 "$pinged"); report "ours, 1 worker, every site pinged after its change" "$t"
echo "    $(cat "$work/last.out")"
