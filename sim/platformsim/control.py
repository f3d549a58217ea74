"""The control interface under /__sim/ (JSON, never logged, never faulted) and the fault kinds."""

import io
import json
import os
import time

from .common import CONTROL_PREFIX, BadRequest, float_param, int_param, simple_page
from .routing import METHOD_NOT_ALLOWED, find_route, route
from .state import Fault
from .verification import fault_ret, fault_verify

HUGE_BYTES = 33 * 1024 * 1024  # past the 32 MiB that a client of the platform takes
HUGE_PIECE = 64 * 1024


@route("POST", "/__sim/reset")
def control_reset(req):
    req.state.reset()
    req.send_json({"ok": True})


@route("POST", "/__sim/config")
def control_config(req):
    try:
        config = req.state.set_config(req.json_body())
    except ValueError as error:
        raise BadRequest(str(error)) from None
    req.send_json({"ok": True, "config": config})


@route("POST", "/__sim/session")
def control_session(req):
    user = str(req.json_body().get("user") or "tester")
    session = req.state.start_session(user)
    cookies = session.login_cookies() + req.state.refresh_h5_token(session)
    req.send_json({"user": user, "cookies": [[name, value] for name, value, _ in cookies]})


@route("POST", "/__sim/expire")
def control_expire(req):
    req.send_json({"ok": True, "ended": req.state.end_sessions()})


@route("GET", "/__sim/log")
def control_log(req):
    req.send_json({"requests": req.state.requests()})


@route("POST", "/__sim/shutdown")
def control_shutdown(req):
    req.send_json({"ok": True}, headers=[("Connection", "close")])
    req.server.stop_requested.set()


@route("POST", "/__sim/fault")
def control_fault(req):
    order = req.json_body()
    path = order.get("path")
    if not isinstance(path, str) or not path.startswith("/") or path.startswith(CONTROL_PREFIX):
        raise BadRequest("path must be a platform path starting with /")
    kind = order.get("kind")
    if kind == "none":
        req.state.set_fault(path, None)
        req.send_json({"ok": True})
        return
    if kind not in FAULTS:
        raise BadRequest("kind must be none or one of %s" % ", ".join(sorted(FAULTS)))
    if kind == "delay":
        float_param(order, "seconds", None)
    if kind == "redirect" and not isinstance(order.get("location"), str):
        raise BadRequest("redirect needs a location")
    if kind == "status":
        int_param(order, "code", minimum=100, maximum=599)
    if kind == "half_body":
        int_param(order, "keep", default=-1, minimum=0)
    if kind == "ret" and not (isinstance(order.get("ret"), str) and isinstance(order.get("data", {}), dict)):
        raise BadRequest("ret needs a ret text (and data, if any, an object)")
    if kind == "verify" and order.get("answer", "redirect") not in ("redirect", "page"):
        raise BadRequest("answer must be redirect or page")
    if kind == "wrongtype" and not (isinstance(order.get("member"), str) and order["member"]):
        raise BadRequest("wrongtype needs a member")
    times = order.get("times")
    if times is not None and (not isinstance(times, int) or isinstance(times, bool) or times < 1):
        raise BadRequest("times must be a whole number above 0")
    after = order.get("after", 0)
    if not isinstance(after, int) or isinstance(after, bool) or after < 0:
        raise BadRequest("after must be a whole number of 0 or more")
    req.state.set_fault(path, Fault(kind=kind, params=order, remaining=times, passes=after))
    req.send_json({"ok": True})


# --------------------------------------------------------------------------
# Faults: each takes the request and the fault; True when it answered (or hung up)
# --------------------------------------------------------------------------

def fault_delay(req, fault):
    time.sleep(float(fault.params["seconds"]))
    return False  # then the normal answer


def fault_close(req, fault):
    req.hang_up()
    return True


def fault_status500(req, fault):
    req.send(500, simple_page("500 Internal Server Error", "服务器繁忙，请稍后再试"))
    return True


def fault_truncate(req, fault):
    body = simple_page("截断的页面", "这一页只会送出一半。" * 60).encode("utf-8")
    req.start_answer(200, len(body), "text/html", charset="utf-8")
    req.write(body[:len(body) // 2])
    req.hang_up()
    return True


def fault_garbage(req, fault):
    req.send(200, os.urandom(1024), content_type="application/octet-stream", charset=None)
    return True


def fault_garbage_raw(req, fault):
    req.write(b"\x00\xff" + os.urandom(254))  # not a status line
    req.hang_up()
    return True


def fault_redirect(req, fault):
    req.redirect(fault.params["location"], 302)
    return True


def fault_redirect_loop(req, fault):
    req.redirect(req.target, 302)
    return True


def fault_status(req, fault):
    params = fault.params
    req.send(int(params["code"]), str(params.get("body", "")),
             content_type=str(params.get("content_type", "text/html")), charset="utf-8")
    return True


# ---- faults that change the path's own answer ------------------------------

def own_answer(req):
    """Runs the path's own handler with its answer held back: (status line, header
    lines without Content-Length, body); None when the path has no handler."""
    handler = find_route(req.command, req.url_path)
    if handler is None or handler is METHOD_NOT_ALLOWED:
        return None
    wfile, caught = req.wfile, io.BytesIO()
    req.wfile = caught
    try:
        handler(req)
    finally:
        req.wfile = wfile
    head, _, body = caught.getvalue().partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    return lines[0], [h for h in lines[1:] if not h.lower().startswith(b"content-length:")], body


def send_changed(req, answer, body):
    """The answer with another body, framed as whole by its Content-Length."""
    status, headers, _ = answer
    head = b"".join(h + b"\r\n" for h in [status, *headers]) + b"Content-Length: %d\r\n\r\n" % len(body)
    req.wfile.write(head + body)


def fault_half_body(req, fault):
    answer = own_answer(req)
    if answer is None:
        return False
    keep = int(fault.params.get("keep", -1))
    body = answer[2]
    send_changed(req, answer, body[:keep if keep >= 0 else len(body) // 2])
    return True


def retyped(text, member):
    """`text` with the first value of `member` changed to another kind: a JSON member's
    value becomes its own JSON text as a text (a text becomes a list holding it); an HTML
    attribute member="v" becomes member="[v]". None when `text` has neither."""
    key = '"%s":' % member
    at = text.find(key)
    if at >= 0:
        start = at + len(key)
        while start < len(text) and text[start] in " \t\r\n":
            start += 1
        try:
            value, end = json.JSONDecoder().raw_decode(text, start)
        except ValueError:
            return None
        old = text[start:end]
        new = json.dumps([value] if isinstance(value, str) else old, ensure_ascii=False)
        return text[:start] + new + text[end:]
    key = '%s="' % member
    at = text.find(key)
    if at >= 0:
        start = at + len(key)
        end = text.find('"', start)
        if end >= 0:
            return text[:start] + "[" + text[start:end] + "]" + text[end:]
    return None


def fault_wrongtype(req, fault):
    answer = own_answer(req)
    if answer is None:
        return False
    # Bytes that are not UTF-8 (a GBK answer) go back as they came.
    text = retyped(answer[2].decode("utf-8", errors="surrogateescape"), fault.params["member"])
    if text is None:  # nothing to change: loud, rather than a fault that silently did nothing
        req.hang_up()
        req.send(500, simple_page("500 simulator error", "wrongtype: no %s in the answer" % fault.params["member"]))
        return True
    send_changed(req, answer, text.encode("utf-8", errors="surrogateescape"))
    return True


def fault_huge(req, fault):
    # Chunked and written piece by piece: 33 MiB never sit in memory here.
    piece = b" " * HUGE_PIECE
    chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
    content_type = str(fault.params.get("content_type", "application/json")).encode("ascii", errors="replace")
    try:
        req.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nTransfer-Encoding: chunked\r\n\r\n" % content_type)
        for _ in range(HUGE_BYTES // HUGE_PIECE):
            req.wfile.write(chunk)
        req.wfile.write(b"0\r\n\r\n")
    except OSError:
        pass  # the client gave up, as it should
    req.hang_up()
    return True


FAULTS = {
    "delay": fault_delay,
    "close": fault_close,
    "status500": fault_status500,
    "truncate": fault_truncate,
    "garbage": fault_garbage,
    "garbage_raw": fault_garbage_raw,
    "redirect": fault_redirect,
    "redirect_loop": fault_redirect_loop,
    "status": fault_status,
    "half_body": fault_half_body,
    "wrongtype": fault_wrongtype,
    "huge": fault_huge,
    "ret": fault_ret,
    "verify": fault_verify,
}


def apply_fault(req, fault):
    """Runs the fault; True when it answered the request itself."""
    return FAULTS[fault.kind](req, fault)
