#!/usr/bin/env python3
"""The lab's HTTPS server for the RDAP tests: bootstrap files, registries and registrars.

Usage: lab_rdap_server.py ROUTES LOG ADDRESS:CERT:KEY [ADDRESS:CERT:KEY ...]

Listens on port 443 of each ADDRESS with its certificate and answers GETs from ROUTES, a JSON
object read again for every request, keyed by "host/path" (the Host header without port):

  {"status": 200, "headers": {"Content-Type": "..."}, "body": "...",
   "mode": "normal" | "slow" | "endless", "delay": seconds,
   "head": "...", "repeat": N, "tail": "..."}

A body with "repeat" is "head", then "body" N times, then "tail" (large answers without a
large routes file).
A route with an ETag header answers 304 to a request whose If-None-Match names it.
"slow" waits `delay` seconds before answering; "endless" sends the headers and then the body
again and again until the client goes. A request without a route gets 404 with no body. Each
request is appended to LOG as one JSON line (host, path, headers). Prints "ready" once all
addresses listen.
"""
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

ROUTES, LOG = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        self.request.settimeout(120)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            pass  # the reads below fail, and the connection ends
        super().setup()

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        with log_lock, open(LOG, "a") as log:
            log.write(json.dumps({"host": host, "path": self.path,
                                  "headers": {k.lower(): v for k, v in self.headers.items()}})
                      + "\n")
        with open(ROUTES) as f:
            route = json.load(f).get(host + self.path)
        if route is None:
            route = {"status": 404, "body": ""}
        etag = route.get("headers", {}).get("ETag")
        if etag is not None and self.headers.get("If-None-Match") == etag:
            route = {"status": 304, "headers": {"ETag": etag}}
        mode = route.get("mode", "normal")
        body = route.get("body", "").encode()
        if "repeat" in route:
            body = (route.get("head", "").encode() + body * route["repeat"] +
                    route.get("tail", "").encode())
        if mode == "slow":
            time.sleep(route.get("delay", 30))
        self.send_response(route.get("status", 200))
        headers = {"Content-Type": "application/rdap+json"}
        headers.update(route.get("headers", {}))
        for name, value in headers.items():
            self.send_header(name, value)
        if mode == "endless":
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = (body or b" ") * max(1, 65536 // max(1, len(body)))
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate or went away


def serve(listener):
    address, cert, key = listener.split(":")
    server = Server((address, 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake runs on the request's own thread, so a client that stalls in it holds up
    # no other.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    return server


servers = [serve(listener) for listener in sys.argv[3:]]
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
print("ready", flush=True)
threading.Event().wait()
