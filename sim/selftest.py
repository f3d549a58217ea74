#!/usr/bin/env python3
"""Self-test of the platform simulator: starts it on a free port and checks every
site, the control calls, the proxy, the H5 gateway, the pictures, the offer
page and the speed of the search API and the gateway.

    python3 sim/selftest.py [--calls N]

Exits 0 when every check passes; prints each failure otherwise.
"""

import argparse
import decimal
import hashlib
import http.client
import struct
import zlib
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
from html import escape as html_escape
from urllib.parse import quote, urlencode

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from platformsim.categories import CATEGORIES, LEAF_COUNT  # noqa: E402

PAGES = re.compile(r'"pages":(.*?)}')
ITEMS = re.compile(r'"items":(.*?)}}')
DATA_PAGES = re.compile(r'data-pages="(.*?)"')
APPLIED_ITEMS = re.compile(r'"items":(.*?)}</div>')
SEARCH = "/api3/call?what=show&page=%d&pageSize&api=x/search"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


class Simulator:
    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="quorbel-selftest-")
        info_file = os.path.join(self.directory, "sim.json")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "simulator.py"), "--port", "0",
                                         "--info-file", info_file], stdout=subprocess.DEVNULL)
        for _ in range(400):
            if os.path.exists(info_file):
                break
            time.sleep(0.05)
        with open(info_file, encoding="utf-8") as f:
            self.info = json.loads(f.read())
        self.base = self.info["base"]
        self.port = int(self.base.rsplit(":", 1)[1])
        proxy_host, proxy_port = self.info["proxy"].split(":")
        self.proxy = (proxy_host, int(proxy_port))
        self.context = ssl.create_default_context(cafile=self.info["ca"])
        self.connection = self.connect()

    def connect(self, host=None):
        """A kept-alive connection: straight to the TLS port, or through the proxy as `host`."""
        if host is None:
            return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=20)
        connection = http.client.HTTPSConnection(*self.proxy, context=self.context, timeout=20)
        connection.set_tunnel(host, 443)
        return connection

    def call(self, method, path, body=None, headers=None, connection=None):
        connection = connection or self.connection
        if isinstance(body, str):
            body = body.encode("utf-8")
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        data = answer.read()
        return answer.status, answer, data

    def control(self, path, body=b"{}"):
        if not isinstance(body, bytes):
            body = json.dumps(body, ensure_ascii=False).encode("utf-8")
        status, _, data = self.call("POST", path, body, {"Content-Type": "application/json"})
        return status, json.loads(data) if data.strip() else None

    def session(self, user="tester"):
        _, answer = self.control("/__sim/session", {"user": user})
        return dict(answer["cookies"])

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def cookie_header(cookies):
    return "; ".join("%s=%s" % pair for pair in cookies.items())


def set_cookies(answer):
    return dict(value.split(";", 1)[0].split("=", 1) for value in answer.headers.get_all("Set-Cookie") or [])


def search(sim, cookies, form, page=1, referer=None, token=None, connection=None, target=None):
    headers = {"Content-Type": "application/x-www-form-urlencoded", "Cookie": cookie_header(cookies),
               "Referer": referer if referer is not None else sim.base + "/",
               "x-csrf-token": token if token is not None else cookies.get("_tb_token_", "")}
    return sim.call("POST", target or SEARCH % page, form, headers, connection)


def pages_of(text):
    found = PAGES.search(text)
    return int(found.group(1).strip()) if found else None


def items_of(text, pattern=ITEMS):
    found = pattern.search(text)
    return found.group(1) if found else None


def all_offers(sim, cookies, form):
    """Every offer of a query, paged as the program pages: raw item texts joined, parsed records."""
    _, _, data = search(sim, cookies, form)
    pages = pages_of(data.decode("utf-8"))
    records = []
    for page in range(1, pages + 1):
        _, _, data = search(sim, cookies, form, page)
        records += json.loads(items_of(data.decode("utf-8")), parse_float=decimal.Decimal)
    return pages, records


def check_old_routes(sim):
    status, answer, data = sim.call("GET", "/mlapp/mytaobao.html")
    check(status == 200 and "密码登录" in data.decode("utf-8"), "login form")
    status, answer, _ = sim.call("POST", "/mlapp/login", "username=buyer&password=",
                                 {"Content-Type": "application/x-www-form-urlencoded"})
    cookies = set_cookies(answer)
    check(status == 302 and answer.headers["Location"] == "/mlapp/mytaobao.html", "login redirects")
    check("cookie2" in cookies and "_tb_token_" in cookies, "login sets cookie2 and _tb_token_")
    status, answer, data = sim.call("GET", "/mlapp/mytaobao.html", headers={"Cookie": cookie_header(cookies)})
    check("已登录：buyer" in data.decode("utf-8") and "_m_h5_tk" in set_cookies(answer), "logged-in mobile page")
    status, answer, data = sim.call("GET", "/my_taobao.htm", headers={"Cookie": cookie_header(cookies)})
    check(status == 200 and "charset=GBK" in answer.headers["Content-Type"]
          and "已买到的宝贝" in data.decode("gbk"), "account home page in GBK")
    sim.control("/__sim/config", {"account_page": "utf8-none"})
    status, answer, data = sim.call("GET", "/my_taobao.htm", headers={"Cookie": cookie_header(cookies)})
    check("charset" not in answer.headers["Content-Type"] and "已买到的宝贝" in data.decode("utf-8"), "utf8-none")
    status, _, _ = sim.call("GET", "/my_taobao.htm")
    check(status == 302, "account home without session redirects")
    status, _, data = sim.call("POST", "/test/echo?a=1&b=%E4%B8%AD", "x=y", {"Cookie": "k=v"})
    echo = json.loads(data)
    check(echo["method"] == "POST" and echo["query"] == "a=1&b=%E4%B8%AD" and echo["cookies"] == [["k", "v"]]
          and echo["body"] == "x=y", "echo")
    status, answer, data = sim.call("GET", "/test/text?text=%E4%BD%A0%E5%A5%BD&charset=gbk&declare=header")
    check("charset=gbk" in answer.headers["Content-Type"] and "你好" in data.decode("gbk"), "/test/text")
    status, answer, _ = sim.call("GET", "/test/setcookie?name=a&value=1")
    check(set_cookies(answer) == {"a": "1"}, "/test/setcookie")
    status, answer, _ = sim.call("GET", "/test/redirect?to=/test/echo&code=307&setname=c&setvalue=3")
    check(status == 307 and answer.headers["Location"] == "/test/echo" and set_cookies(answer) == {"c": "3"},
          "/test/redirect")
    status, _, data = sim.call("GET", "/test/bytes?n=200000")
    check(len(data) == 200000, "/test/bytes")
    status, _, data = sim.call("GET", "/test/drip?seconds=2&interval=0.05")
    check(data == b"..", "/test/drip")
    check(sim.call("GET", "/nothing")[0] == 404, "404")
    status, answer, _ = sim.call("GET", "/mlapp/login")
    check(status == 405 and answer.headers["Allow"] == "POST", "405 with Allow")
    sim.control("/__sim/fault", {"path": "/test/echo", "kind": "status", "code": 503, "body": "busy", "times": 1})
    check(sim.call("GET", "/test/echo")[0] == 503 and sim.call("GET", "/test/echo")[0] == 200, "fault status, times")
    sim.control("/__sim/fault", {"path": "/test/echo", "kind": "status500", "after": 2, "times": 1})
    check([sim.call("GET", "/test/echo")[0] for _ in range(4)] == [200, 200, 500, 200], "fault after, times")
    check(sim.control("/__sim/fault", {"path": "/test/echo", "kind": "close", "after": -1})[0] == 400,
          "fault after checked")
    sim.control("/__sim/fault", {"path": "/x", "kind": "close"})
    try:
        sim.call("GET", "/x")
        check(False, "fault close")
    except (http.client.HTTPException, OSError):
        sim.connection.close()
    sim.control("/__sim/reset")
    status, _, data = sim.call("GET", "/__sim/log")
    check(status == 200 and json.loads(data)["requests"] == [], "reset clears the log")
    sim.call("GET", "/test/echo?n=1")
    requests = json.loads(sim.call("GET", "/__sim/log")[2])["requests"]
    check(len(requests) == 1 and requests[0]["query"] == "n=1" and "time" in requests[0], "request log")
    check(sim.control("/__sim/config", {"account_page": "latin1"})[0] == 400, "config value checked")
    check(sim.control("/__sim/config", {"no_such_key": 1})[0] == 400, "unknown config key refused")
    for bad in ({"page_size": 0}, {"page_size": 201}, {"page_size": True}, {"search_redirect": 302},
                {"search_charset": "latin1"}, {"applied_page_size": 101}):
        check(sim.control("/__sim/config", bad)[0] == 400, "config %s refused" % bad)


def check_proxy(sim):
    for host in ("try.quorbel.test", "login.quorbel.test", "quorbel.test", "shop.other.test", "localhost"):
        connection = sim.connect(host)
        status, _, data = sim.call("GET", "/test/echo", connection=connection)
        headers = dict(json.loads(data)["headers"])
        check(status == 200 and headers.get("Host") == host, "proxy serves %s" % host)
        peer = connection.sock.getpeercert()
        check(peer is not None, "certificate verified for %s" % host)
        connection.close()
    connection = sim.connect("evil.example")
    try:
        sim.call("GET", "/test/echo", connection=connection)
        check(False, "a name outside the certificate must fail verification")
    except ssl.SSLCertVerificationError:
        pass
    connection = sim.connect("try.quorbel.test")
    target = "https://login.quorbel.test/test/echo?x=1"
    status, answer, _ = sim.call("GET", "/test/redirect?to=" + quote(target, safe=""), connection=connection)
    check(status == 302 and answer.headers["Location"] == target, "redirect to an absolute address")
    for _ in range(3):  # kept alive through the tunnel
        check(sim.call("GET", "/test/echo", connection=connection)[0] == 200, "tunnel keeps alive")
    with socket.create_connection(sim.proxy, timeout=5) as raw:
        raw.sendall(b"GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        reply = raw.recv(4096)
        check(reply.startswith(b"HTTP/1.1 405") and raw.recv(10) == b"", "proxy refuses anything but CONNECT")
    return connection


def check_test_login(sim):
    """/test/login: a whole session from an address alone, as a headless browser gets it."""
    for host in (None, "login.quorbel.test"):
        connection = sim.connect(host) if host else None
        status, answer, data = sim.call("GET", "/test/login?user=eve", connection=connection)
        headers = answer.headers.get_all("Set-Cookie") or []
        cookies = set_cookies(answer)
        where = host or "127.0.0.1"
        check(status == 200 and "已登录：eve" in data.decode("utf-8"), "test login page at %s" % where)
        check(sorted(cookies) == ["_m_h5_tk", "_m_h5_tk_enc", "_tb_token_", "cookie2"], "test login cookies at %s" % where)
        check(re.fullmatch(r"[0-9a-f]{32}_[0-9]+", cookies.get("_m_h5_tk", "")) is not None, "test login h5 token")
        by_name = {h.split("=", 1)[0]: h for h in headers}
        check("HttpOnly" in by_name.get("cookie2", "") and "Max-Age" not in by_name.get("cookie2", "")
              and "Max-Age" not in by_name.get("_tb_token_", ""), "test login: session cookies without expiry")
        check(all("Max-Age=" in by_name.get(n, "") for n in ("_m_h5_tk", "_m_h5_tk_enc")),
              "test login: the gateway token's cookies expire")
        domain = "; Domain=quorbel.test" if host else ""
        check(all((domain in h) if host else ("Domain" not in h) for h in headers),
              "test login cookies' domain at %s" % where)
        status, _, data = sim.call("GET", "/my_taobao.htm", headers={"Cookie": cookie_header(cookies)})
        check(status == 200 and "已买到的宝贝" in data.decode("gbk"), "test login session is logged in")
        if connection:
            connection.close()
    check(sim.call("GET", "/test/login")[0] == 400, "test login without a user")


def check_search(sim, tunnel):
    sim.control("/__sim/reset")
    cookies = sim.session()
    leaf_counts = {}
    for _, number, leaves in CATEGORIES:
        for label, query, _ in leaves:
            if query.startswith("cateId2="):
                pages, records = all_offers(sim, cookies, "cateId2=%s&status=1" % query[8:])
                leaf_counts[query] = records
    check(len(leaf_counts) == LEAF_COUNT - 6, "95 numbered leaves")
    check(len(leaf_counts["cateId2=15012"]) == 0, "cateId2=15012 has no offers")
    check(all(len(r) >= 3 for q, r in leaf_counts.items() if q != "cateId2=15012"), "other leaves >= 3 offers")
    status, answer, data = search(sim, cookies, "cateId2=15012&status=1")
    text = data.decode("utf-8")
    check(pages_of(text) == 0 and items_of(text) == "[]", "empty query: pages 0, items []")
    check("_search_trace" in set_cookies(answer), "search answer sets _search_trace")
    check(answer.headers["Content-Type"] == "application/json; charset=utf-8", "search content type")
    check("\n" not in text, "search answer on one line")
    pages, records = all_offers(sim, cookies, "cateId2=6&status=1")
    check(pages == 2 and len(records) == 45, "cateId2=6: 45 offers on 2 pages")
    pages, records = all_offers(sim, cookies, "cateId2=2&status=1")
    check(pages == 1 and len(records) == 40, "cateId2=2: 40 offers on 1 page")
    _, _, data = search(sim, cookies, "cateId2=6&status=1", page=3)
    check(items_of(data.decode("utf-8")) == "[]" and pages_of(data.decode("utf-8")) == 2, "page beyond last")
    keyword = {}
    for _, number, leaves in CATEGORIES:
        pages, records = all_offers(sim, cookies, "cateId=%d&status=1" % number)
        ids = [r["id"] for r in records]
        expected, keyword_leaf = [], None
        for label, query, _ in leaves:
            if query.startswith("q="):
                keyword_leaf = query[2:]
                keyword[query] = all_offers(sim, cookies, urlencode([("q", keyword_leaf), ("status", "1")]))[1]
            else:
                expected += [r["id"] for r in leaf_counts[query]]
        head = records[:len(records) - len(expected)]
        check(ids[len(head):] == expected, "group %d: its numbered leaves in leaf order" % number)
        check(keyword_leaf is None and not head or keyword_leaf is not None and len(head) >= 3
              and all(keyword_leaf in r["title"] for r in head), "group %d: its keyword leaf first" % number)
        check(pages == (len(records) + 39) // 40, "group %d page count" % number)
    pages, everything = all_offers(sim, cookies, "status=1")
    check(pages == (len(everything) + 39) // 40 and len(everything) > 1000, "whole catalogue %d offers, %d pages"
          % (len(everything), pages))
    form = "q=%E7%9C%BC%E9%9C%9C&status=1"  # q=眼霜, percent-encoded UTF-8
    pages, records = all_offers(sim, cookies, form)
    check(records and all("眼霜" in r["title"] for r in records), "q=眼霜 titles hold the keyword")
    check(len(records) == sum("眼霜" in r["title"] for r in everything), "q=眼霜 finds every such offer")
    for query, found in keyword.items():
        check(len(found) >= 3, "%s finds offers" % query)
    check(all_offers(sim, cookies, "q=%E6%97%A0%E6%AD%A4%E7%89%A9&status=1")[0] == 0, "unknown keyword: 0")
    check(all_offers(sim, cookies, "cateId2=424242&status=1")[0] == 0, "unknown leaf: 0")
    check_seeded_kinds(sim, cookies, everything)

    # Refusals, in order: session, token, Referer; then the form.
    def refused(data, code):
        text = data.decode("utf-8")
        return '"pages"' not in text and '"items"' not in text and code in text
    check(refused(search(sim, {}, "status=1")[2], "NOT_LOGIN"), "no session refused")
    check(refused(search(sim, {"cookie2": "stale"}, "status=1")[2], "NOT_LOGIN"), "dead session refused")
    check(refused(search(sim, cookies, "status=1", token="wrong")[2], "CSRF_CHECK_FAIL"), "bad token refused")
    check(refused(search(sim, dict(cookies, _tb_token_=""), "status=1", token="")[2], "CSRF_CHECK_FAIL"),
          "empty token refused")
    check(refused(search(sim, cookies, "status=1", referer=sim.base)[2], "ILLEGAL_REFERER"), "Referer without /")
    check(refused(search(sim, cookies, "status=1", referer="https://evil.test/")[2], "ILLEGAL_REFERER"),
          "foreign Referer")
    check(refused(search(sim, cookies, "status=1&cateId2=6")[2], "ILLEGAL_PARAM"), "category after status")
    check(refused(search(sim, cookies, "cateId=1&cateId2=6&status=1")[2], "ILLEGAL_PARAM"), "two categories")
    status, _, data = search(sim, cookies, "status=1", referer="https://try.quorbel.test/", connection=tunnel)
    check(pages_of(data.decode("utf-8")) == (len(everything) + 39) // 40, "Referer of the host used is accepted")
    for bad in ("/api3/call?what=show&page=0&pageSize&api=x/search", "/api3/call?what=show&page=x&api=x/search",
                "/api3/call?what=list&page=1&api=x/search", "/api3/call?what=show&page=1&pageSize",
                "/api3/call?what=show&pageSize&api=x/search"):
        check(search(sim, cookies, "status=1", target=bad)[0] == 400, "400 for %s" % bad)

    # GBK and 307 variants.
    utf8 = search(sim, cookies, "cateId=1&status=1", page=2)[2].decode("utf-8")
    sim.control("/__sim/config", {"search_charset": "gbk"})
    status, answer, data = search(sim, cookies, "cateId=1&status=1", page=2)
    check(answer.headers["Content-Type"] == "application/json; charset=GBK" and data.decode("gbk") == utf8,
          "GBK variant")
    sim.control("/__sim/config", {"search_charset": "utf-8", "search_redirect": 307})
    status, answer, data = search(sim, cookies, "cateId=1&status=1", page=2)
    location = answer.headers["Location"]
    check(status == 307 and location == "/api3/call2?what=show&page=2&pageSize&api=x/search", "307 variant")
    status, _, data = search(sim, cookies, "cateId=1&status=1", target=location)
    check(data.decode("utf-8") == utf8, "/api3/call2 answers like /api3/call")
    sim.control("/__sim/config", {"search_redirect": 0, "page_size": 7})
    check(all_offers(sim, cookies, "cateId2=6&status=1")[0] == 7, "page_size 7: 45 offers on 7 pages")
    sim.control("/__sim/config", {"page_size": 40})
    log = json.loads(sim.call("GET", "/__sim/log")[2])["requests"]
    check(any(r["path"] == "/api3/call" for r in log), "search calls logged")
    check(not any(name == "_search_trace" for r in log for name, _ in r["cookies"]), "no _search_trace sent back")
    return cookies, everything


def check_seeded_kinds(sim, cookies, everything):
    _, _, data = search(sim, cookies, "status=1")
    raw = ""
    for page in range(1, pages_of(data.decode("utf-8")) + 1):
        raw += items_of(search(sim, cookies, "status=1", page)[2].decode("utf-8"))
    order = ["id", "title", "price", "totalNum", "requestNum", "startTime", "endTime", "pic"]
    check(all(list(r)[:8] == order for r in everything), "member order")
    check(all(not isinstance(v, (dict, list)) for r in everything for v in r.values()), "records are flat")
    ids = [r["id"] for r in everything]
    check(len({json.dumps(i) for i in ids}) == len(ids), "ids unique")
    check(sum(isinstance(i, int) and 10 ** 8 <= i < 10 ** 12 for i in ids) > len(ids) / 2, "mostly 9-12 digits")
    check(any(isinstance(i, int) and i < 10 ** 9 for i in ids) and any(isinstance(i, int) and i >= 10 ** 11
                                                                        for i in ids), "9 and 12 digit ids")
    check(any(isinstance(i, str) and i.isdigit() for i in ids), "ids as texts of digits")
    check(9007199254740993 in ids and '"id":9007199254740993,' in raw, "id 9007199254740993 written exactly")
    check(sum(isinstance(i, int) and 2 ** 53 < i < 2 ** 63 for i in ids) >= 5, "ids above 2^53")
    prices = [r["price"] for r in everything]
    check(any(isinstance(p, int) for p in prices), "whole prices")
    check(any(isinstance(p, decimal.Decimal) and p != p.to_integral_value() for p in prices), "fractional prices")
    check('"price":100.0,' in raw, "price 100.0 written as 100.0")
    check(any(p == "99.00" or (isinstance(p, str) and re.fullmatch(r"\d+\.00", p)) for p in prices), "text prices")
    check(all(isinstance(r["totalNum"], int) and 1 <= r["totalNum"] <= 50 for r in everything), "totalNum 1..50")
    counts = [r["requestNum"] for r in everything]
    check(0 in counts and sum(c >= 1000 for c in counts) > 100 and sum(100 <= c < 1000 for c in counts) > 100,
          "requestNum: 0, hundreds, thousands")
    now = time.time() * 1000
    day = 86400000
    check(all(now - 10 * day <= r["startTime"] <= now for r in everything), "start in the last 10 days")
    check(all(now + 3 * day - 60000 <= r["endTime"] <= now + 14 * day + 60000 for r in everything),
          "end in 3 to 14 days")
    check(any(r["startTime"] % 60000 == 59999 for r in everything), "start 59.999 s past a minute")
    check(any(r["endTime"] % 60000 == 59999 for r in everything), "end 59.999 s past a minute")
    titles = [r["title"] for r in everything]
    check(any("&" in t for t in titles) and any("<" in t for t in titles) and any('"' in t for t in titles),
          "titles with &, < and quotes")
    check('\\"' in raw, "quotes escaped as JSON does")
    check("}}" not in raw and "}</div>" not in raw, "no }} or }</div> in records")
    check(all(t.encode("gbk") for t in titles), "titles fit GBK")
    pic = re.compile(r"//127\.0\.0\.1:%d/pic/\d+\.(jpg|png)" % sim.port)
    check(all(pic.fullmatch(r["pic"]) for r in everything), "pic addresses")
    check(any(r["pic"].endswith(".png") for r in everything), "some pictures are png")


def check_applied(sim, everything):
    status, answer, _ = sim.call("GET", "/my/items.htm?&group=ING&page=1")
    check(status == 302 and answer.headers["Location"] == "/mlapp/mytaobao.html", "applied page needs a session")
    cookies = sim.session("shopper")

    def page(n, jar):
        status, answer, data = sim.call("GET", "/my/items.htm?&group=ING&page=%d" % n,
                                        headers={"Cookie": cookie_header(jar)})
        jar.update(set_cookies(answer))
        return status, answer, data.decode("utf-8")

    jar = dict(cookies)
    status, answer, text = page(1, jar)
    check(status == 200 and answer.headers["Content-Type"] == "text/html; charset=utf-8", "applied page type")
    check(DATA_PAGES.search(text).group(1) == "0" and items_of(text, APPLIED_ITEMS) == "[]", "nothing applied")
    check(text.count("data-pages") == 1 and "_my_tr" in jar, "data-pages once, _my_tr set")
    ids_body = b'{"ids": [9007199254740993, "5120034411", 123456789]}'
    status, answer = sim.control("/__sim/applied", ids_body)
    check(status == 200 and answer["added"] == 3 and answer["sessions"] == 2, "applied ids added")
    status, answer = sim.control("/__sim/applied", {"count": 25})
    check(status == 200 and answer["added"] == 25, "applied count added")
    jar = dict(cookies)
    status, _, text = page(1, jar)
    check(DATA_PAGES.search(text).group(1).strip() == "3", "3 applied pages of 10")
    found = json.loads(items_of(text, APPLIED_ITEMS))
    check([r["id"] for r in found] == [r["id"] for r in everything[:10]], "page 1: newest first")
    check(all(r["status"] == "申请中" and r["title"] == e["title"] for r, e in zip(found, everything)),
          "applied titles from the catalogue")
    status, _, text = page(2, dict(cookies))  # without the _my_tr its answers set
    check("data-pages" not in text and '"items"' not in text and "请求已过期" in text, "page 2 needs _my_tr")
    _, _, text = page(2, jar)
    check(len(json.loads(items_of(text, APPLIED_ITEMS))) == 10, "page 2 with _my_tr")
    _, _, text = page(3, jar)
    items = items_of(text, APPLIED_ITEMS)
    tail = re.search(r'\{"id":9007199254740993,"title":"[^"]*眼霜[^"]*","status":"申请中"\},'
                     r'\{"id":"5120034411","title":"试用商品 5120034411","status":"申请中"\},'
                     r'\{"id":123456789,"title":"试用商品 123456789","status":"申请中"\}\]$', items)
    check(tail is not None, "exact applied ids, in the order given, after the later batch")
    _, _, text = page(4, jar)
    check(items_of(text, APPLIED_ITEMS) == "[]" and DATA_PAGES.search(text).group(1) == "3", "beyond last page")
    sim.control("/__sim/config", {"applied_page_size": 100})
    _, _, text = page(1, jar)
    check(DATA_PAGES.search(text).group(1) == "1" and len(json.loads(items_of(text, APPLIED_ITEMS))) == 28,
          "applied_page_size")


# --------------------------------------------------------------------------
# Hostile answers (/test/hostile/)
# --------------------------------------------------------------------------

def raw_tls(sim):
    """A TLS connection whose end shows: a close without close_notify raises."""
    raw = socket.create_connection(("127.0.0.1", sim.port), timeout=10)
    return sim.context.wrap_socket(raw, server_hostname="127.0.0.1", suppress_ragged_eofs=False)


def read_until_end(connection):
    """(bytes, how the connection ended: "in order" or "bare", by the TLS layer)."""
    data = b""
    try:
        while True:
            piece = connection.recv(65536)
            if not piece:
                return data, "in order"
            data += piece
    except ssl.SSLEOFError:  # also what Python's ssl makes of a reset
        return data, "bare"


def ends_with_reset(connection):
    """Whether the TCP connection under `connection` ends with a reset (its TLS bytes left unread)."""
    plain = socket.socket(fileno=os.dup(connection.fileno()))
    plain.settimeout(10)
    try:
        while plain.recv(65536):
            pass
        return False
    except ConnectionResetError:
        return True
    finally:
        plain.close()


def raw_request(target, body=b""):
    method = b"POST" if body else b"GET"
    return b"%s %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (method, target.encode(), len(body), body)


def check_hostile(sim):
    with raw_tls(sim) as connection:
        connection.sendall(raw_request("/test/hostile/two_answers"))
        data = b""
        while b"second" not in data:
            data += connection.recv(65536)
        check(data.count(b"HTTP/1.1 200 OK") == 2, "two answers to one request")
        connection.sendall(raw_request("/test/echo?after=1"))  # the connection goes on
        check(b'"query": "after=1"' in connection.recv(65536), "a kept connection after a hostile answer")
    for fault, ending in (("close_in_order", "in order"), ("close_bare", "bare")):
        with raw_tls(sim) as connection:
            connection.sendall(raw_request("/test/hostile/%s?n=25" % fault))
            data, how = read_until_end(connection)
            check(data.endswith(b"\r\n\r\n" + b"0123456789012345678901234") and how == ending,
                  "%s ends %s (%s)" % (fault, ending, how))
    for fault, reset in (("close_reset", True), ("close_bare", False)):
        with raw_tls(sim) as connection:
            connection.sendall(raw_request("/test/hostile/%s?n=25" % fault))
            check(ends_with_reset(connection) == reset, "%s ends %s a reset" % (fault, "with" if reset else "without"))
    with raw_tls(sim) as connection:
        connection.sendall(raw_request("/test/hostile/early", b"x" * 4096) + raw_request("/test/echo?after=2"))
        data = b""
        while b"after=2" not in data:
            data += connection.recv(65536)
        check(data.startswith(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nearly"), "an early answer")
    status, answer, _ = sim.call("GET", "/test/hostile/hops?n=2")
    check(status == 302 and answer.headers["Location"] == "/test/hostile/hops?n=1", "hops")
    check(sim.call("GET", "/test/hostile/hops?n=0")[2] == b"arrived", "the last hop")
    check(sim.call("GET", "/test/hostile/no_such_fault")[0] == 404, "an unknown fault")


def check_answer_faults(sim):
    """The faults that change a path's own answer, and the listener with an untrusted certificate."""
    echo = "/test/echo"
    whole = sim.call("GET", echo)[2]
    sim.control("/__sim/fault", {"path": echo, "kind": "half_body", "times": 1})
    status, answer, data = sim.call("GET", echo)
    check(status == 200 and len(data) == len(whole) // 2 and answer.headers["Content-Length"] == str(len(data))
          and data == sim.call("GET", echo)[2][:len(data)], "half_body: the first half, framed as whole")
    sim.control("/__sim/fault", {"path": echo, "kind": "half_body", "keep": 7, "times": 1})
    check(sim.call("GET", echo)[2] == b'{"metho', "half_body keep")
    for member, changed in (("method", '"method": ["GET"]'), ("peer_port", '"peer_port": "')):
        sim.control("/__sim/fault", {"path": echo, "kind": "wrongtype", "member": member, "times": 1})
        status, answer, data = sim.call("GET", echo)
        check(status == 200 and changed in data.decode("utf-8")
              and answer.headers["Content-Length"] == str(len(data)), "wrongtype %s" % member)
    sim.control("/__sim/fault", {"path": "/my/items.htm", "kind": "wrongtype", "member": "data-pages", "times": 1})
    status, _, data = sim.call("GET", "/my/items.htm?&group=ING&page=1", headers={"Cookie": cookie_header(
        sim.session())})
    check('data-pages="[0]"' in data.decode("utf-8"), "wrongtype on an attribute")
    sim.control("/__sim/fault", {"path": echo, "kind": "wrongtype", "member": "nothing", "times": 1})
    check(sim.call("GET", echo)[0] == 500, "wrongtype without its member says so")
    sim.connection.close()
    check(sim.control("/__sim/fault", {"path": echo, "kind": "wrongtype"})[0] == 400, "wrongtype needs a member")
    sim.control("/__sim/fault", {"path": echo, "kind": "huge", "times": 1})
    status, answer, data = sim.call("GET", echo)
    check(status == 200 and answer.headers["Transfer-Encoding"] == "chunked" and len(data) > 32 * 1024 * 1024
          and not data.strip(), "huge: more than 32 MiB, chunked")
    sim.connection.close()
    # The untrusted listener: the same platform, a certificate no client is told to trust.
    host, port = sim.info["untrusted"].rsplit("/", 1)[1].split(":")
    try:
        with socket.create_connection((host, int(port)), timeout=10) as raw:
            sim.context.wrap_socket(raw, server_hostname=host).close()
        check(False, "the untrusted listener's certificate is refused")
    except ssl.SSLCertVerificationError:
        pass
    blind = ssl.create_default_context()
    blind.check_hostname, blind.verify_mode = False, ssl.CERT_NONE
    connection = http.client.HTTPSConnection(host, int(port), context=blind, timeout=20)
    check(sim.call("GET", "/test/echo?via=untrusted", connection=connection)[0] == 200
          and any(r["query"] == "via=untrusted" for r in json.loads(sim.call("GET", "/__sim/log")[2])["requests"]),
          "the untrusted listener serves the same platform")
    connection.close()
    sim.control("/__sim/reset")


# --------------------------------------------------------------------------
# H5 gateway
# --------------------------------------------------------------------------

APP_KEY = "60318259"
# (api, callback, data template): the data exactly as the program writes it.
FOLLOW = ("mtop.taobao.tbtry.item.detail2", "mtopjsonp7",
          r'{"tryItemId":"%s","showId":0,"paramExp":"[{\"code\":31,\"param\":{\"codes\":\"userFocusShopUnit\"}}]"}')
APPLY = ("mtop.tmall.try.uni", "mtopjsonp8",
         r'{"method":"apply.userApply","param":"{\"id\":\"%s\",\"client\":\"\"}"}')
JSONP = re.compile(r"([A-Za-z_$][A-Za-z0-9_$]*)\((.*)\)", re.S)


def make_sign(token, t, data):
    return hashlib.md5(("%s&%s&%s&%s" % (token, t, APP_KEY, data)).encode("utf-8")).hexdigest()


def now_ms():
    return str(int(time.time() * 1000))


def gateway_target(kind, id_text, token, t=None, data=None, change=None, path_api=None):
    """The address of a signed call as the program builds it; `change` may edit the parameter
    list (after signing) to make a malformed call."""
    api, callback, template = kind
    data = template % id_text if data is None else data
    t = now_ms() if t is None else t
    pairs = [["jsv", "2.5.0"], ["appKey", APP_KEY], ["t", t], ["sign", make_sign(token, t, data)], ["v", "1.0"],
             ["api", api], ["type", "jsonp"], ["dataType", "jsonp"], ["callback", callback], ["data", data]]
    if change:
        pairs = change(pairs)
    return "/h5/%s/1.0/?" % (path_api or api) + "&".join("%s=%s" % (k, quote(v, safe=".")) for k, v in pairs)


def h5_token(cookies):
    return cookies["_m_h5_tk"].split("_", 1)[0]


def gateway(sim, cookies, kind, id_text, connection=None, **options):
    """(status, answer, callback name, parsed JSON or None, text) of one call."""
    token = options.pop("token", None)
    target = gateway_target(kind, id_text, h5_token(cookies) if token is None else token, **options)
    status, answer, data = sim.call("GET", target, headers={"Cookie": cookie_header(cookies)}, connection=connection)
    text = data.decode("utf-8")
    found = JSONP.fullmatch(text)
    value = json.loads(found.group(2), parse_float=decimal.Decimal) if found else None
    return status, answer, found.group(1) if found else None, value, text


def ret_of(result):
    value = result[3]
    return value["ret"][0] if value and value.get("ret") else None


def refused_with(result, ret, what):
    status, answer, _, value, text = result
    check(status == 200 and ret_of(result) == ret and "SUCCESS" not in text, "%s: %s (got %s)" % (what, ret, text))


def applied_first(sim, cookies):
    _, _, data = sim.call("GET", "/my/items.htm?&group=ING&page=1", headers={"Cookie": cookie_header(cookies)})
    return items_of(data.decode("utf-8"), APPLIED_ITEMS)


def offer_id_text(record):
    return str(record["id"])


def check_gateway(sim, everything):
    sim.control("/__sim/reset")
    cookies = sim.session("applicant")
    big = next(r for r in everything if r["id"] == 9007199254740993)
    texty = next(r for r in everything if isinstance(r["id"], str))
    plain = next(r for r in everything if isinstance(r["id"], int) and r["id"] < 2 ** 53)

    # Follow the shop, then apply: the program's two calls for one offer.
    status, answer, callback, value, text = result = gateway(sim, cookies, FOLLOW, offer_id_text(plain))
    check(status == 200 and answer.headers["Content-Type"] == "application/javascript; charset=utf-8",
          "gateway answer type")
    check(callback == "mtopjsonp7" and value["api"] == FOLLOW[0] and value["v"] == "1.0", "follow-shop JSONP")
    check(ret_of(result) == "SUCCESS::调用成功" and value["data"]["shopFollowed"] is True
          and value["data"]["itemId"] == offer_id_text(plain), "follow-shop succeeds")
    for record in (big, texty, plain):
        result = gateway(sim, cookies, APPLY, offer_id_text(record))
        check(result[2] == "mtopjsonp8" and ret_of(result) == "SUCCESS::申请成功",
              "apply for %s succeeds" % json.dumps(record["id"]))
        first = applied_first(sim, cookies)
        check(first.startswith('[{"id":%s,' % json.dumps(record["id"], ensure_ascii=False)),
              "applied offer %s first on /my/items.htm, in its own JSON kind" % json.dumps(record["id"]))
    result = gateway(sim, cookies, APPLY, offer_id_text(big))
    check("apply check fail" in result[4] and "SUCCESS" not in result[4]
          and result[3]["data"]["msg"] == "该商品已申请过", "applying twice: apply check fail")
    status, accepted = sim.control("/__sim/applications")
    raw = sim.call("POST", "/__sim/applications")[2].decode("utf-8")
    check(accepted["today"] == {"applicant": 3} and accepted["followed"] == {"applicant": [offer_id_text(plain)]},
          "/__sim/applications: today and followed")
    check('"applicant":[9007199254740993,%s,%d]' % (json.dumps(texty["id"]), plain["id"]) in raw,
          "/__sim/applications: applied ids exact, oldest first")
    refused_with(gateway(sim, cookies, APPLY, "424242424242"), "FAIL_BIZ_ITEM_NOT_EXIST::活动不存在",
                 "unknown offer")

    # Refusals, each with everything else right.
    illegal, stale, expired = "FAIL_SYS_ILLEGAL_ACCESS::非法请求", "FAIL_SYS_ILLEGAL_ACCESS::请求已过期", \
        "FAIL_SYS_TOKEN_EXOIRED::令牌过期"
    id_text = offer_id_text(plain)

    def swap(a, b):
        def change(pairs):
            pairs[a], pairs[b] = pairs[b], pairs[a]
            return pairs
        return change

    def set_value(name, value):
        def change(pairs):
            return [[k, value if k == name else v] for k, v in pairs]
        return change

    for what, change in (("t and sign swapped", swap(2, 3)), ("data before callback", swap(8, 9)),
                         ("v missing", lambda p: p[:4] + p[5:]), ("data missing", lambda p: p[:9]),
                         ("jsv twice", lambda p: p[:1] + p), ("an eleventh parameter", lambda p: p + [["x", "1"]]),
                         ("appKey wrong", set_value("appKey", "12574478")), ("jsv wrong", set_value("jsv", "2.6.1")),
                         ("v wrong", set_value("v", "2.0")), ("type wrong", set_value("type", "json")),
                         ("dataType wrong", set_value("dataType", "json")),
                         ("api unlike the path", set_value("api", APPLY[0]))):
        refused_with(gateway(sim, cookies, FOLLOW, id_text, change=change), illegal, what)
    status, _, _ = sim.call("GET", gateway_target(FOLLOW, id_text, h5_token(cookies)) + "&",
                            headers={"Cookie": cookie_header(cookies)})
    check(status == 200, "an empty trailing parameter is answered")
    refused_with(gateway(sim, cookies, ("mtop.taobao.no.such", "mtopjsonp9", APPLY[2]), id_text),
                 "FAIL_SYS_API_NOT_FOUNDED::API不存在", "unknown api")
    old = str(int(time.time() * 1000) - 6 * 60 * 1000)
    refused_with(gateway(sim, cookies, APPLY, id_text, t=old), stale, "t six minutes old")
    refused_with(gateway(sim, cookies, APPLY, id_text, t=str(int(old) + 12 * 60 * 1000)), stale, "t ahead")
    refused_with(gateway(sim, cookies, APPLY, id_text, t="17x0000000000"), stale, "t not digits")
    check(ret_of(gateway(sim, cookies, APPLY, id_text, t=str(int(now_ms()) - 4 * 60 * 1000)))
          == "FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail", "t four minutes old is accepted")
    refused_with(gateway(sim, cookies, FOLLOW, id_text, change=set_value("sign", "0" * 32)), expired, "bad sign")
    refused_with(gateway(sim, cookies, FOLLOW, id_text, change=lambda p: [[k, v.upper() if k == "sign" else v]
                                                                         for k, v in p]),
                 expired, "upper-case sign")
    other = "f" * 32
    wrong = dict(cookies, _m_h5_tk=other + "_" + cookies["_m_h5_tk"].split("_", 1)[1])
    refused_with(gateway(sim, wrong, FOLLOW, id_text), expired, "another token, signed with it")
    refused_with(gateway(sim, cookies, FOLLOW, id_text, token=other), expired, "signed with another token")
    refused_with(gateway(sim, {k: v for k, v in cookies.items() if k != "cookie2"}, FOLLOW, id_text), expired,
                 "no session")
    refused_with(gateway(sim, dict(cookies, cookie2="0" * 32), FOLLOW, id_text), expired, "dead session")
    result = gateway(sim, {k: v for k, v in cookies.items() if k != "_m_h5_tk"}, FOLLOW, id_text,
                     token=h5_token(cookies))
    refused_with(result, "FAIL_SYS_TOKEN_EMPTY::令牌为空", "no _m_h5_tk cookie")
    check(h5_token(set_cookies(result[1])) == h5_token(cookies), "no _m_h5_tk cookie: the answer sets the live one")
    for what, kind, data in (("data not JSON", FOLLOW, "{tryItemId:1}"), ("data an array", APPLY, "[]"),
                             ("follow data without paramExp", FOLLOW, '{"tryItemId":"%s","showId":0}' % id_text),
                             ("follow id a number", FOLLOW, FOLLOW[2].replace('"%s"', "%s") % id_text),
                             ("apply method wrong", APPLY, APPLY[2].replace("userApply", "cancel") % id_text),
                             ("apply param not JSON", APPLY, '{"method":"apply.userApply","param":"{id}"}'),
                             ("apply id empty", APPLY, APPLY[2] % "")):
        refused_with(gateway(sim, cookies, kind, id_text, data=data), "FAIL_SYS_PARAM_ERROR::参数错误", what)
    # Checks in order: a stale t wins over a bad sign, a bad sign over bad data.
    refused_with(gateway(sim, cookies, APPLY, id_text, t=old, change=set_value("sign", "0" * 32)), stale,
                 "stale t before bad sign")
    refused_with(gateway(sim, cookies, APPLY, id_text, data="{", change=set_value("sign", "0" * 32)), expired,
                 "bad sign before bad data")

    # The callback: only a plain identifier is answered as JSONP.
    for bad in ("alert(1)//", "a-b", "1abc", ""):
        status, answer, _, _, text = gateway(sim, cookies, FOLLOW, id_text, change=set_value("callback", bad))
        check(status == 400 and "SUCCESS" not in text and not text.startswith(bad + "("), "callback %r: 400" % bad)
    result = gateway(sim, cookies, FOLLOW, id_text, change=set_value("callback", "$jsonp_1"))
    check(result[2] == "$jsonp_1" and ret_of(result) == "SUCCESS::调用成功", "the request's own callback name")
    status, answer, data = sim.call("GET", gateway_target(FOLLOW, id_text, h5_token(cookies),
                                                          change=lambda p: p[:8] + p[9:]),
                                    headers={"Cookie": cookie_header(cookies)})
    check(answer.headers["Content-Type"] == "application/json; charset=utf-8"
          and json.loads(data)["ret"] == [illegal], "no callback: bare JSON, refused")
    status, answer, _ = sim.call("POST", gateway_target(FOLLOW, id_text, h5_token(cookies)))
    check(status == 405 and answer.headers["Allow"] == "GET", "gateway POST: 405")
    check(sim.call("GET", "/h5/mtop.tmall.try.uni/1.0")[0] == 404, "gateway path without its last /: 404")

    # A stale h5 token: refused, and the refusal sets a fresh one, as the platform's gateway does.
    status, answer = sim.control("/__sim/h5token", {"stale": True})
    check(status == 200 and answer["sessions"] == 1, "/__sim/h5token stale")
    result = gateway(sim, cookies, FOLLOW, id_text)
    refused_with(result, expired, "stale h5 token")
    renewed = dict(cookies, **set_cookies(result[1]))
    check(h5_token(renewed) != h5_token(cookies) and renewed["_m_h5_tk_enc"] != cookies["_m_h5_tk_enc"],
          "the refusal of a stale token sets a fresh one")
    check(ret_of(gateway(sim, renewed, FOLLOW, id_text)) == "SUCCESS::调用成功", "the renewed token is accepted")
    result = gateway(sim, cookies, FOLLOW, id_text)
    refused_with(result, expired, "the old token stays refused")
    check(h5_token(set_cookies(result[1])) == h5_token(renewed), "... and its refusal sets the live token")
    for bad in ({"stale": 1}, {}):
        check(sim.control("/__sim/h5token", bad)[0] == 400, "/__sim/h5token wants true or false")

    # With h5token_renewal "page", only the mobile page issues a fresh token.
    check(sim.control("/__sim/config", {"h5token_renewal": "page"})[0] == 200, "h5token_renewal page")
    check(sim.control("/__sim/config", {"h5token_renewal": "never"})[0] == 400, "h5token_renewal never refused")
    cookies = renewed
    sim.control("/__sim/h5token", {"stale": True})
    result = gateway(sim, cookies, FOLLOW, id_text)
    refused_with(result, expired, "stale h5 token, renewal by the page")
    check(not set_cookies(result[1]), "... the refusal sets no token")
    sim.control("/__sim/h5token", {"stale": False})
    check(ret_of(gateway(sim, cookies, FOLLOW, id_text)) == "SUCCESS::调用成功",
          "stale false: the token lives again")
    sim.control("/__sim/h5token", {"stale": True})
    status, answer, _ = sim.call("GET", "/mlapp/mytaobao.html", headers={"Cookie": cookie_header(cookies)})
    fresh = dict(cookies, **set_cookies(answer))
    check(h5_token(fresh) != h5_token(cookies), "the mobile page issues a fresh h5 token")
    refused_with(gateway(sim, cookies, FOLLOW, id_text), expired, "the old token stays refused")
    check(ret_of(gateway(sim, fresh, FOLLOW, id_text)) == "SUCCESS::调用成功", "the fresh token is accepted")

    # The platform's risk control, as faults: a chosen ret, the verification page.
    sim.control("/__sim/fault", {"path": "/h5/%s/1.0/" % APPLY[0], "kind": "ret", "times": 1,
                                 "ret": "FAIL_SYS_USER_VALIDATE::RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试",
                                 "data": {"url": "verify"}, "set_token": True})
    result = gateway(sim, fresh, APPLY, id_text)
    check(result[2] == "mtopjsonp8" and ret_of(result).startswith("FAIL_SYS_USER_VALIDATE::")
          and "/_____tmd_____/punish?x5secdata=" in result[3]["data"]["url"]
          and result[3]["data"]["url"].startswith("https://"), "fault ret: the code, data.url, the callback")
    check(len(h5_token(set_cookies(result[1]))) == 32, "fault ret with set_token sets a token")
    check(ret_of(gateway(sim, fresh, APPLY, id_text)) == "FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail",
          "fault ret once: the gateway again")
    for bad in ({"kind": "ret"}, {"kind": "ret", "ret": "X", "data": []}, {"kind": "verify", "answer": "x"}):
        check(sim.control("/__sim/fault", dict(bad, path="/api3/call"))[0] == 400, "fault %r refused" % bad)
    sim.control("/__sim/fault", {"path": "/my_taobao.htm", "kind": "verify", "times": 2})
    status, answer, data = sim.call("GET", "/my_taobao.htm", headers={"Cookie": cookie_header(fresh)})
    location = answer.headers.get("Location", "")
    check(status == 302 and "/_____tmd_____/punish?x5secdata=" in location, "fault verify: 302 to the page")
    status, answer, data = sim.call("GET", location[location.index("/_____tmd_____"):])
    check(status == 200 and "x5sec" in data.decode("utf-8"), "the verification page")
    sim.control("/__sim/fault", {"path": "/my_taobao.htm", "kind": "verify", "answer": "page"})
    status, answer, data = sim.call("GET", "/my_taobao.htm", headers={"Cookie": cookie_header(fresh)})
    check(status == 200 and "x5sec" in data.decode("utf-8"), "fault verify page: the page in the answer's place")
    sim.control("/__sim/fault", {"path": "/my_taobao.htm", "kind": "none"})
    sim.control("/__sim/config", {"h5token_renewal": "gateway"})

    log = json.loads(sim.call("GET", "/__sim/log")[2])["requests"]
    check(sum(r["path"].startswith("/h5/") for r in log) > 40, "gateway calls in the request log")
    sim.control("/__sim/reset")
    check(sim.control("/__sim/applications")[1] == {"today": {}, "applied": {}, "followed": {}},
          "reset clears the applications")


def check_daily_limit(sim, everything):
    sim.control("/__sim/reset")
    cookies = sim.session("busy")
    other = sim.session("other")
    chosen = everything[100:116]
    results = []
    for record in chosen:
        gateway(sim, cookies, FOLLOW, offer_id_text(record))
        results.append(gateway(sim, cookies, APPLY, offer_id_text(record)))
    check(all(ret_of(r) == "SUCCESS::申请成功" for r in results[:15]), "15 applications a day are accepted")
    last = results[15]
    check("apply check fail" in last[4] and "SUCCESS" not in last[4]
          and last[3]["data"]["msg"] == "今日申请次数已达上限",
          "the 16th application of the day: apply check fail")
    check(ret_of(gateway(sim, other, APPLY, offer_id_text(chosen[15]))) == "SUCCESS::申请成功",
          "the limit is per session")
    _, accepted = sim.control("/__sim/applications")
    check(accepted["today"] == {"busy": 15, "other": 1}
          and accepted["applied"]["busy"] == [r["id"] for r in chosen[:15]]
          and len(accepted["followed"]["busy"]) == 16, "/__sim/applications after the limit")
    check(sim.control("/__sim/config", {"daily_limit": 2})[0] == 200, "daily_limit set")
    fresh = sim.session("limited")
    outcomes = [ret_of(gateway(sim, fresh, APPLY, offer_id_text(r))) for r in everything[200:203]]
    check(outcomes == ["SUCCESS::申请成功"] * 2 + ["FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail"], "daily_limit 2")
    for bad in (0, 1001, "15", True):
        check(sim.control("/__sim/config", {"daily_limit": bad})[0] == 400, "daily_limit %r refused" % (bad,))
    sim.control("/__sim/reset")


# --------------------------------------------------------------------------
# Pictures and the offer page
# --------------------------------------------------------------------------

def png_size(data):
    """(width, height) of a PNG whose chunks and image data are whole, else None."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    position, size, idat = 8, None, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if struct.unpack(">I", data[position + 8 + length:position + 12 + length])[0] != zlib.crc32(kind + body):
            return None
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        position += 12 + length
    if size is None or len(zlib.decompress(idat)) != size[1] * (1 + 3 * size[0]):
        return None
    return size


def jpeg_size(data):
    """(width, height) of a JPEG with SOI, well-formed segments up to SOS, and EOI; else None."""
    if data[:2] != b"\xff\xd8" or data[-2:] != b"\xff\xd9":
        return None
    position, size = 2, None
    while position + 4 <= len(data) and data[position] == 0xFF:
        marker = data[position + 1]
        length = struct.unpack(">H", data[position + 2:position + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[position + 5:position + 9])
            size = (width, height)
        if marker == 0xDA:
            return size
        position += 2 + length
    return None


def check_pictures(sim, everything):
    directory = os.path.join(HERE, "platformsim", "pictures")
    files = sorted(os.listdir(directory))
    for name in files:
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        size = png_size(data) if name.endswith(".png") else jpeg_size(data)
        check(size == (300, 300) and 2000 <= len(data) <= 30000, "picture file %s: 300x300, %d bytes" % (name,
                                                                                                        len(data)))
    check(sum(n.endswith(".png") for n in files) >= 4 and sum(n.endswith(".jpg") for n in files) >= 4,
          "at least 4 PNG and 4 JPEG pictures")
    seen = {"png": set(), "jpg": set()}
    for record in everything[:60]:
        path = "/" + record["pic"].split("/", 3)[3]
        status, answer, data = sim.call("GET", path)
        extension = path.rsplit(".", 1)[1]
        if extension == "png":
            ok = answer.headers["Content-Type"] == "image/png" and png_size(data) == (300, 300)
        else:
            ok = answer.headers["Content-Type"] == "image/jpeg" and jpeg_size(data) == (300, 300)
        check(status == 200 and ok, "picture %s" % path)
        seen[extension].add(data)
    check(len(seen["png"]) >= 3 and len(seen["jpg"]) >= 4, "different offers, different pictures")
    check(sim.call("GET", "/pic/123.jpg")[2] == sim.call("GET", "/pic/123.jpg")[2], "an id keeps its picture")
    check(png_size(sim.call("GET", "/pic/abc.png")[2]) == (300, 300), "a picture for letters too")
    status, answer, data = sim.call("GET", "/pic/broken.jpg")
    check(status == 200 and answer.headers["Content-Type"] == "image/jpeg" and not data.startswith(b"\xff\xd8")
          and b"<html>" in data, "broken.jpg: image/jpeg that is no image")
    for path in ("/pic/missing.png", "/pic/a-b.jpg", "/pic/1.gif", "/pic/1.JPG", "/pic/", "/pic/x/1.jpg", "/pic/.png"):
        check(sim.call("GET", path)[0] == 404, "%s: 404" % path)


def check_offer_page(sim, everything):
    record = next(r for r in everything if "<" in r["title"] and isinstance(r["id"], int))
    status, answer, data = sim.call("GET", "/item.htm?id=%s" % record["id"])
    text = data.decode("utf-8")
    check(status == 200 and answer.headers["Content-Type"] == "text/html; charset=utf-8", "offer page type")
    check(html_escape(record["title"]) in text and "申请试用" in text and 'src="%s"' % record["pic"] in text
          and "<title>" in text, "offer page: title, button, picture")
    check(">%d</b><span>提供份数" % record["totalNum"] in text
          and ">%d</b><span>申请人数" % record["requestNum"] in text,
          "offer page: units and applicants")
    texty = next(r for r in everything if isinstance(r["id"], str))
    check(html_escape(texty["title"]) in sim.call("GET", "/item.htm?id=" + texty["id"])[2].decode("utf-8"),
          "offer page for a text id")
    for target in ("/item.htm?id=424242424242", "/item.htm", "/item.htm?id="):
        status, _, data = sim.call("GET", target)
        text = data.decode("utf-8")
        check(status == 200 and "活动不存在" in text and "申请试用" not in text,
              "%s: 活动不存在" % target)


def check_gateway_speed(sim, calls, everything):
    sim.control("/__sim/reset")
    cookies = sim.session()
    connection = sim.connect()
    id_text = offer_id_text(everything[0])
    gateway(sim, cookies, APPLY, id_text, connection=connection)  # the first is accepted, the rest refused
    started = time.perf_counter()
    for _ in range(calls):
        result = gateway(sim, cookies, APPLY, id_text, connection=connection)
    elapsed = time.perf_counter() - started
    check("apply check fail" in result[4], "speed answers are whole checks")
    print("H5 gateway: %d signed apply calls on one kept-alive connection: %.0f calls/s" % (calls, calls / elapsed))
    sim.control("/__sim/reset")


def check_test_data(sim):
    cookies = sim.session()
    records = ['{"id":9007199254740993,"title":"x","price":"99.00","totalNum":1,"requestNum":3,'
               '"startTime":1700000059999,"endTime":1700086400000,"pic":"//127.0.0.1:1/p.jpg"}',
               '{"id":"5120034411","title":"a\\"b & <c>","price":100.0,"totalNum":2,"requestNum":0,'
               '"startTime":1700000000000,"endTime":1700086400000,"pic":"//127.0.0.1:1/q.png"}',
               '{"id": 12, "title": "spaced", "price": 1.50, "totalNum": 3, "requestNum": 1, '
               '"startTime": 1, "endTime": 2, "pic": "//h/p.jpg"}']
    body = ('{"query": "cateId2=6", "offers": [%s]}' % ",".join(records)).encode("utf-8")
    status, answer = sim.control("/__sim/catalogue", body)
    check(status == 200 and answer["offers"] == 3, "catalogue records accepted")
    _, _, data = search(sim, cookies, "cateId2=6&status=1")
    check(items_of(data.decode("utf-8")) == "[" + ",".join(records) + "]", "records come back byte-exact")
    check(pages_of(data.decode("utf-8")) == 1, "replaced query: 1 page")
    multi = b'{"query": "q=x", "offers": [{"id": 1,\n "title": "x", "price": 100.0}]}'
    sim.control("/__sim/catalogue", multi)
    _, _, data = search(sim, cookies, "q=x&status=1")
    check(items_of(data.decode("utf-8")) == '[{"id":1,"title":"x","price":100.0}]', "multi-line record on one line")
    status, answer = sim.control("/__sim/catalogue", {"query": "", "count": 800})
    _, _, data = search(sim, cookies, "status=1")
    check(pages_of(data.decode("utf-8")) == 20, "800 offers = 20 pages")
    _, generated = all_offers(sim, cookies, "status=1")
    check(len(generated) == 800 and len({json.dumps(r["id"]) for r in generated}) == 800, "800 distinct offers")
    status, answer = sim.control("/__sim/catalogue", {"query": "", "offers": []})
    check(pages_of(search(sim, cookies, "status=1")[2].decode("utf-8")) == 0, "empty whole catalogue")
    check(sim.control("/__sim/catalogue", {"query": 6, "count": 1})[0] == 400, "query must be a text")
    check(sim.control("/__sim/catalogue", {"query": "", "offers": [1]})[0] == 400, "offers must be objects")
    check(sim.control("/__sim/applied", {"ids": [None]})[0] == 400, "ids must be numbers or texts")
    sim.control("/__sim/reset")
    cookies = sim.session()
    check(all_offers(sim, cookies, "cateId2=6&status=1")[0] == 2, "reset restores the seeded catalogue")


def check_speed(sim, calls):
    sim.control("/__sim/reset")
    cookies = sim.session()
    connection = sim.connect()
    search(sim, cookies, "cateId2=2&status=1", connection=connection)  # warm
    started = time.perf_counter()
    for _ in range(calls):
        status, _, data = search(sim, cookies, "cateId2=2&status=1", connection=connection)
    elapsed = time.perf_counter() - started
    rate = calls / elapsed
    check(status == 200 and len(json.loads(items_of(data.decode("utf-8")))) == 40, "speed answers are full pages")
    # A figure to read, not a check: a loaded machine is slower.
    print("search API: %d calls of a 40-offer page (%d bytes) on one kept-alive connection: %.0f calls/s"
          % (calls, len(data), rate))
    sim.control("/__sim/reset")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=3000,
                        help="search calls and gateway calls for the speed figures (0: none)")
    args = parser.parse_args()
    sim = Simulator()
    try:
        check(set(sim.info) == {"base", "ca", "spki", "pid", "proxy", "untrusted", "domain"}, "info JSON members")
        check(sim.info["domain"] == "quorbel.test", "info names the platform's domain")
        check_old_routes(sim)
        check_test_login(sim)
        check_hostile(sim)
        check_answer_faults(sim)
        tunnel = check_proxy(sim)
        cookies, everything = check_search(sim, tunnel)
        check_applied(sim, everything)
        check_gateway(sim, everything)
        check_daily_limit(sim, everything)
        check_pictures(sim, everything)
        check_offer_page(sim, everything)
        check_test_data(sim)
        if args.calls > 0:
            check_speed(sim, args.calls)
            check_gateway_speed(sim, args.calls, everything)
    finally:
        sim.stop()
    temporary = os.path.dirname(sim.info["ca"])
    check(not os.path.exists(temporary), "temporary directory removed at stop")
    print("%d failure(s)" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
