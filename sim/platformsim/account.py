"""The account sites: the mobile login page (shown in the embedded browser) and
the account home page (the login check)."""

import time

from .certificates import PLATFORM_DOMAIN
from .common import BadRequest, esc, set_cookie_headers
from .routing import route
from .state import config_key

# How the account home page declares its charset: GBK named in Content-Type,
# UTF-8 named nowhere, or GBK named only in a <meta> tag.
config_key("account_page", choices=("gbk-header", "utf8-none", "gbk-meta"))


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


@route("GET", "/test/login")
def test_login(req):
    """For tests only: logs `user` in by address alone, so that a browser started with
    just an address (headless, no script) ends up holding a whole session. It sets the
    cookies a login and the logged-in mobile page set together. Reached under a host name
    below the platform's domain, every cookie is kept for that domain, as the platform's
    are for taobao.com; the gateway token's two cookies carry an expiry (its lifetime), the
    session's own cookies have none and end with the browser's session."""
    user = req.params.get("user", "").strip()
    if not user:
        raise BadRequest("missing user")
    session = req.state.start_session(user)
    h5_cookies = req.state.refresh_h5_token(session)
    host = (req.headers.get("Host") or "").rsplit(":", 1)[0].lower()
    domain = "; Domain=" + PLATFORM_DOMAIN if host == PLATFORM_DOMAIN or host.endswith("." + PLATFORM_DOMAIN) else ""
    lifetime_s = max(0, (int(session.h5_tk.rsplit("_", 1)[1]) - int(time.time() * 1000)) // 1000)
    cookies = [(name, value, domain + extra) for name, value, extra in session.login_cookies()]
    cookies += [(name, value, "%s; Max-Age=%d" % (domain, lifetime_s)) for name, value, _ in h5_cookies]
    req.send(200, logged_in_page(session.user), headers=set_cookie_headers(cookies))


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
