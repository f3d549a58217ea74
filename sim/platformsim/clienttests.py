"""Endpoints for testing the HTTP client itself (/test/)."""

import time

from .common import BadRequest, esc, float_param, int_param
from .routing import route

STREAM_CHUNK = 64 * 1024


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


@route("*", "/test/redirect")
def test_redirect(req):
    # `to` is taken as given: a path, or an absolute address, also on another of the
    # certificate's host names (https://login.quorbel.test/..., reached through the proxy).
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
