#!/usr/bin/python3
"""Loopback workspace server for the reachability tests.

Usage: workspace_server.py ROUTES_JSON TRUSTED_CERT TRUSTED_KEY UNTRUSTED_CERT UNTRUSTED_KEY

Listens on 127.0.0.1 with two plain HTTP ports, one TLS port with the trusted certificate and one
TLS port with the untrusted one, and prints "plain plain2 tls untrusted" as one line once all of
them listen. Every port serves the same routes, looked up by the Host header's name (lower case,
port dropped) and the request path: "name path" in ROUTES_JSON. A route is an object:
  status    response status (default 200)
  location  Location header; "{plain}", "{plain2}" and "{tls}" become the port numbers
  body      "small" (default), "none", "huge" (64 MiB), "stall" (head, 1 KiB of a 1 MiB body,
            then silence), "head-stall" (head announcing a body, then silence), "silent" (read
            the request, never answer), "nothing" (close without answering), "garbage" (a
            reply that is not HTTP)
  delay     seconds to wait before answering (at most SILENCE_SECONDS)
  check     true: answer 200 only to a GET with the probe's user agent and "Cache-Control:
            no-cache", else 500
An unknown route answers 555. "GET /stats" on host "control" answers the bytes of huge bodies
sent so far as "sent=N complete=0|1". Sleeps are bounded; the test stops the process by its pid.
"""
import http.server
import json
import ssl
import sys
import threading
import time

SILENCE_SECONDS = 20
HUGE_SIZE = 64 * 1024 * 1024
USER_AGENT = "ZelqaAI/1.0.2"

routes = {}
ports = {}
stats = {"sent": 0, "complete": 0}
stats_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = (self.headers.get("Host") or "").lower()
        if name.startswith("["):
            name = name[: name.find("]") + 1]
        else:
            name = name.split(":")[0]
        path = self.path
        if path.startswith("http://") or path.startswith("https://"):  # absolute form, via a proxy
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if name == "control" and path == "/stats":
            with stats_lock:
                self.reply(200, "sent=%d complete=%d" % (stats["sent"], stats["complete"]))
            return
        route = routes.get(name + " " + path)
        if route is None:
            self.reply(555, "no route for %s %s" % (name, path))
            return
        time.sleep(min(float(route.get("delay", 0)), SILENCE_SECONDS))
        if route.get("check"):
            ok = (self.command == "GET" and self.headers.get("User-Agent") == USER_AGENT
                  and self.headers.get("Cache-Control") == "no-cache")
            self.reply(200 if ok else 500, "headers " + ("ok" if ok else "wrong"))
            return
        body = route.get("body", "small")
        if body == "silent":
            time.sleep(SILENCE_SECONDS)
            self.close_connection = True
            return
        if body == "nothing":
            self.close_connection = True
            return
        if body == "garbage":
            self.wfile.write(b"this is not an HTTP response\r\n\r\n")
            self.close_connection = True
            return
        status = route.get("status", 200)
        self.send_response(status)
        location = route.get("location")
        if location is not None:
            for key, value in ports.items():
                location = location.replace("{" + key + "}", str(value))
            self.send_header("Location", location)
        if body == "small":
            self.send_body_headers(b"workspace\n")
            self.wfile.write(b"workspace\n")
        elif body == "none":
            if status not in (204, 304):
                self.send_header("Content-Length", "0")
            self.end_headers()
        elif body == "huge":
            self.send_huge()
        elif body in ("stall", "head-stall"):
            self.send_header("Content-Length", str(1024 * 1024))
            self.end_headers()
            if body == "stall":
                self.wfile.write(b"x" * 1024)
            self.wfile.flush()
            time.sleep(SILENCE_SECONDS)
            self.close_connection = True

    def send_body_headers(self, data):
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()

    def send_huge(self):
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(HUGE_SIZE))
        self.end_headers()
        chunk = b"z" * (256 * 1024)
        try:
            for _ in range(HUGE_SIZE // len(chunk)):
                self.wfile.write(chunk)
                with stats_lock:
                    stats["sent"] += len(chunk)
            with stats_lock:
                stats["complete"] += 1
        except OSError:
            pass
        self.close_connection = True

    def reply(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_body_headers(data)
        self.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
    tls_context = None

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a stuck client blocks nobody.
        if self.tls_context is not None:
            request.settimeout(SILENCE_SECONDS)
            request = self.tls_context.wrap_socket(request, server_side=True)
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def make_server(cert=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    if cert is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.tls_context = context
    return server


def main():
    global routes
    with open(sys.argv[1], encoding="utf-8") as handle:
        routes = json.load(handle)
    servers = {
        "plain": make_server(),
        "plain2": make_server(),
        "tls": make_server(sys.argv[2], sys.argv[3]),
        "untrusted": make_server(sys.argv[4], sys.argv[5]),
    }
    for key, server in servers.items():
        ports[key] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(ports[key]) for key in ("plain", "plain2", "tls", "untrusted")), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
