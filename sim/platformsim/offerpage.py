"""The trial centre's offer page, GET /item.htm?id=<id>: what a shopper sees in a
browser for one trial offer. An id the catalogue does not know gets the
platform's "活动不存在" page, with status 200 as the platform sends it."""

import decimal
import time

from .common import esc, exact_loads
from .routing import route

PAGE_STYLE = """
  * { box-sizing: border-box; }
  body { margin: 0; font: 14px/1.6 "PingFang SC", "Microsoft YaHei", sans-serif; background: #f5f5f5; color: #3c3c3c; }
  a { color: inherit; text-decoration: none; }
  .top { background: #ff5000; color: #fff; padding: 12px 32px; font-size: 20px; font-weight: bold; }
  .top small { font-size: 13px; font-weight: normal; margin-left: 16px; opacity: .85; }
  .crumbs { max-width: 1000px; margin: 12px auto 0; color: #999; font-size: 12px; }
  .detail { max-width: 1000px; margin: 12px auto; background: #fff; padding: 24px; display: flex; gap: 32px; }
  .picture { width: 320px; height: 320px; border: 1px solid #eee; display: flex; align-items: center;
             justify-content: center; background: #fafafa; flex: none; }
  .picture img { width: 300px; height: 300px; }
  .info { flex: 1; }
  h1 { font-size: 20px; margin: 0 0 16px; line-height: 1.4; }
  .price { background: #fff2e8; padding: 12px 16px; margin-bottom: 16px; }
  .price .label { color: #999; margin-right: 12px; }
  .price .value { color: #ff5000; font-size: 26px; font-weight: bold; }
  .price .free { margin-left: 16px; background: #ff5000; color: #fff; padding: 2px 8px; border-radius: 3px; font-size: 12px; }
  .facts { display: flex; gap: 0; margin-bottom: 16px; border: 1px solid #f0f0f0; }
  .facts div { flex: 1; text-align: center; padding: 10px 0; border-right: 1px solid #f0f0f0; }
  .facts div:last-child { border-right: 0; }
  .facts b { display: block; font-size: 20px; color: #ff5000; }
  .facts span { color: #999; font-size: 12px; }
  .time { color: #666; margin-bottom: 8px; }
  .countdown { color: #ff5000; margin-bottom: 20px; }
  .apply { display: inline-block; width: 220px; padding: 12px 0; text-align: center; font-size: 18px; color: #fff;
           background: linear-gradient(90deg, #ff9000, #ff5000); border-radius: 24px; cursor: pointer; }
  .shop { margin-top: 20px; color: #999; font-size: 13px; }
  .shop b { color: #3c3c3c; font-weight: normal; }
  .section { max-width: 1000px; margin: 12px auto; background: #fff; padding: 16px 24px; }
  .section h2 { font-size: 16px; margin: 0 0 12px; border-left: 3px solid #ff5000; padding-left: 8px; }
  .steps { display: flex; gap: 8px; color: #666; padding: 0; margin: 0; }
  .steps li { list-style: none; flex: 1; background: #fafafa; padding: 10px; text-align: center; }
  .missing { max-width: 1000px; margin: 60px auto; background: #fff; padding: 60px 24px; text-align: center; }
  .missing h1 { color: #999; font-size: 22px; }
  .missing a { display: inline-block; margin-top: 16px; color: #ff5000; }
  footer { text-align: center; color: #bbb; font-size: 12px; margin: 24px 0; }
"""

PAGE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>%(title)s</title>
<style>""" + PAGE_STYLE.replace("%", "%%") + """</style>
</head>
<body>
<div class="top">淘宝试用<small>免费试用 · 真实体验</small></div>
%(content)s
<footer>Quorbel 本地模拟平台</footer>
</body>
</html>
"""

OFFER = """<div class="crumbs">试用中心 &gt; 试用详情</div>
<div class="detail" id="J_detail" data-id="%(key)s">
<div class="picture"><img src="%(pic)s" alt="%(title)s"></div>
<div class="info">
<h1>%(title)s</h1>
<div class="price"><span class="label">价值</span><span class="value">￥%(price)s</span><span class="free">免费试用</span></div>
<div class="facts">
<div><b>%(total)s</b><span>提供份数</span></div>
<div><b>%(requests)s</b><span>申请人数</span></div>
<div><b>%(reports)s</b><span>试用报告</span></div>
</div>
<p class="time">活动时间：%(start)s 至 %(end)s</p>
<p class="countdown">%(countdown)s</p>
<a class="apply" href="javascript:void(0)" role="button">申请试用</a>
<p class="shop">店铺：<b>%(shop)s</b></p>
</div>
</div>
<div class="section">
<h2>试用流程</h2>
<ul class="steps"><li>1. 提交申请</li><li>2. 等待开奖</li><li>3. 领取试用品</li><li>4. 提交试用报告</li></ul>
</div>
<div class="section">
<h2>活动说明</h2>
<p>申请成功后请留意开奖结果，中奖用户需在收到试用品后 15 天内提交试用报告。每位用户每天最多可申请 %(limit)d 件试用。</p>
</div>"""

MISSING = """<div class="missing">
<h1>活动不存在</h1>
<p>您访问的试用活动不存在或已下线。</p>
<a href="/">去看看其他试用</a>
</div>"""


def shown(value, fallback="—"):
    """A record value as the page shows it: numbers and texts as they are."""
    if isinstance(value, bool) or value is None or isinstance(value, (dict, list)):
        return fallback
    return str(value)


def shown_price(value):
    try:
        return str(decimal.Decimal(str(value)).quantize(decimal.Decimal("0.01")))
    except (decimal.InvalidOperation, ValueError):
        return shown(value)


def shown_time(value):
    if isinstance(value, bool) or not isinstance(value, int):
        return "—"
    try:
        return time.strftime("%Y-%m-%d %H:%M", time.localtime(value / 1000))
    except (OverflowError, OSError, ValueError):
        return "—"


def countdown(end):
    if isinstance(end, bool) or not isinstance(end, int):
        return ""
    left = end / 1000 - time.time()
    if left <= 0:
        return "活动已结束"
    return "距结束还有 %d 天 %d 小时" % (left // 86400, left % 86400 // 3600)


def offer_html(offer, daily_limit):
    record = exact_loads(offer.text)
    pic = record.get("pic")
    if not isinstance(pic, str) or not pic:
        pic = "/pic/%s.jpg" % offer.key
    title = offer.title or "试用商品 %s" % offer.key
    return OFFER % {
        "key": esc(offer.key), "pic": esc(pic), "title": esc(title), "price": esc(shown_price(record.get("price"))),
        "total": esc(shown(record.get("totalNum"))), "requests": esc(shown(record.get("requestNum"))),
        "reports": esc(shown(record.get("reportNum"), "0")), "start": shown_time(record.get("startTime")),
        "end": shown_time(record.get("endTime")), "countdown": countdown(record.get("endTime")),
        "shop": esc(shown(record.get("shopName"), "淘宝试用")), "limit": daily_limit}, title


@route("GET", "/item.htm")
def offer_page(req):
    key = req.params.get("id", "")
    offer = req.state.offer(key) if key else None
    if offer is None:
        req.send(200, PAGE % {"title": "活动不存在 - 淘宝试用", "content": MISSING})
        return
    content, title = offer_html(offer, req.state.config_value("daily_limit"))
    req.send(200, PAGE % {"title": esc(title) + " - 淘宝试用", "content": content})
