#!/usr/bin/env bash
# Our update check against newsboat's reload, side by side on the same local servers, and
# what a check costs a server.
#
#   bench/check_vs_newsboat.sh [BUILD_DIR]     (default build/rel; needs zq_check_feeds)
#
# 1. 200 feeds over 50 ports on 127.0.0.1, every answer held back 200 ms, feeds with
#    ETag and Last-Modified (If-None-Match / If-Modified-Since answered with 304): ours
#    with the default settings against newsboat with 8, 16 and 32 reload threads; the
#    servers report the most requests they ever had in flight at once on one port.
# 2. A second check of the same farm, unchanged: how many requests were conditional and
#    how many answers were 304.
# 3. A real nginx (private config on 127.0.0.1, gzip on) serving a static feed: bytes on
#    the wire for our first and second check, and newsboat's first and third reload.
# 4. Peak memory (max RSS) of a check of 10,000 sites (no delay).
# 5. 10,000 sites with 20 entries each, all unchanged, from servers without validators:
#    CPU time of the check without the state database and with it (entries compared and
#    stored), the second run over the same database.
# newsboat runs with a private config, urls file and cache in a temporary folder
# (Debian package newsboat, installed here when missing); nginx is Debian's nginx-light.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
checker=$build/bench/zq_check_feeds
[[ -x $checker ]] || { echo "missing $checker: build the target zq_check_feeds" >&2; exit 1; }
if ! command -v newsboat > /dev/null; then
    apt-get install -y newsboat > /dev/null
fi

work=$(mktemp -d)
server_pid=
nginx_pid=
stop_server() { [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null || true; server_pid=; }
cleanup() {
    stop_server
    [[ -n $nginx_pid ]] && kill "$nginx_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/servers.py" << 'EOF'
import email.utils, json, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ports, per_port, delay, urls_file = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
entries, validators = int(sys.argv[5]), sys.argv[6] == "validators"
LAST_MODIFIED = "Sat, 31 May 2008 14:00:00 GMT"
ETAG = '"feed-v1"'
changed = email.utils.parsedate_to_datetime(LAST_MODIFIED)
lock = threading.Lock()
stats = {"requests": 0, "conditional": 0, "not_modified": 0, "max_in_flight_per_port": 0}
in_flight = {}

def feed(port, n):
    items = "".join(
        f"<item><title>entry {k}</title><link>http://127.0.0.1:{port}/e{n}-{k}</link>"
        f"<guid>http://127.0.0.1:{port}/e{n}-{k}</guid>"
        f"<pubDate>Sat, {31 - k % 28:02d} May 2008 23:00:00 +0900</pubDate><description>text {k}</description></item>"
        for k in range(entries))
    return (f'<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>feed {port}/{n}</title>'
            f"<link>http://127.0.0.1:{port}/</link><description>d</description>{items}</channel></rss>").encode()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path in ("/__stats", "/__reset"):
            with lock:
                if self.path == "/__reset":
                    for k in stats: stats[k] = 0
                body = json.dumps(stats).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        port = self.server.server_port
        with lock:
            stats["requests"] += 1
            in_flight[port] = in_flight.get(port, 0) + 1
            stats["max_in_flight_per_port"] = max(stats["max_in_flight_per_port"], in_flight[port])
        try:
            time.sleep(delay)
            since = self.headers.get("If-Modified-Since")
            match = self.headers.get("If-None-Match")
            if since or match:
                with lock: stats["conditional"] += 1
            unchanged = False
            if validators and match is not None:
                unchanged = match == ETAG
            elif validators and since is not None:
                try:
                    unchanged = changed <= email.utils.parsedate_to_datetime(since)
                except (TypeError, ValueError):
                    unchanged = False
            if unchanged:
                with lock: stats["not_modified"] += 1
                self.send_response(304)
                self.send_header("ETag", ETAG)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = feed(port, self.path.strip("/"))
            self.send_response(200)
            self.send_header("Content-Type", "application/rss+xml; charset=UTF-8")
            if validators:
                self.send_header("Last-Modified", LAST_MODIFIED)
                self.send_header("ETag", ETAG)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        finally:
            with lock: in_flight[port] -= 1

servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(ports)]
# Listed the way a catalogue grows, not sorted by server: feed n of every server in turn.
with open(urls_file, "w") as f:
    for n in range(per_port):
        for s in servers:
            f.write(f"http://127.0.0.1:{s.server_port}/feed{n}\n")
for s in servers:
    s.daemon_threads = True
    s.request_queue_size = 256
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("ready", servers[0].server_port, flush=True)
threading.Event().wait()
EOF

start_servers() {  # ports per_port delay entries validators|none
    stop_server
    rm -f "$work/server.out"
    python3 "$work/servers.py" "$1" "$2" "$3" "$work/urls" "$4" "$5" > "$work/server.out" &
    server_pid=$!
    for _ in $(seq 200); do grep -q ready "$work/server.out" 2> /dev/null && break; sleep 0.1; done
    stats_port=$(awk '{print $2}' "$work/server.out")
}
stats() { curl -s "http://127.0.0.1:$stats_port/__stats"; }
reset_stats() { curl -s "http://127.0.0.1:$stats_port/__reset" > /dev/null; }

# Runs a command; prints "wall_s cpu_s max_rss_kb".
measure() {
    python3 - "$@" << 'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=open("/dev/null", "w"), stderr=subprocess.STDOUT)
wall = time.monotonic() - start
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.2f} {r.ru_utime + r.ru_stime:.2f} {r.ru_maxrss}")
EOF
}

newsboat_reload() {  # threads cache-name urls
    local dir=$work/nb-$2
    mkdir -p "$dir"
    printf 'reload-threads %s\n' "$1" > "$dir/config"
    HOME=$dir XDG_CONFIG_HOME=$dir XDG_DATA_HOME=$dir \
        newsboat -C "$dir/config" -u "$3" -c "$dir/cache.db" -x reload
}

report() { printf '%-64s %s\n' "$1" "$2"; }

echo "== 1. 200 feeds on 50 local ports, each answer after 0.2 s"
start_servers 50 4 0.2 10 validators
for threads in 8 16 32; do
    reset_stats
    read -r wall _ _ < <(measure bash -c "$(declare -f newsboat_reload); work=$work; newsboat_reload $threads t$threads $work/urls")
    report "newsboat -x reload, reload-threads $threads, fresh cache" "wall ${wall}s  $(stats)"
done
reset_stats
read -r wall _ _ < <(measure "$checker" "$work/urls" --state "$work/state1")
report "ours, default workers, first check" "wall ${wall}s  $(stats)"

echo "== 2. the same farm again, unchanged"
reset_stats
read -r wall _ _ < <(measure "$checker" "$work/urls" --state "$work/state1")
report "ours, second check" "wall ${wall}s  $(stats)"
stop_server

echo "== 3. bytes on the wire against nginx (gzip on), a static 34 KB feed"
nginx=$(command -v nginx || echo /usr/sbin/nginx)
if [[ -x $nginx ]]; then
    ng=$work/nginx
    mkdir -p "$ng/www" "$ng/logs"
    port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
    user_line=
    [[ $(id -u) -eq 0 ]] && user_line="user root;"
    cat > "$ng/nginx.conf" << EOF
$user_line
daemon off; master_process off; worker_processes 1;
pid $ng/nginx.pid; error_log $ng/logs/error.log;
events { worker_connections 64; }
http {
  log_format bytes '\$bytes_sent \$status "\$http_user_agent"';
  access_log $ng/logs/access.log bytes;
  client_body_temp_path $ng/body; proxy_temp_path $ng/proxy; fastcgi_temp_path $ng/fcgi;
  uwsgi_temp_path $ng/uwsgi; scgi_temp_path $ng/scgi;
  types { application/rss+xml xml; } default_type application/octet-stream;
  gzip on; gzip_types application/rss+xml;
  server { listen 127.0.0.1:$port; root $ng/www; }
}
EOF
    python3 - "$ng/www/feed.xml" << 'EOF'
import sys
items = "".join(
    f"<item><title>投稿 {k}</title><link>https://blog.example/?p={k}</link>"
    f"<pubDate>Sat, {30 - k:02d} May 2026 10:00:00 +0000</pubDate><guid isPermaLink=\"false\">https://blog.example/?p={k}</guid>"
    f"<description><![CDATA[{'本文の要約。' * 20}]]></description>"
    f"<content:encoded><![CDATA[{'<p>本文の段落です。</p>' * 60}]]></content:encoded></item>"
    for k in range(10))
open(sys.argv[1], "w").write('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" '
    'xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel><title>Blog</title>'
    f'<link>https://blog.example/</link>{items}</channel></rss>')
EOF
    "$nginx" -p "$ng" -c "$ng/nginx.conf" -e "$ng/logs/error.log" &
    nginx_pid=$!
    sleep 0.5
    echo "http://127.0.0.1:$port/feed.xml" > "$work/nginx-urls"
    report "the feed file" "$(stat -c %s "$ng/www/feed.xml") bytes"
    bytes() { tail -n "$1" "$ng/logs/access.log" | awk '{s += $1} END {print s}'; }
    "$checker" "$work/nginx-urls" --state "$work/state-nginx" > /dev/null
    report "ours, first check" "$(bytes 1) bytes sent by nginx"
    "$checker" "$work/nginx-urls" --state "$work/state-nginx" > /dev/null
    report "ours, second check" "$(bytes 1) bytes sent by nginx ($(tail -n 1 "$ng/logs/access.log" | awk '{print $2}'))"
    for reload in 1 2 3; do
        newsboat_reload 1 nginx "$work/nginx-urls" > /dev/null 2>&1
        [[ $reload == 2 ]] && continue
        report "newsboat, reload $reload" "$(bytes 1) bytes sent by nginx ($(tail -n 1 "$ng/logs/access.log" | awk '{print $2}'))"
    done
    kill "$nginx_pid" 2> /dev/null || true
    nginx_pid=
else
    echo "nginx is not installed (Debian package nginx-light): skipped"
fi

echo "== 4. peak memory of a check of 10,000 sites (50 ports, no delay)"
start_servers 50 200 0 10 validators
read -r wall cpu rss < <(measure "$checker" "$work/urls" --state "$work/state4")
report "ours, 10,000 sites, first check" "wall ${wall}s cpu ${cpu}s max RSS ${rss} KB"

echo "== 5. 10,000 sites x 20 entries, unchanged, servers without validators"
start_servers 50 200 0 20 none
read -r wall cpu_plain _ < <(measure "$checker" "$work/urls")
report "ours without the state database" "wall ${wall}s cpu ${cpu_plain}s"
measure "$checker" "$work/urls" --state "$work/state5" > /dev/null
read -r wall cpu_state _ < <(measure "$checker" "$work/urls" --state "$work/state5")
report "ours with it, second run (entries compared and stored)" "wall ${wall}s cpu ${cpu_state}s"
python3 -c "print(f'{\"overhead of the entries\":64s} {($cpu_state - $cpu_plain) / $cpu_plain * 100:+.1f} %')"
