"""A local HTTP server for the URL reader tests: canned responses on
127.0.0.1, the port printed on standard output once it listens.  It stops
when its standard input ends, so a test that dies without stopping it does
not leave it behind."""
import http.server
import os
import sys
import threading

BODIES = {
    "/two": b"alpha\nbeta\n",
    "/object": b'(1 #(2.5 "x")) (ignored)',
    "/nine.lines": b"1 2 3 4\n5 6.5 7 8\n9\n",
    "/segments.lines": b"0 0 10 0 10 0 10 5\n",
    "/q?a=b#c": b"exact\n",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/lf-only":
            # A header whose lines end in a line feed alone.
            self.wfile.write(b"HTTP/1.0 200 OK\nContent-Type: text/plain\n\nbody\n")
            return
        if self.path == "/no-status-code":
            self.wfile.write(b"HTTP/1.0\r\n\r\nbody\n")
            return
        if self.path == "/echo-request":
            body = self.raw_requestline + ("%d headers\n" % len(self.headers)).encode()
        elif self.path in BODIES:
            body = BODIES[self.path]
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def stop_at_end_of_input():
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=stop_at_end_of_input, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
