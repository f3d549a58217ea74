"""The HTTPS request handler, the server, and the CONNECT proxy in front of it."""

import base64
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from .common import (CONTROL_PREFIX, HOST, BadRequest, first_values, header_text, parse_cookies,
                     parse_form, simple_page)
from .control import apply_fault
from .routing import METHOD_NOT_ALLOWED, allowed_methods, find_route
from .state import PlatformState

HANDSHAKE_TIMEOUT_S = 10
IDLE_TIMEOUT_S = 120  # a kept-alive connection with no request for this long is closed
MAX_PROXY_HEAD = 16 * 1024


class SimHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive
    disable_nagle_algorithm = True  # otherwise each answer waits for the client's delayed ACK
    timeout = IDLE_TIMEOUT_S

    def version_string(self):
        return "QuorbelSim/1.0"

    # ---- parsed request -------------------------------------------------

    def parse_target(self):
        self.target = self.path  # the request target as sent
        if self.target.startswith("/"):
            path, _, query = self.target.partition("?")
            query = query.partition("#")[0]
        else:  # absolute form
            parts = urlsplit(self.target)
            path, query = parts.path or "/", parts.query
        self.url_path, self.query = path, query
        self.query_pairs = parse_form(query)
        self.params = first_values(self.query_pairs)
        self.cookies = parse_cookies(header_text(v) for v in self.headers.get_all("Cookie", []))

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass  # trailers
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def param_list(self, name):
        return [value for key, value in self.query_pairs if key == name]

    def cookie(self, name):
        """The first value sent for cookie `name`, or None."""
        return next((value for key, value in self.cookies if key == name), None)

    def form_pairs(self):
        return parse_form(self.body.decode("utf-8", errors="replace"))

    def form(self):
        return first_values(self.form_pairs())

    def body_text(self):
        try:
            return self.body.decode("utf-8")
        except UnicodeDecodeError as error:
            raise BadRequest("body is not UTF-8: %s" % error) from None

    def json_body(self):
        if not self.body.strip():
            return {}
        try:
            value = json.loads(self.body_text())
        except ValueError as error:
            raise BadRequest("body is not JSON: %s" % error) from None
        if not isinstance(value, dict):
            raise BadRequest("body must be a JSON object")
        return value

    def session(self):
        """The live session that the request's cookie2 names, or None."""
        sid = self.cookie("cookie2")
        return self.state.session(sid) if sid else None

    def describe(self):
        return {
            "method": self.command,
            "path": self.url_path,
            "query": self.query,
            "target": self.target,
            "headers": [[name, header_text(value)] for name, value in self.headers.items()],
            "cookies": self.cookies,
            "body": self.body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(self.body).decode("ascii"),
            # The client's port tells whether calls shared one kept-alive connection.
            "peer_port": self.client_address[1],
        }

    @property
    def state(self):
        return self.server.state

    # ---- answers --------------------------------------------------------

    def send(self, status, body, content_type="text/html", charset="utf-8", declare_charset=True, headers=()):
        """A whole answer. A text body is encoded in `charset`; the charset goes into
        Content-Type unless `declare_charset` is false or `charset` is None."""
        if isinstance(body, str):
            body = body.encode(charset or "utf-8", errors="xmlcharrefreplace")
        # Headers and body leave in one write: one TLS record and one system call fewer per answer.
        self.start_answer(status, len(body), content_type, charset if declare_charset else None, headers,
                          body=body)

    def send_json(self, value, status=200, headers=()):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send(status, body, content_type="application/json", headers=headers)

    def redirect(self, location, code=302, headers=()):
        page = simple_page("%d 跳转" % code, "页面已转到 %s" % location)
        self.send(code, page, headers=[("Location", location), *headers])

    def start_answer(self, status, length, content_type, charset=None, headers=(), body=None):
        """Status line and headers; the body (`length` bytes) follows through write(),
        or goes out with them when given as `body`."""
        self.send_response(status)
        self.send_header("Content-Type", content_type + ("; charset=" + charset if charset else ""))
        self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self._headers_buffer.append(b"\r\n")
        if body is not None and self.command != "HEAD":
            self._headers_buffer.append(body)
        self.flush_headers()

    def write(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)

    def hang_up(self):
        """Ends the connection once this request is done, whatever was sent."""
        self.close_connection = True

    # ---- dispatch -------------------------------------------------------

    def dispatch(self):
        try:
            self.parse_target()
            handler = find_route(self.command, self.url_path)
            # A handler marked reads_body reads it itself (a hostile answer may come before it).
            self.body = b"" if getattr(handler, "reads_body", False) else self.read_body()
        except ValueError:  # a Content-Length or chunk size that is no number
            self.hang_up()
            self.send(400, simple_page("400 Bad Request", "请求格式错误"))
            return
        control = self.url_path.startswith(CONTROL_PREFIX)
        try:
            if not control:
                entry = self.describe()
                entry["time"] = time.time()
                self.state.record(entry)
                fault = self.state.take_fault(self.url_path)
                if fault is not None and apply_fault(self, fault):
                    return
            if handler is None:
                self.send(404, simple_page("404 Not Found", "页面不存在：" + self.url_path))
            elif handler is METHOD_NOT_ALLOWED:
                self.send(405, simple_page("405 Method Not Allowed", "不支持的请求方法：" + self.command),
                          headers=[("Allow", ", ".join(allowed_methods(self.url_path)))])
            else:
                handler(self)
        except BadRequest as error:
            if control:
                self.send_json({"error": str(error)}, status=400)
            else:
                self.send(400, simple_page("400 Bad Request", str(error)))
        except (ConnectionError, TimeoutError, ssl.SSLError):
            raise
        except Exception:
            # A bug in the simulator: say so loudly, and answer so that the client does not hang.
            traceback.print_exc()
            self.hang_up()
            self.send(500, simple_page("500 simulator error", traceback.format_exc()))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = dispatch

    def log_message(self, format, *args):
        if self.server.verbose and not getattr(self, "url_path", "").startswith(CONTROL_PREFIX):
            sys.stderr.write("%s - %s\n" % (self.log_date_time_string(), format % args))


class SimServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False  # kept-alive client connections must not hold up the stop
    request_queue_size = 128

    def __init__(self, port, ssl_context, verbose, serves=None):
        """`serves`: another SimServer whose platform this one serves too (its state and its stop)."""
        self.ssl_context = ssl_context
        self.verbose = verbose
        super().__init__((HOST, port), SimHandler)
        self.port = self.server_address[1]
        self.base = "https://%s:%d" % (HOST, self.port)
        self.state = serves.state if serves else PlatformState(self.port)
        self.stop_requested = serves.stop_requested if serves else threading.Event()

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so that a
        # slow or broken client never holds up accepting the next one.
        try:
            request.settimeout(HANDSHAKE_TIMEOUT_S)
            connection = self.ssl_context.wrap_socket(request, server_side=True)
        except OSError:
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except OSError:
            pass  # the client went away or broke the TLS stream
        finally:
            connection.close()

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


# --------------------------------------------------------------------------
# CONNECT proxy: lets a test reach the simulator under any host name
# (try.quorbel.test, login.quorbel.test, ...) without DNS. After the CONNECT
# the connection is served exactly like one to the TLS port.
# --------------------------------------------------------------------------

def read_head(connection):
    """The bytes of a request head up to and including its blank line, and no further:
    the TLS handshake that follows a CONNECT must stay unread for wrap_socket."""
    head = b""
    while len(head) <= MAX_PROXY_HEAD:
        peeked = connection.recv(4096, socket.MSG_PEEK)
        if not peeked:
            return None
        seen = head + peeked
        end = seen.find(b"\r\n\r\n", max(0, len(head) - 3))
        wanted = (end + 4 - len(head)) if end >= 0 else len(peeked)
        while wanted > 0:
            chunk = connection.recv(wanted)
            if not chunk:
                return None
            head += chunk
            wanted -= len(chunk)
        if end >= 0:
            return head
    return None


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        connection = self.request
        connection.settimeout(HANDSHAKE_TIMEOUT_S)
        try:
            head = read_head(connection)
        except OSError:
            return
        if not head:
            return
        words = head.split(b"\r\n", 1)[0].split()
        if len(words) != 3 or words[0] != b"CONNECT" or not words[1]:
            connection.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nAllow: CONNECT\r\n"
                               b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.server.target.finish_request(connection, self.client_address)


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, target):
        self.target = target  # the SimServer that serves tunnelled connections
        super().__init__((HOST, 0), ProxyHandler)
        self.port = self.server_address[1]

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)
