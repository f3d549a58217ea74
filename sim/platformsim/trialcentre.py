"""The trial centre's site: the search API, the applied-offers pages, and the
control calls that set their test data (/__sim/catalogue, /__sim/applied).

The answers are shaped like the platform's: the search answer is one line of
JSON whose "pages" closes its own small object and whose "items" array closes
the whole answer; an applied-offers page carries its page count in a
data-pages attribute and its records in a hidden div, "items" last.
"""

import codecs
import hashlib
import secrets

from .catalogue import offer_from_json
from .common import BadRequest, esc, int_param, json_text, raw_elements, raw_members, set_cookie_headers
from .routing import route
from .state import AppliedOffer, applied_offer, config_key

config_key("search_charset", choices=("utf-8", "gbk"))  # gbk: the answer in GBK, declared charset=GBK
config_key("search_redirect", choices=(0, 307))  # 307: /api3/call first sends the client to /api3/call2
config_key("page_size", minimum=1, maximum=200, default=40)
config_key("applied_page_size", minimum=1, maximum=100, default=10)

LOGIN_PAGE = "/mlapp/mytaobao.html"
SEARCH_FIELDS = ("cateId", "cateId2", "q")
PAGE_CACHE_SIZE = 4096
MY_TRACE_SECRET = secrets.token_hex(16)

FAILURES = {
    "NOT_LOGIN": "请先登录",
    "CSRF_CHECK_FAIL": "非法请求，请刷新页面后重试",
    "ILLEGAL_REFERER": "非法来源，请从淘宝试用页面进入",
    "ILLEGAL_PARAM": "参数错误",
}


def _json_escape(error):
    # Characters that GBK lacks go out as JSON escapes; outside texts a JSON answer has only ASCII.
    escaped = []
    for char in error.object[error.start:error.end]:
        code = ord(char)
        if code > 0xFFFF:
            code -= 0x10000
            escaped.append("\\u%04x\\u%04x" % (0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)))
        else:
            escaped.append("\\u%04x" % code)
    return "".join(escaped), error.end


codecs.register_error("quorbel-json-escape", _json_escape)


def encode_answer(text, charset):
    return text.encode("gbk" if charset == "gbk" else "utf-8", errors="quorbel-json-escape")


def declared(charset):
    return "GBK" if charset == "gbk" else "utf-8"


def trace_cookie():
    # The platform marks every search answer; a client must not carry the mark into later calls.
    return ("Set-Cookie", "_search_trace=%s; Path=/" % secrets.token_hex(8))


# --------------------------------------------------------------------------
# Search API
# --------------------------------------------------------------------------

@route("POST", "/api3/call")
def search(req):
    if req.state.config_value("search_redirect") == 307:
        req.redirect("/api3/call2?" + req.query, 307, headers=[trace_cookie()])
        return
    search_answer(req)


@route("POST", "/api3/call2")
def search_redirected(req):
    search_answer(req)


def search_answer(req):
    params = req.params
    if params.get("what") != "show" or params.get("api") != "x/search":
        raise BadRequest("what must be show and api x/search")
    page = int_param(params, "page", minimum=1)
    charset = req.state.config_value("search_charset")
    failure = search_refusal(req)
    if failure is None:
        query = search_query(req.form_pairs())
        failure = "ILLEGAL_PARAM" if query is None else None
    if failure is not None:
        text = '{"success":false,"code":"%s","message":%s}' % (failure, json_text(FAILURES[failure]))
        body = encode_answer(text, charset)
    else:
        size = req.state.config_value("page_size")
        cache = req.state.catalogue.page_cache
        key = (query, page, size, charset)
        body = cache.get(key)
        if body is None:
            body = encode_answer(search_page(req.state.catalogue.offers(query), page, size), charset)
            if len(cache) >= PAGE_CACHE_SIZE:
                cache.clear()
            cache[key] = body
    req.send(200, body, content_type="application/json", charset=declared(charset), headers=[trace_cookie()])


def search_refusal(req):
    """Why the platform refuses this search call (a failure code), or None."""
    session = req.session()
    if session is None:
        return "NOT_LOGIN"
    if req.headers.get("x-csrf-token") != session.tb_token:
        return "CSRF_CHECK_FAIL"
    referer = req.headers.get("Referer")
    host = req.headers.get("Host")
    if referer != req.server.base + "/" and (host is None or referer != "https://%s/" % host):
        return "ILLEGAL_REFERER"
    return None


def search_query(pairs):
    """The query (field=value, "" for the whole catalogue) of a search form: at most one of
    cateId, cateId2, q, then status=1. None for any other form."""
    if not pairs or pairs[-1] != ("status", "1"):
        return None
    if len(pairs) == 1:
        return ""
    if len(pairs) == 2 and pairs[0][0] in SEARCH_FIELDS:
        return "%s=%s" % pairs[0]
    return None


def search_page(offers, page, size):
    pages = (len(offers) + size - 1) // size
    items = ",".join(offer.text for offer in offers[(page - 1) * size:page * size])
    return ('{"success":true,"model":{"pagination":{"page":%d,"pageSize":%d,"total":%d,"pages":%d},'
            '"items":[%s]}}' % (page, size, len(offers), pages, items))


# --------------------------------------------------------------------------
# Applied-offers pages ("我的试用")
# --------------------------------------------------------------------------

def my_trace(session):
    """The _my_tr cookie value that belongs to the session; later pages want it back."""
    return hashlib.sha256((MY_TRACE_SECRET + session.sid).encode("ascii")).hexdigest()[:24]


@route("GET", "/my/items.htm")
def applied_page(req):
    page = int_param(req.params, "page", 1, minimum=1)
    session = req.session()
    if session is None:
        req.redirect(LOGIN_PAGE, 302, headers=set_cookie_headers([("_my_tr", secrets.token_hex(12), "")]))
        return
    trace = my_trace(session)
    cookies = set_cookie_headers([("_my_tr", trace, "")])
    if page >= 2 and req.cookie("_my_tr") != trace:
        req.send(200, expired_page(), headers=cookies)
        return
    entries = req.state.applied(session) if req.params.get("group", "ING") == "ING" else []
    size = req.state.config_value("applied_page_size")
    pages = (len(entries) + size - 1) // size
    shown = [(entry, req.state.offer(entry.key)) for entry in entries[(page - 1) * size:page * size]]
    req.send(200, applied_html(page, pages, shown), headers=cookies)


def applied_title(entry, offer):
    return offer.title if offer is not None and offer.title else "试用商品 %s" % entry.key


def html_safe_json(text):
    # JSON inside an HTML element: <, > and & as JSON escapes, so that no title can end the div.
    return json_text(text).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def applied_html(page, pages, shown):
    records = ",".join('{"id":%s,"title":%s,"status":"申请中"}' % (
        entry.token, html_safe_json(applied_title(entry, offer))) for entry, offer in shown)
    rows = "\n".join('<li class="item"><span class="title">%s</span><span class="state">申请中</span></li>' % esc(
        applied_title(entry, offer)) for entry, offer in shown) or '<li class="empty">暂无申请中的试用</li>'
    pager = " ".join('<a href="/my/items.htm?&amp;group=ING&amp;page=%d"%s>%d</a>' % (
        n, ' class="on"' if n == page else "", n) for n in range(1, pages + 1))
    return MY_TRIAL_PAGE % {
        "pages": pages, "page": page, "rows": rows, "pager": pager,
        "items": '{"page":%d,"items":[%s]}' % (page, records)}


MY_TRIAL_STYLE = """
  body { margin: 0; font: 12px/1.6 "Microsoft YaHei", sans-serif; background: #f5f5f5; color: #3c3c3c; }
  .top { background: #ff5000; color: #fff; padding: 10px 24px; font-size: 18px; }
  .tabs { background: #fff; padding: 0 24px; border-bottom: 1px solid #eee; }
  .tabs a { display: inline-block; padding: 10px 16px; color: #666; text-decoration: none; }
  .tabs a.on { color: #ff5000; border-bottom: 2px solid #ff5000; }
  ul.list { background: #fff; margin: 16px 24px; padding: 0 16px; }
  .item, .empty { list-style: none; padding: 10px 0; border-bottom: 1px solid #f0f0f0; }
  .state { float: right; color: #ff5000; }
  .pager { margin: 0 24px; } .pager a { margin-right: 8px; } .pager a.on { color: #ff5000; }
"""

MY_TRIAL_PAGE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>我的试用 - 淘宝试用中心</title>
<style>""" + MY_TRIAL_STYLE.replace("%", "%%") + """</style>
</head>
<body>
<div class="top">淘宝试用 · 我的试用</div>
<div class="tabs"><a class="on" href="/my/items.htm?&amp;group=ING&amp;page=1">申请中</a><a href="#">已中奖</a><a href="#">未中奖</a><a href="#">试用报告</a></div>
<div id="J_list" class="my-trial" data-pages="%(pages)d" data-page="%(page)d">
<ul class="list">
%(rows)s
</ul>
<div class="pager">%(pager)s</div>
</div>
<div id="J_items" style="display:none">%(items)s</div>
</body>
</html>
"""


def expired_page():
    return """<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>我的试用 - 淘宝试用中心</title></head>
<body>
<div class="top">淘宝试用 · 我的试用</div>
<p class="error">请求已过期，请刷新页面</p>
<p><a href="/my/items.htm?&amp;group=ING&amp;page=1">返回第一页</a></p>
</body>
</html>
"""


# --------------------------------------------------------------------------
# Control calls for the test data (under /__sim/: never logged, never faulted)
# --------------------------------------------------------------------------

def exact_body(req):
    """The control call's members: name -> (value, raw JSON text), numbers kept exact."""
    try:
        return raw_members(req.body_text())
    except ValueError as error:
        raise BadRequest("body must be a JSON object: %s" % error) from None


@route("POST", "/__sim/catalogue")
def control_catalogue(req):
    members = exact_body(req)
    query = members.get("query", (None,))[0]
    if not isinstance(query, str):
        raise BadRequest("query must be a text such as \"cateId2=6\", \"q=眼霜\" or \"\"")
    if "offers" in members:
        try:
            offers = [offer_from_json(raw) for _, raw in raw_elements(members["offers"][1])]
        except ValueError as error:
            raise BadRequest("offers must be an array of JSON objects: %s" % error) from None
    elif "count" in members:
        count = members["count"][0]
        if not isinstance(count, int) or isinstance(count, bool):
            raise BadRequest("count must be a whole number")
        try:
            offers = req.state.catalogue.generated(query, count)
        except ValueError as error:
            raise BadRequest(str(error)) from None
    else:
        raise BadRequest("give offers or count")
    req.state.catalogue.set_offers(query, offers)
    req.send_json({"ok": True, "query": query, "offers": len(offers)})


@route("POST", "/__sim/applied")
def control_applied(req):
    members = exact_body(req)
    if "ids" in members:
        try:
            elements = raw_elements(members["ids"][1])
        except ValueError as error:
            raise BadRequest("ids must be an array: %s" % error) from None
        entries = []
        for value, raw in elements:
            if isinstance(value, (bool, dict, list)) or value is None:
                raise BadRequest("each id must be a number or a text")
            entries.append(applied_offer(value, token=raw))
    elif "count" in members:
        count = members["count"][0]
        if not isinstance(count, int) or isinstance(count, bool) or count < 0:
            raise BadRequest("count must be a whole number from 0")
        entries = [AppliedOffer(offer.token, offer.key) for offer in req.state.catalogue.offers("")[:count]]
    else:
        raise BadRequest("give ids or count")
    sessions = req.state.add_applied_everywhere(entries)
    req.send_json({"ok": True, "added": len(entries), "sessions": sessions})
