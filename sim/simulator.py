#!/usr/bin/env python3
"""Local stand-in for the shopping platform, for tests, benchmarks and the demo.

A real HTTPS server on 127.0.0.1 with a throwaway certificate authority made
at start. It serves the platform's pages on one origin, keeps state like the
platform (sessions, for now), lets a test inject a fault per path and read
back the requests it received (the /__sim/ control interface), and offers a
few endpoints for testing the HTTP client itself (/test/).

    python3 sim/simulator.py [--port N] [--info-file PATH] [--verbose]

Once listening it prints one JSON line to stdout:
    {"base": "https://127.0.0.1:PORT", "ca": "<CA PEM path>",
     "spki": "<base64 SHA-256 of the server key's DER SubjectPublicKeyInfo>", "pid": N}

Python 3 standard library only, plus the `openssl` command.

Adding a platform endpoint: write a function taking the request and decorate
it with @route(method, path). The request (SimHandler) offers the parsed
parts (params, cookies, form(), json_body(), session()) and the answers
(send, send_json, redirect, ...); shared data lives in `req.state`, whose
lock guards every change.
"""

import argparse
import base64
import dataclasses
import hashlib
import html
import json
import os
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

HOST = "127.0.0.1"
CERT_DAYS = 3
HANDSHAKE_TIMEOUT_S = 10
IDLE_TIMEOUT_S = 120  # a kept-alive connection with no request for this long is closed
H5_TOKEN_LIFETIME_MS = 24 * 3600 * 1000
STREAM_CHUNK = 64 * 1024
CONTROL_PREFIX = "/__sim/"


# --------------------------------------------------------------------------
# Certificates
# --------------------------------------------------------------------------

# Our own configuration, so that a missing or odd system openssl.cnf does not matter.
OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = Quorbel simulator

[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[v3_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]


@dataclasses.dataclass
class Certificates:
    ca: str  # CA certificate (PEM) that clients trust
    cert: str  # server certificate (PEM)
    key: str  # server private key (PEM)
    spki: str  # base64 SHA-256 of the server's public key (DER SubjectPublicKeyInfo)


def openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def make_certificates(directory):
    """Makes a fresh CA and a server certificate for 127.0.0.1 and localhost, signed by it."""
    with open(os.path.join(directory, "openssl.cnf"), "w") as f:
        f.write(OPENSSL_CONFIG)
    days = str(CERT_DAYS)
    # A random name per instance, so that two simulators never share a CA.
    ca_subject = "/O=Quorbel simulator/CN=Quorbel simulator CA %s" % secrets.token_hex(4)
    openssl("req", "-x509", *EC_KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", days,
            "-config", "openssl.cnf", "-extensions", "v3_ca", "-subj", ca_subject, cwd=directory)
    openssl("req", "-new", *EC_KEY, "-keyout", "server.key", "-out", "server.csr",
            "-config", "openssl.cnf", "-subj", "/O=Quorbel simulator/CN=127.0.0.1", cwd=directory)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "0x" + secrets.token_hex(16), "-days", days,
            "-extfile", "openssl.cnf", "-extensions", "v3_server", "-out", "server.pem", cwd=directory)
    public_der = openssl("pkey", "-in", "server.key", "-pubout", "-outform", "DER", cwd=directory)
    spki = base64.b64encode(hashlib.sha256(public_der).digest()).decode("ascii")
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    return Certificates(ca=path("ca.pem"), cert=path("server.pem"), key=path("server.key"), spki=spki)


# --------------------------------------------------------------------------
# Platform state
# --------------------------------------------------------------------------

@dataclasses.dataclass
class Session:
    sid: str  # the value of cookie2
    user: str
    tb_token: str  # the value of _tb_token_
    h5_tk: str = ""  # the value of _m_h5_tk: 32 hex digits, "_", expiry in ms
    h5_tk_enc: str = ""

    def h5_token_expired(self):
        if not self.h5_tk:
            return True
        return int(self.h5_tk.rsplit("_", 1)[1]) <= int(time.time() * 1000)

    def refresh_h5_token(self):
        """Gives the session a gateway token unless it has a live one."""
        if self.h5_token_expired():
            expiry = int(time.time() * 1000) + H5_TOKEN_LIFETIME_MS
            self.h5_tk = "%s_%d" % (secrets.token_hex(16), expiry)
            self.h5_tk_enc = secrets.token_hex(16)

    def login_cookies(self):
        """The cookies that the login answer sets: (name, value, extra attributes)."""
        return [("cookie2", self.sid, "; HttpOnly"), ("_tb_token_", self.tb_token, "")]

    def h5_cookies(self):
        """The cookies that the logged-in mobile page sets."""
        return [("_m_h5_tk", self.h5_tk, ""), ("_m_h5_tk_enc", self.h5_tk_enc, "")]


@dataclasses.dataclass
class Fault:
    kind: str
    params: dict  # the whole fault request (seconds, location, code, body, ...)
    remaining: int = None  # requests it still applies to; None for all


# Config keys that the platform pages read, with their allowed values (first = default).
CONFIG_CHOICES = {
    "account_page": ("gbk-header", "utf8-none", "gbk-meta"),
}


class PlatformState:
    """Everything the platform remembers. Every change happens under `lock`."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.sessions = {}  # sid -> Session
            self.faults = {}  # path -> Fault
            self.config = {}
            self.log = []  # one description per non-control request, in arrival order

    def config_value(self, key):
        with self.lock:
            return self.config.get(key, CONFIG_CHOICES[key][0] if key in CONFIG_CHOICES else None)

    def start_session(self, user):
        session = Session(sid=secrets.token_hex(16), user=user, tb_token=secrets.token_hex(7))
        with self.lock:
            self.sessions[session.sid] = session
        return session

    def session(self, sid):
        with self.lock:
            return self.sessions.get(sid)

    def refresh_h5_token(self, session):
        with self.lock:
            session.refresh_h5_token()
            return session.h5_cookies()

    def end_sessions(self):
        with self.lock:
            count = len(self.sessions)
            self.sessions.clear()
            return count

    def set_fault(self, path, fault):
        with self.lock:
            if fault is None:
                self.faults.pop(path, None)
            else:
                self.faults[path] = fault

    def take_fault(self, path):
        """The fault for this request to `path`, counting it against the fault's `times`."""
        with self.lock:
            fault = self.faults.get(path)
            if fault is not None and fault.remaining is not None:
                fault.remaining -= 1
                if fault.remaining <= 0:
                    del self.faults[path]
            return fault

    def record(self, entry):
        with self.lock:
            self.log.append(entry)

    def requests(self):
        with self.lock:
            return list(self.log)


# --------------------------------------------------------------------------
# Helpers
# --------------------------------------------------------------------------

class BadRequest(Exception):
    """A request the simulator refuses; answered with 400 and the message."""


def header_text(value):
    # http.server decodes header bytes as Latin-1; a client that sent UTF-8 gets its text back.
    try:
        return str(value).encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return str(value)


def parse_cookies(header_values):
    """[name, value] pairs from Cookie header values, in order, duplicates kept."""
    pairs = []
    for header in header_values:
        for part in header.split(";"):
            part = part.strip()
            if part:
                name, _, value = part.partition("=")
                pairs.append([name.strip(), value.strip()])
    return pairs


def parse_form(text):
    """Name/value pairs of a form-encoded text ("+" is a blank), empty values kept."""
    return parse_qsl(text, keep_blank_values=True, encoding="utf-8", errors="replace")


def first_values(pairs):
    result = {}
    for name, value in pairs:
        result.setdefault(name, value)
    return result


def int_param(params, name, default=None, minimum=None, maximum=None):
    raw = params.get(name)
    if raw is None or raw == "":
        if default is None:
            raise BadRequest("missing %s" % name)
        return default
    try:
        value = int(raw)
    except (TypeError, ValueError):
        raise BadRequest("%s must be a whole number" % name) from None
    if (minimum is not None and value < minimum) or (maximum is not None and value > maximum):
        raise BadRequest("%s out of range" % name)
    return value


def float_param(params, name, default):
    raw = params.get(name, default)
    try:
        value = float(raw)
    except (TypeError, ValueError):
        raise BadRequest("%s must be a number" % name) from None
    if not 0 <= value <= 3600:
        raise BadRequest("%s out of range" % name)
    return value


def esc(text):
    return html.escape(str(text), quote=True)


def simple_page(title, message):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
            "<body><h1>%s</h1><p>%s</p></body></html>\n" % (esc(title), esc(title), esc(message)))


# --------------------------------------------------------------------------
# Routing
# --------------------------------------------------------------------------

# (method, path) -> function(req). Method "*" answers any method.
ROUTES = {}
METHOD_NOT_ALLOWED = object()  # find_route's answer for a known path asked with another method


def route(method, path):
    def register(function):
        ROUTES[(method, path)] = function
        return function
    return register


def find_route(method, path):
    """The handler for the request, None, or METHOD_NOT_ALLOWED."""
    handler = ROUTES.get((method, path)) or ROUTES.get(("*", path))
    if handler is None and method == "HEAD":
        handler = ROUTES.get(("GET", path))
    if handler is None and allowed_methods(path):
        return METHOD_NOT_ALLOWED
    return handler


def allowed_methods(path):
    return sorted(m for m, p in ROUTES if p == path)


# --------------------------------------------------------------------------
# Platform pages: mobile login and account home
# --------------------------------------------------------------------------

MOBILE_STYLE = """
  * { box-sizing: border-box; }
  body { margin: 0; font-family: -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif;
         background: #f4f4f4; color: #333; }
  header { background: linear-gradient(90deg, #ff9000, #ff5000); color: #fff; padding: 14px 16px;
           font-size: 18px; font-weight: bold; }
  .card { background: #fff; margin: 16px; padding: 20px 16px; border-radius: 12px;
          box-shadow: 0 1px 4px rgba(0,0,0,.08); }
  label { display: block; font-size: 14px; color: #666; margin: 12px 0 6px; }
  input { width: 100%; padding: 11px 12px; font-size: 16px; border: 1px solid #ddd; border-radius: 8px; }
  input:focus { outline: none; border-color: #ff5000; }
  button, .button { display: block; width: 100%; margin-top: 20px; padding: 12px; border: 0;
           border-radius: 22px; background: linear-gradient(90deg, #ff9000, #ff5000); color: #fff;
           font-size: 17px; text-align: center; text-decoration: none; }
  .error { color: #e4393c; font-size: 14px; margin: 8px 0 0; }
  .hint, footer { color: #999; font-size: 12px; text-align: center; }
  footer { margin: 24px 0; }
"""


def mobile_page(title, content):
    return """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1">
<title>%s</title>
<style>%s</style>
</head>
<body>
<header>手机淘宝</header>
%s
<footer>Quorbel 本地模拟平台</footer>
</body>
</html>
""" % (esc(title), MOBILE_STYLE, content)


def login_form_page(error=""):
    error_html = '<p class="error">%s</p>' % esc(error) if error else ""
    return mobile_page("登录 - 手机淘宝", """<div class="card">
<h2>密码登录</h2>
<form method="post" action="/mlapp/login" accept-charset="utf-8">
<label for="username">会员名/手机号/邮箱</label>
<input id="username" name="username" type="text" autocomplete="username" placeholder="请输入会员名">
<label for="password">密码</label>
<input id="password" name="password" type="password" autocomplete="current-password" placeholder="请输入密码（可不填）">
%s
<button type="submit">登录</button>
</form>
<p class="hint">登录即表示同意淘宝平台服务协议</p>
</div>""" % error_html)


def logged_in_page(user):
    return mobile_page("我的淘宝 - 手机淘宝", """<div class="card">
<h2>已登录：%s</h2>
<p>欢迎回来，现在可以回到 Quorbel 保存登录信息。</p>
<a class="button" href="/my_taobao.htm">进入我的淘宝</a>
</div>""" % esc(user))


@route("GET", "/mlapp/mytaobao.html")
def mobile_login_page(req):
    session = req.session()
    if session is None:
        req.send(200, login_form_page())
        return
    cookies = req.state.refresh_h5_token(session)
    req.send(200, logged_in_page(session.user), headers=set_cookie_headers(cookies))


@route("POST", "/mlapp/login")
def mobile_login(req):
    user = req.form().get("username", "").strip()
    if not user:
        req.send(200, login_form_page("请输入会员名"))
        return
    session = req.state.start_session(user)
    # A real login sets its session cookies on the redirect, not on a page.
    req.redirect("/mlapp/mytaobao.html", 302, headers=set_cookie_headers(session.login_cookies()))


def set_cookie_headers(cookies):
    return [("Set-Cookie", "%s=%s; Path=/%s" % (name, value, extra)) for name, value, extra in cookies]


ACCOUNT_ORDERS = [
    ("2024-05-18", "夏季新款纯棉短袖T恤 男女同款宽松", "59.00", "交易成功"),
    ("2024-05-12", "便携式迷你榨汁杯 家用小型充电果汁机", "89.90", "卖家已发货"),
    ("2024-04-30", "有机高山绿茶 250克礼盒装", "128.00", "交易成功"),
]


def account_home_page(user, meta_charset=None):
    meta = '<meta charset="%s">\n' % meta_charset if meta_charset else ""
    rows = "\n".join(
        "<tr><td>%s</td><td class=\"title\">%s</td><td>￥%s</td><td>%s</td></tr>" % row for row in ACCOUNT_ORDERS)
    return """<!DOCTYPE html>
<html lang="zh-CN">
<head>
%s<title>我的淘宝</title>
<style>
  body { margin: 0; font: 12px/1.6 "Microsoft YaHei", "宋体", sans-serif; background: #f5f5f5; color: #3c3c3c; }
  .top { background: #ff5000; color: #fff; padding: 10px 24px; font-size: 18px; }
  .top a { color: #fff; margin-left: 16px; font-size: 12px; text-decoration: none; }
  .wrap { display: flex; margin: 16px 24px; gap: 16px; }
  .side { width: 180px; background: #fff; padding: 12px; }
  .side li { list-style: none; padding: 6px 0; }
  .main { flex: 1; background: #fff; padding: 16px; }
  table { width: 100%%; border-collapse: collapse; }
  th, td { border-bottom: 1px solid #eee; padding: 8px; text-align: left; }
  .title { color: #3c3c3c; }
</style>
</head>
<body>
<div class="top">我的淘宝 <a href="/">淘宝网首页</a><a href="#">账户设置</a><a href="#">消息</a></div>
<div class="wrap">
<ul class="side">
<li><a href="#bought">已买到的宝贝</a></li>
<li><a href="#">我的购物车</a></li>
<li><a href="#">收藏的宝贝</a></li>
<li><a href="#">我的足迹</a></li>
<li><a href="#">评价管理</a></li>
</ul>
<div class="main">
<p>你好，<strong class="user-nick">%s</strong>，欢迎来到我的淘宝！</p>
<p>待付款 0 &nbsp; 待发货 0 &nbsp; 待收货 1 &nbsp; 待评价 2</p>
<h2 id="bought">已买到的宝贝</h2>
<table>
<tr><th>成交时间</th><th>宝贝</th><th>实付款</th><th>交易状态</th></tr>
%s
</table>
</div>
</div>
</body>
</html>
""" % (meta, esc(user), rows)


@route("GET", "/my_taobao.htm")
def account_home(req):
    session = req.session()
    if session is None:
        req.redirect("/mlapp/mytaobao.html", 302)
        return
    style = req.state.config_value("account_page")
    if style == "utf8-none":
        req.send(200, account_home_page(session.user), charset="utf-8", declare_charset=False)
    elif style == "gbk-meta":
        req.send(200, account_home_page(session.user, "gbk"), charset="gbk", declare_charset=False)
    else:
        req.send(200, account_home_page(session.user), charset="GBK")


# --------------------------------------------------------------------------
# Endpoints for testing the HTTP client
# --------------------------------------------------------------------------

@route("*", "/test/echo")
def test_echo(req):
    req.send_json(req.describe())


@route("GET", "/test/text")
def test_text(req):
    text = req.params.get("text", "")
    charset = req.params.get("charset", "utf-8")
    declare = req.params.get("declare", "header")
    if declare not in ("header", "meta", "none"):
        raise BadRequest("declare must be header, meta or none")
    meta = '<meta charset="%s">' % esc(charset) if declare == "meta" else ""
    page = "<!DOCTYPE html>\n<html><head>%s<title>text</title></head><body><p>%s</p></body></html>\n" % (meta, text)
    try:
        body = page.encode(charset)
    except LookupError:
        raise BadRequest("unknown charset %s" % charset) from None
    except UnicodeEncodeError:
        raise BadRequest("the text cannot be written in %s" % charset) from None
    req.send(200, body, charset=charset, declare_charset=(declare == "header"))


@route("GET", "/test/setcookie")
def test_setcookie(req):
    name = req.params.get("name", "")
    if not name:
        raise BadRequest("missing name")
    cookie = "%s=%s; Path=%s" % (name, req.params.get("value", ""), req.params.get("path", "/"))
    req.send_json(req.describe(), headers=[("Set-Cookie", cookie)])


@route("GET", "/test/redirect")
def test_redirect(req):
    target = req.params.get("to")
    if target is None:
        raise BadRequest("missing to")
    code = int_param(req.params, "code", 302)
    if code not in (301, 302, 303, 307, 308):
        raise BadRequest("code must be 301, 302, 303, 307 or 308")
    names, values = req.param_list("setname"), req.param_list("setvalue")
    cookies = [("Set-Cookie", "%s=%s; Path=/" % pair) for pair in zip(names, values)]
    req.redirect(target, code, headers=cookies)


@route("GET", "/test/bytes")
def test_bytes(req):
    size = int_param(req.params, "n", minimum=0)
    req.start_answer(200, size, "application/octet-stream")
    chunk = bytes(range(256)) * (STREAM_CHUNK // 256)
    left = size
    while left > 0:
        req.write(chunk[:min(left, STREAM_CHUNK)])
        left -= STREAM_CHUNK


@route("GET", "/test/drip")
def test_drip(req):
    # A slow server that is never silent for long: one byte per interval (default one second).
    count = int_param(req.params, "seconds", minimum=0, maximum=3600)
    interval = float_param(req.params, "interval", 1.0)
    req.start_answer(200, count, "text/plain", charset="utf-8")
    for _ in range(count):
        time.sleep(interval)
        req.write(b".")


# --------------------------------------------------------------------------
# Control interface (never logged, never faulted)
# --------------------------------------------------------------------------

@route("POST", "/__sim/reset")
def control_reset(req):
    req.state.reset()
    req.send_json({"ok": True})


@route("POST", "/__sim/config")
def control_config(req):
    changes = req.json_body()
    for key, value in changes.items():
        allowed = CONFIG_CHOICES.get(key)
        if allowed is not None and value not in allowed:
            raise BadRequest("%s must be one of %s" % (key, ", ".join(allowed)))
    with req.state.lock:
        req.state.config.update(changes)
        config = dict(req.state.config)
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
    if times is not None and (not isinstance(times, int) or times < 1):
        raise BadRequest("times must be a whole number above 0")
    req.state.set_fault(path, Fault(kind=kind, params=order, remaining=times))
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


# --------------------------------------------------------------------------
# Server
# --------------------------------------------------------------------------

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
        self.body = self.read_body()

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

    def form(self):
        return first_values(parse_form(self.body.decode("utf-8", errors="replace")))

    def json_body(self):
        if not self.body.strip():
            return {}
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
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
        self.start_answer(status, len(body), content_type, charset if declare_charset else None, headers)
        self.write(body)

    def send_json(self, value, status=200, headers=()):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self.send(status, body, content_type="application/json", headers=headers)

    def redirect(self, location, code=302, headers=()):
        page = simple_page("%d 跳转" % code, "页面已转到 %s" % location)
        self.send(code, page, headers=[("Location", location), *headers])

    def start_answer(self, status, length, content_type, charset=None, headers=()):
        """Status line and headers; the body (`length` bytes) follows through write()."""
        self.send_response(status)
        self.send_header("Content-Type", content_type + ("; charset=" + charset if charset else ""))
        self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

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
                if fault is not None and FAULTS[fault.kind](self, fault):
                    return
            handler = find_route(self.command, self.url_path)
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

    def __init__(self, port, ssl_context, verbose):
        self.ssl_context = ssl_context
        self.verbose = verbose
        self.state = PlatformState()
        self.stop_requested = threading.Event()
        super().__init__((HOST, port), SimHandler)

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


def make_ssl_context(certificates):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificates.cert, certificates.key)
    context.set_alpn_protocols(["http/1.1"])
    return context


def write_info_file(path, text):
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(temporary, path)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(description="HTTPS stand-in for the shopping platform, on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0, the default: any free port)")
    parser.add_argument("--info-file", help="also write the start-up JSON line to this file")
    parser.add_argument("--verbose", action="store_true", help="log every platform request to stderr")
    parser.add_argument("--watch-pid", type=int, default=0,
                        help="stop when the process with this id has ended (the test or demo that started it)")
    args = parser.parse_args(argv)

    # The signal handler only notes the signal: taking a lock inside it could
    # meet the same lock held by the interrupted main thread.
    signalled = []
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda signum, frame: signalled.append(signum))

    directory = tempfile.mkdtemp(prefix="quorbel-sim-")
    server = None
    try:
        certificates = make_certificates(directory)
        server = SimServer(args.port, make_ssl_context(certificates), args.verbose)
        threading.Thread(target=server.serve_forever, args=(0.1,), name="accept", daemon=True).start()
        info = json.dumps({
            "base": "https://%s:%d" % (HOST, server.server_address[1]),
            "ca": certificates.ca,
            "spki": certificates.spki,
            "pid": os.getpid(),
        })
        if args.info_file:
            write_info_file(args.info_file, info)
        sys.stdout.write(info + "\n")
        sys.stdout.flush()
        while not signalled and not server.stop_requested.wait(0.2):
            if args.watch_pid and not process_alive(args.watch_pid):
                break
        return 0
    except (RuntimeError, OSError) as error:
        sys.stderr.write("simulator: %s\n" % error)
        return 1
    finally:
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
