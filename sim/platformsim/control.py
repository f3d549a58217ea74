"""The control interface under /__sim/ (JSON, never logged, never faulted) and the fault kinds."""

import os
import time

from .common import CONTROL_PREFIX, BadRequest, float_param, int_param, simple_page
from .routing import route
from .state import Fault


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
}


def apply_fault(req, fault):
    """Runs the fault; True when it answered the request itself."""
    return FAULTS[fault.kind](req, fault)
