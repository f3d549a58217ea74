"""The platform's verification page: where its risk control sends a client it
wants to see solve a slider before it answers again. The `verify` fault sends a
call there (a 302, or the page itself in the call's place); the `ret` fault
answers a gateway call with a code of the caller's choice, such as
FAIL_SYS_USER_VALIDATE with the page's address in data.url."""

import json
import re
import secrets

from .common import set_cookie_headers
from .routing import route

PUNISH_PATH = "/_____tmd_____/punish"


def punish_address(req):
    """An address of the verification page on the host the call was made to."""
    host = req.headers.get("Host") or "127.0.0.1:%d" % req.server.server_address[1]
    return "https://%s%s?x5secdata=%s&x5step=2&action=captcha" % (host, PUNISH_PATH, secrets.token_hex(24))


def punish_page():
    return """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>验证码拦截</title></head>
<body><div id="nocaptcha"><h2>亲，请拖动下方滑块完成验证</h2>
<p>通过验证以确保正常访问（x5sec）</p><div class="slider">&gt;&gt;</div></div></body></html>
"""


@route("GET", PUNISH_PATH)
def verification_page(req):
    req.send(200, punish_page())


def fault_verify(req, fault):
    """The call is sent to the verification page (`answer` "redirect", the default)
    or answered by it in its place ("page")."""
    if fault.params.get("answer") == "page":
        req.send(200, punish_page())
    else:
        req.redirect(punish_address(req), 302)
    return True


def fault_ret(req, fault):
    """A gateway answer with the given `ret` code and words, `data` (a JSON object;
    `{"url": "verify"}` stands for a fresh verification address on this host), as
    JSONP named after the call's callback; with `set_token`, the answer also sets a
    new-looking _m_h5_tk / _m_h5_tk_enc that no session holds."""
    data = dict(fault.params.get("data") or {})
    if data.get("url") == "verify":
        data["url"] = punish_address(req)
    text = '{"api":%s,"data":%s,"ret":[%s],"v":"1.0"}' % (
        json.dumps(req.url_path.split("/")[2] if req.url_path.startswith("/h5/") else ""),
        json.dumps(data, ensure_ascii=False), json.dumps(fault.params["ret"], ensure_ascii=False))
    headers = []
    if fault.params.get("set_token"):
        headers = set_cookie_headers([("_m_h5_tk", "%s_%d" % (secrets.token_hex(16), 4102444800000), ""),
                                      ("_m_h5_tk_enc", secrets.token_hex(16), "")])
    callbacks = req.param_list("callback")
    if callbacks and re.fullmatch(r"[A-Za-z_$][A-Za-z0-9_$]*", callbacks[0]):
        req.send(200, "%s(%s)" % (callbacks[0], text), content_type="application/javascript", headers=headers)
    else:
        req.send(200, text, content_type="application/json", headers=headers)
    return True
