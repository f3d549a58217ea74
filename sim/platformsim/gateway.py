"""The H5 API gateway: signed JSONP calls to /h5/<api>/1.0/ for following an
offer's shop and applying for an offer, and the control calls that go with it
(/__sim/h5token, /__sim/applications).

A call is a GET whose query holds exactly ten parameters in a fixed order. The
gateway checks, in this order, the parameters, the time stamp, the session and
its signature, then the call's data; every answer is HTTP 200 and JSONP
(but a callback name that is no plain identifier gets a 400):

    mtopjsonp8({"api":"mtop.tmall.try.uni","data":{},"ret":["SUCCESS::申请成功"],"v":"1.0"})

A client judges an answer by the code of its first `ret` entry (the part before
"::"; the words after it are the platform's own), so no refusal carries the word
SUCCESS anywhere.

As on the platform, the gateway's token (`_m_h5_tk`) lives far shorter than the
session: a call of a live session that comes with an old token, or none, is
refused with FAIL_SYS_TOKEN_EXOIRED (FAIL_SYS_TOKEN_EMPTY) and the answer sets
the session's current token, with which the call can be signed again (config
`h5token_renewal`, "gateway"; with "page" only the login page hands out a new
one).
"""

import hashlib
import json
import re
import time
from urllib.parse import unquote_to_bytes

from .common import BadRequest, json_text, set_cookie_headers, simple_page
from .routing import route, route_prefix
from .state import AppliedOffer, config_key

config_key("daily_limit", minimum=1, maximum=1000, default=15)  # applications a session may make per day
# Who hands out a fresh gateway token: the gateway's own refusal (as the platform does) or only the login page.
config_key("h5token_renewal", choices=("gateway", "page"))

APP_KEY = "60318259"
FOLLOW_API = "mtop.taobao.tbtry.item.detail2"
APPLY_API = "mtop.tmall.try.uni"
PARAMETERS = ("jsv", "appKey", "t", "sign", "v", "api", "type", "dataType", "callback", "data")
FIXED_VALUES = {"jsv": "2.5.0", "appKey": APP_KEY, "v": "1.0", "type": "jsonp", "dataType": "jsonp"}
CLOCK_SKEW_MS = 5 * 60 * 1000  # a time stamp further from the gateway's clock is stale
GATEWAY_PATH = re.compile(r"/h5/([^/]+)/([^/]+)/")
CALLBACK_NAME = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")

ILLEGAL_ACCESS = "FAIL_SYS_ILLEGAL_ACCESS::非法请求"
API_NOT_FOUND = "FAIL_SYS_API_NOT_FOUNDED::API不存在"
STALE_REQUEST = "FAIL_SYS_ILLEGAL_ACCESS::请求已过期"
TOKEN_EXPIRED = "FAIL_SYS_TOKEN_EXOIRED::令牌过期"  # the platform's own spelling
TOKEN_EMPTY = "FAIL_SYS_TOKEN_EMPTY::令牌为空"
PARAM_ERROR = "FAIL_SYS_PARAM_ERROR::参数错误"
ITEM_NOT_EXIST = "FAIL_BIZ_ITEM_NOT_EXIST::活动不存在"
CHECK_FAIL = "FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail"
FOLLOWED = "SUCCESS::调用成功"
APPLIED = "SUCCESS::申请成功"
ALREADY_APPLIED_MSG = "该商品已申请过"
DAILY_LIMIT_MSG = "今日申请次数已达上限"


class Refusal(Exception):
    """A call the gateway turns down: its ret text, and the cookies the answer sets."""

    def __init__(self, ret, cookies=()):
        super().__init__(ret)
        self.cookies = list(cookies)


def make_sign(token, t, data):
    return hashlib.md5(("%s&%s&%s&%s" % (token, t, APP_KEY, data)).encode("utf-8")).hexdigest()


def query_parameters(query):
    """(pairs, regular): the query's parameters in order as (name, value), decoded strictly
    (percent escapes as UTF-8, "+" a blank); regular is false when some part was empty or did
    not decode (such parts are left out)."""
    pairs, regular = [], True
    for part in query.split("&") if query else ():
        name, _, value = part.partition("=")
        try:
            if not part:
                raise ValueError("empty part")
            # The request line reaches the handler decoded as Latin-1: back to its bytes first.
            pairs.append(tuple(unquote_to_bytes(text.replace("+", " ").encode("latin-1")).decode("utf-8")
                               for text in (name, value)))
        except ValueError:  # also UnicodeEncodeError and UnicodeDecodeError
            regular = False
    return pairs, regular


def callback_of(pairs):
    """The JSONP name to answer with: the first callback parameter's value; None when there is
    none. A name that is not a plain identifier cannot be answered at all."""
    for name, value in pairs:
        if name == "callback":
            if not CALLBACK_NAME.fullmatch(value):
                raise BadRequest("callback must be a plain identifier")
            return value
    return None


def check_parameters(pairs, regular, path_api, path_version):
    """The ten parameters, each once, in order, with the values the gateway expects."""
    if path_version != "1.0" or not regular or tuple(name for name, _ in pairs) != PARAMETERS:
        raise Refusal(ILLEGAL_ACCESS)
    values = dict(pairs)
    if any(values[name] != fixed for name, fixed in FIXED_VALUES.items()) or values["api"] != path_api:
        raise Refusal(ILLEGAL_ACCESS)
    if path_api not in CALLS:
        raise Refusal(API_NOT_FOUND)
    t = values["t"]
    if not (t.isascii() and t.isdigit()) or len(t) > 16 or abs(int(t) - time.time() * 1000) > CLOCK_SKEW_MS:
        raise Refusal(STALE_REQUEST)
    return values


def check_signature(req, values):
    """The session whose live gateway token signed the call."""
    session = req.session()
    token = req.state.live_h5_token(session) if session is not None else None
    cookie = req.cookie("_m_h5_tk")
    if token is None or cookie is None or cookie.partition("_")[0] != token:
        ret = TOKEN_EMPTY if not cookie else TOKEN_EXPIRED
        # A live session gets its current token with the refusal, a new one if it had expired.
        renew = session is not None and req.state.config_value("h5token_renewal") == "gateway"
        raise Refusal(ret, req.state.refresh_h5_token(session) if renew else ())
    if values["sign"] != make_sign(token, values["t"], values["data"]):
        raise Refusal(TOKEN_EXPIRED)
    return session


def data_object(text):
    try:
        value = json.loads(text)
    except ValueError:
        raise Refusal(PARAM_ERROR) from None
    if not isinstance(value, dict):
        raise Refusal(PARAM_ERROR)
    return value


def is_id_text(value):
    return isinstance(value, str) and value != ""


def follow_item(data):
    """The offer id text of follow-shop data:
    {"tryItemId":"<id>","showId":0,"paramExp":"[{\\"code\\":31,...}]"}."""
    value = data_object(data)
    show_id = value.get("showId")
    if set(value) != {"tryItemId", "showId", "paramExp"} or not is_id_text(value["tryItemId"]) \
            or not isinstance(show_id, int) or isinstance(show_id, bool) or not isinstance(value["paramExp"], str):
        raise Refusal(PARAM_ERROR)
    try:
        expansions = json.loads(value["paramExp"])
    except ValueError:
        raise Refusal(PARAM_ERROR) from None
    if not isinstance(expansions, list) or not all(isinstance(e, dict) for e in expansions):
        raise Refusal(PARAM_ERROR)
    return value["tryItemId"]


def apply_item(data):
    """The offer id text of application data:
    {"method":"apply.userApply","param":"{\\"id\\":\\"<id>\\",\\"client\\":\\"\\"}"}."""
    value = data_object(data)
    if set(value) != {"method", "param"} or value["method"] != "apply.userApply" \
            or not isinstance(value["param"], str):
        raise Refusal(PARAM_ERROR)
    param = data_object(value["param"])
    if set(param) != {"id", "client"} or not is_id_text(param["id"]) or not isinstance(param["client"], str):
        raise Refusal(PARAM_ERROR)
    return param["id"]


def follow_shop(req, session, data):
    key = follow_item(data)
    req.state.follow(session, key)
    offer = req.state.offer(key)
    shop = ""
    if offer is not None:
        shop_id = json.loads(offer.text).get("shopId")
        if isinstance(shop_id, int):
            shop = ',"shopId":%d' % shop_id
    return FOLLOWED, '{"shopFollowed":true,"itemId":%s%s}' % (json_text(key), shop)


def apply_offer(req, session, data):
    offer = req.state.offer(apply_item(data))
    if offer is None:
        raise Refusal(ITEM_NOT_EXIST)
    outcome = req.state.apply_for(session, AppliedOffer(offer.token, offer.key),
                                  req.state.config_value("daily_limit"))
    if outcome == "already":
        return CHECK_FAIL, '{"msg":%s}' % json_text(ALREADY_APPLIED_MSG)
    if outcome == "limit":
        return CHECK_FAIL, '{"msg":%s}' % json_text(DAILY_LIMIT_MSG)
    return APPLIED, '{"success":true,"itemId":%s}' % offer.token


CALLS = {FOLLOW_API: follow_shop, APPLY_API: apply_offer}


def answer_text(api, ret, data="{}"):
    # A refusal must never echo "SUCCESS", not even inside an unknown api's name.
    if ret.startswith("FAIL") and "SUCCESS" in api:
        api = ""
    return '{"api":%s,"data":%s,"ret":[%s],"v":"1.0"}' % (json_text(api), data, json_text(ret))


@route_prefix("GET", "/h5/")
def gateway(req):
    found = GATEWAY_PATH.fullmatch(req.url_path)
    if found is None:
        req.send(404, simple_page("404 Not Found", "页面不存在：" + req.url_path))
        return
    path_api, path_version = found.group(1), found.group(2)
    pairs, regular = query_parameters(req.query)
    callback = callback_of(pairs)
    try:
        values = check_parameters(pairs, regular, path_api, path_version)
        session = check_signature(req, values)
        ret, data = CALLS[path_api](req, session, values["data"])
        text = answer_text(path_api, ret, data)
        cookies = []
    except Refusal as refusal:
        text = answer_text(path_api, str(refusal))
        cookies = refusal.cookies
    send_answer(req, callback, text, set_cookie_headers(cookies))


def send_answer(req, callback, text, headers=()):
    if callback is None:  # no callback asked for: the bare JSON
        req.send(200, text, content_type="application/json", headers=headers)
    else:
        req.send(200, "%s(%s)" % (callback, text), content_type="application/javascript", headers=headers)


# --------------------------------------------------------------------------
# Control calls (under /__sim/: never logged, never faulted)
# --------------------------------------------------------------------------

@route("POST", "/__sim/h5token")
def control_h5token(req):
    stale = req.json_body().get("stale")
    if not isinstance(stale, bool):
        raise BadRequest("stale must be true or false")
    req.send_json({"ok": True, "sessions": req.state.set_h5_tokens_stale(stale)})


@route("GET", "/__sim/applications")
@route("POST", "/__sim/applications")
def control_applications(req):
    users = req.state.applications()
    # Written by hand: the ids keep their JSON kind (big numbers exact, texts quoted).
    today = ",".join("%s:%d" % (json_text(user), counts[0]) for user, counts in users.items())
    applied = ",".join("%s:[%s]" % (json_text(user), ",".join(entry.token for entry in counts[1]))
                       for user, counts in users.items())
    followed = ",".join("%s:%s" % (json_text(user), json_text(counts[2])) for user, counts in users.items())
    req.send(200, '{"today":{%s},"applied":{%s},"followed":{%s}}' % (today, applied, followed),
             content_type="application/json")
