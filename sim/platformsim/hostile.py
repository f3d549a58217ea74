"""Hostile answers for testing the HTTP client (/test/hostile/<fault>): raw bytes
written to the TLS connection, the faults that ordinary servers, proxies and
networks produce, each ending the connection in its own way.

A fault either keeps the connection open and goes on reading requests on it
(so that a client which reuses it wrongly reads stale bytes as its next answer),
or ends it: in order (TLS close_notify, then the TCP close), with a bare TCP
close (no close_notify), or with a reset. The request's body is read before the
answer, except by `early`, which answers first."""

import socket
import ssl
import struct
import time

from .common import int_param
from .routing import route_prefix

PREFIX = "/test/hostile/"
LATE_S = 0.05  # "a moment later": after the answer, while the client is idle
ENDLESS_BYTES = 64 * 1024 * 1024  # an endless sender stops here at the latest...
ENDLESS_S = 30  # ...or after this long, whichever comes first
PIECE = 64 * 1024


def answer(body=b"ok", status="200 OK", headers=b""):
    return b"HTTP/1.1 %s\r\n%sContent-Length: %d\r\n\r\n%s" % (status.encode(), headers, len(body), body)


CHUNKED = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"

# Answers written as they are, the connection kept open afterwards.
FIXED = {
    "two_answers": answer(b"first") + answer(b"second"),
    "short_length": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world",
    "stray_crlf": answer(b"ok") + b"\r\n",
    "no_content_body": b"HTTP/1.1 204 No Content\r\n\r\n" + answer(b"stale"),
    "two_lengths": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 7\r\n\r\nok" + answer(b"x"),
    "one_length_twice": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok",
    "signed_length": b"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok",
    "length_and_chunks": b"HTTP/1.1 200 OK\r\nContent-Length: 30\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"2\r\nok\r\n0\r\n\r\n" + answer(b"stale"),
    "obs_fold": b"HTTP/1.1 200 OK\r\nX-Note: a\r\n Content-Length: 99\r\nContent-Length: 2\r\n\r\nok",
    "switching": b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n" + answer(b"ok"),
    "processing": b"HTTP/1.1 102 Processing\r\n\r\n" + answer(b"ok"),
    "interim": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + answer(b"ok"),
    "lf_head": b"HTTP/1.1 200 OK\nContent-Length: 12\n\nab\r\n\r\ncdefgh",
    "mixed_ends": b"HTTP/1.1 200 OK\r\nContent-Length: 2\n\r\nok",
    "blank_first": b"\r\n" + answer(b"ok"),
    "cookie_cr": b"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rInjected: yes\r\nContent-Length: 2\r\n\r\nok",
    "cookie_nul": b"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\x00b\r\nContent-Length: 2\r\n\r\nok",
    "huge_chunk": CHUNKED + b"ffffffffffffffff\r\n" + b"x" * 1024,
    "coding_gzip": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx",
    # Cookies a client must not send back as they came: bytes that are not
    # UTF-8, a blank in a name; and 20 cookies of 1,000 bytes, past any sane
    # Cookie header.
    "cookie_bytes": answer(headers=b"Set-Cookie: bad=\xff\xfe; Path=/\r\nSet-Cookie: a b=1; Path=/\r\n"
                                   b"Set-Cookie: good=1; Path=/\r\n"),
    "many_cookies": answer(headers=b"".join(b"Set-Cookie: c%02d=%s; Path=/\r\n" % (i, b"v" * 1000)
                                            for i in range(20))),
}


def send(req, data):
    """Writes raw bytes; False when the client has gone."""
    try:
        for at in range(0, len(data), PIECE):
            req.connection.sendall(data[at:at + PIECE])
        return True
    except OSError:
        req.hang_up()
        return False


def send_endless(req, piece, interval=0.0):
    """Writes `piece` again and again until the client goes, or the caps."""
    sent, start = 0, time.monotonic()
    while sent < ENDLESS_BYTES and time.monotonic() - start < ENDLESS_S:
        if not send(req, piece):
            return
        sent += len(piece)
        if interval:
            time.sleep(interval)
    req.hang_up()


def end_in_order(req):
    """TLS close_notify, then the TCP close."""
    connection = req.connection
    connection.setblocking(False)
    try:
        connection.unwrap()  # sends close_notify; the client's own need not be waited for
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, OSError):
        pass
    req.hang_up()


def end_bare(req):
    """A TCP close with no close_notify: the TLS socket is closed without its shutdown."""
    req.hang_up()


def end_with_reset(req):
    req.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    req.hang_up()


def write_then_late(req, first, late, end=None):
    if send(req, first):
        time.sleep(LATE_S)
        if send(req, late) and end:
            end(req)


@route_prefix("*", PREFIX)
def hostile(req):
    fault = req.url_path[len(PREFIX):]
    if fault == "early":
        # The answer goes before the request's body is read; the body is
        # read afterwards, so the connection stays in step.
        if send(req, answer(b"early")):
            req.read_body()
        return
    req.body = req.read_body()
    if fault in FIXED:
        send(req, FIXED[fault])
    elif fault == "long_header":  # one header line of 300 KB
        send(req, b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * (300 * 1024) + b"\r\nContent-Length: 2\r\n\r\nok")
    elif fault == "cookie_flood":  # 10,000 Set-Cookie headers
        cookies = b"".join(b"Set-Cookie: c%05d=1; Path=/\r\n" % i for i in range(10000))
        send(req, answer(headers=cookies))
    elif fault == "continue_flood":  # 100,000 interim answers before the answer
        send(req, b"HTTP/1.1 100 Continue\r\n\r\n" * 100000 + answer(b"ok"))
    elif fault == "two_answers_late":
        write_then_late(req, answer(b"first"), answer(b"second"))
    elif fault == "short_length_late":
        write_then_late(req, b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", b" world")
    elif fault == "idle_408":
        late = b"HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
        write_then_late(req, answer(b"ok"), late, end_bare)
    elif fault == "idle_close":
        write_then_late(req, answer(b"ok"), b"", end_bare)
    elif fault == "unanswered":
        end_bare(req)  # the request was read; no answer comes
    elif fault == "chunk_no_crlf":
        if send(req, CHUNKED + b"5\r\nhello"):
            send_endless(req, b"x" * PIECE)
    elif fault == "chunk_flood":  # one-byte chunks without end, as fast as they go
        if send(req, CHUNKED):
            send_endless(req, b"1\r\nx\r\n" * 10000)
    elif fault == "endless":
        if send(req, b"HTTP/1.1 200 OK\r\n\r\n"):
            send_endless(req, b"x" * PIECE)
    elif fault == "drip_head":
        if send(req, b"HTTP/1.1 200 OK\r\nX-Slow: "):
            send_endless(req, b"x", interval=0.1)
    elif fault in ("close_in_order", "close_bare", "close_reset"):
        # A body framed by the end of the connection: n bytes, then the end.
        size = int_param(req.params, "n", default=10, minimum=0, maximum=64 * 1024 * 1024)
        body = (b"0123456789" * (size // 10 + 1))[:size]
        if send(req, b"HTTP/1.1 200 OK\r\n\r\n" + body):
            {"close_in_order": end_in_order, "close_bare": end_bare, "close_reset": end_with_reset}[fault](req)
    elif fault == "length_cut_in_order":
        if send(req, b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"):
            end_in_order(req)
    elif fault == "hops":
        # n redirects in a row, then an answer.
        left = int_param(req.params, "n", default=1, minimum=0, maximum=1000)
        if left == 0:
            send(req, answer(b"arrived"))
        else:
            send(req, b"HTTP/1.1 302 Found\r\nLocation: %shops?n=%d\r\nContent-Length: 0\r\n\r\n"
                 % (PREFIX.encode(), left - 1))
    elif fault == "loop":
        send(req, b"HTTP/1.1 302 Found\r\nLocation: %sloop\r\nContent-Length: 0\r\n\r\n" % PREFIX.encode())
    else:
        req.send(404, "no such fault: " + fault, content_type="text/plain")


hostile.reads_body = True  # the dispatcher leaves the request's body unread for it
