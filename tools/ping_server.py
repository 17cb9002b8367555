"""A local weblogUpdates.ping server, for trying the program without pinging anyone.

    python3 tools/ping_server.py [PORT]

Listens on 127.0.0.1 (a free port unless PORT is given) and prints its address. Any
path is an endpoint: a path that contains "busy" refuses every ping (flerror true),
every other path accepts it. Each ping is printed with its site name and URL.
"""
import sys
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

    server.RequestHandlerClass = Recorder
    server.register_function(ping, "weblogUpdates.ping")
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
