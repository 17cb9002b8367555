"""A local weblogUpdates.ping server, for trying the program without pinging anyone.

    python3 tools/ping_server.py [PORT]

Listens on 127.0.0.1 (a free port unless PORT is given) and prints its address. Any
path is an endpoint: a path that contains "busy" refuses every ping (flerror true),
every other path accepts it. Each ping is printed with its site name and URL. A GET of a
path that contains "feed" answers an RSS 2.0 feed whose one entry is an hour old, for
trying the update check.
"""
import sys
from email.utils import formatdate
from time import time
from xml.sax.saxutils import escape
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


class AnyPathHandler(SimpleXMLRPCRequestHandler):
    rpc_paths = ()  # every path is an endpoint

    def log_message(self, *args):
        pass


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = SimpleXMLRPCServer(("127.0.0.1", port), requestHandler=AnyPathHandler,
                                logRequests=False, allow_none=True)

    def ping(name="", url="", *rest):
        path = getattr(server, "current_path", "")
        print(f"ping: {name} <{url}>", flush=True)
        if "busy" in path:
            return {"flerror": True, "message": "Too many pings, try later."}
        return {"flerror": False, "message": "Thanks for the ping."}

    class Recorder(AnyPathHandler):
        def do_POST(self):
            server.current_path = self.path
            super().do_POST()

        def do_GET(self):
            if "feed" not in self.path:
                self.send_error(404)
                return
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
                    f"<title>{escape(self.path)}</title><item><title>entry</title>"
                    f"<pubDate>{formatdate(time() - 3600)}</pubDate></item></channel></rss>\n").encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/rss+xml; charset=UTF-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server.RequestHandlerClass = Recorder
    server.register_function(ping, "weblogUpdates.ping")
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
