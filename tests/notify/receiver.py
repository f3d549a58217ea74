#!/usr/bin/env python3
"""A stand-in for a push service on 127.0.0.1, for the notification tests.

Listens on a free port of 127.0.0.1, writes the port as the first line of
standard output, and appends every request it receives to LOG as one JSON
line (method, path, headers, body). Answers each with STATUS after DELAY
seconds:  receiver.py LOG [STATUS] [DELAY]
"""
import http.server
import json
import socketserver
import sys
import time

log_path = sys.argv[1]
status = int(sys.argv[2]) if len(sys.argv) > 2 else 200
delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": dict(self.headers.items()), "body": body},
                                 ensure_ascii=False) + "\n")
        time.sleep(delay)
        answer = b"{}"
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = do_POST

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        # http.server looks the address's name up, which can take seconds where no resolver answers.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
