"""The trial centre's offer catalogue: seeded, the same offers on every start.

Every leaf of the category table gets a seeded number of offers; the record of
each is written once, as one line of JSON text, and answers are put together
from those texts. The records cover every kind of value the platform sends:
ids as JSON numbers (9 to 12 digits), as JSON texts of digits, and above 2^53;
prices as whole numbers, fractions, 100.0 and texts like "99.00"; titles with
&, < and quotes; request counts of 0; times 59.999 seconds past a minute.
Times are relative to the moment the catalogue is first used.

A test may replace the offers of one query (exact records, or a number of
seeded ones); reset() drops those and keeps the seeded catalogue.
"""

import dataclasses
import random
import threading
import time
import zlib

from .categories import group_queries, leaves
from .common import HOST, exact_loads, id_key, json_text

# Leaves whose offer count is fixed rather than seeded: a query with no offers,
# one that fills exactly one page of 40, one that spills onto a second page.
FIXED_COUNTS = {"cateId2=15012": 0, "cateId2=2": 40, "cateId2=6": 45}
MIN_OFFERS, MAX_OFFERS = 3, 30
MAX_GENERATED = 100000
KEYWORD_CACHE_SIZE = 256

BRANDS = ("花间集", "植语", "禾润", "悦容", "初萃", "青禾", "山野", "暖阳", "米乐", "优品汇",
          "森系", "蓝湾", "金谷", "乐享", "小熊谷", "安心选", "云裳", "木子", "橙意", "简约家")
PROMOTIONS = ("", "", "", "新款 ", "正品 ", "官方 ", "【试用装】", "【限时】", "2024新品 ")
SIZES = ("", "", "礼盒装", "家用", "大容量", "便携款", "2件套", "500g", "50ml", "经典款", "升级版", "包邮")
SHOP_KINDS = ("旗舰店", "官方店", "专营店", "企业店")
MINUTE_MS = 60 * 1000
DAY_MINUTES = 24 * 60
BIG_ID = 9007199254740993  # 2^53 + 1: no double holds it
LARGEST_ID = 2 ** 63 - 1


@dataclasses.dataclass(frozen=True)
class Offer:
    key: str  # the id's text form
    token: str  # the id as JSON text: digits, or a quoted text
    title: str
    text: str  # the whole record as one line of JSON


def offer_from_json(raw):
    """An Offer from one record's JSON text, kept as given when it is on one line."""
    record = exact_loads(raw)
    if not isinstance(record, dict):
        raise ValueError("an offer must be a JSON object")
    if "\n" in raw or "\r" in raw:
        raw = json_text(record)  # one line, values written back exactly
    id_value = record.get("id")
    title = record.get("title")
    return Offer(key=id_key(id_value), token=json_text(id_value), title=title if isinstance(title, str) else "",
                 text=raw)


def offer_id(serial, offset, rng):
    """The id of the serial-th offer of a series: (JSON text, text form)."""
    spread = rng.randint(0, 36)
    if serial % 41 == 7:  # above 2^53
        k = serial // 41
        number = LARGEST_ID if offset == 0 and k == 5 else BIG_ID + 2 * (k * 1000003 + offset)
        return str(number), str(number)
    if serial % 9 == 4:  # a text of digits
        digits = str(5100000000 + offset + serial * 37 + spread)
        return '"%s"' % digits, digits
    base = (100000000, 3000000000, 600000000000)[serial % 3]  # 9, 10 and 12 digits
    number = base + offset + serial * 37 + spread
    return str(number), str(number)


def offer_title(serial, rng, words, keyword):
    word = rng.choice(words)
    if keyword and keyword not in word:
        word = keyword + " " + word
    brand = rng.choice(BRANDS)
    size = rng.choice(SIZES)
    if serial % 11 == 5:  # characters that matter in HTML and JSON
        return '%s"爆款"%s 买1送1 & 赠<小样>' % (brand, word)
    if serial % 11 == 8:
        return "%s %s 'VIP专享' 满99减10 & 包邮 %s" % (brand, word, size)
    return ("%s%s %s %s" % (rng.choice(PROMOTIONS), brand, word, size)).strip()


def offer_price(serial, rng):
    kind = serial % 7
    if kind == 1:
        return "%d.%d" % (rng.randint(19, 899), rng.randint(1, 9))  # 129.9
    if kind == 2:
        return '"%d.00"' % rng.randint(9, 999)  # "99.00"
    if kind == 3:
        return "100.0" if (serial // 7) % 3 == 0 else "%d.0" % rng.randint(20, 600)
    if kind == 4:
        return "%d.%02d" % (rng.randint(9, 299), rng.randint(1, 99))  # 59.99
    if kind == 5:
        return '"%d.00"' % rng.randint(1000, 4999)  # "1288.00"
    return str(rng.randint(9, 3999))


def offer_request_count(serial, rng):
    if serial % 8 == 3:
        return 0
    roll = rng.random()
    if roll < 0.15:
        return rng.randint(1, 99)
    if roll < 0.65:
        return rng.randint(100, 999)
    return rng.randint(1000, 30000)


def make_offer(serial, offset, rng, words, keyword, anchor_ms, port):
    token, key = offer_id(serial, offset, rng)
    title = offer_title(serial, rng, words, keyword)
    total = rng.randint(1, 5) if rng.random() < 0.3 else rng.randint(1, 50)
    start = anchor_ms - rng.randint(1, 10 * DAY_MINUTES - 1) * MINUTE_MS
    start += 59999 if serial % 5 == 2 else rng.randint(0, 59) * 1000
    end = anchor_ms + rng.randint(3 * DAY_MINUTES, 14 * DAY_MINUTES) * MINUTE_MS
    end += 59999 if serial % 6 == 1 else 0
    brand = rng.choice(BRANDS)
    text = ('{"id":%s,"title":%s,"price":%s,"totalNum":%d,"requestNum":%d,"startTime":%d,"endTime":%d,'
            '"pic":"//%s:%d/pic/%s.%s","shopId":%d,"shopName":%s,"type":%d,"status":1,"reportNum":%d}') % (
        token, json_text(title), offer_price(serial, rng), total, offer_request_count(serial, rng), start, end,
        HOST, port, key, "png" if serial % 4 == 3 else "jpg", rng.randint(100000000, 999999999),
        json_text(brand + rng.choice(SHOP_KINDS)), rng.choice((1, 1, 2)), rng.randint(0, total))
    return Offer(key=key, token=token, title=title, text=text)


class Catalogue:
    def __init__(self, port, lock):
        self.port = port
        self.lock = lock  # the platform state's lock guards the test data
        self._build_lock = threading.Lock()
        self._seeded = None
        self._keywords = {}  # keyword -> offers of the seeded catalogue whose title holds it
        self.reset()

    def reset(self):
        with self.lock:
            self._overrides = {}  # query -> [Offer]
            self._override_index = {}  # id text form -> Offer
            self.page_cache = {}  # answers put together by the sites; replaced on every change

    # ---- the seeded catalogue -----------------------------------------------

    def seeded(self):
        """(by query, all offers in tree order, by id text form); built on first use."""
        if self._seeded is None:
            with self._build_lock:
                if self._seeded is None:
                    self._seeded = self._build()
        return self._seeded

    def _build(self):
        anchor = int(time.time() * 1000) // MINUTE_MS * MINUTE_MS
        by_query, everything, serial = {}, [], 0
        for label, query, words in leaves():
            rng = random.Random("leaf " + query)
            count = FIXED_COUNTS.get(query, rng.randint(MIN_OFFERS, MAX_OFFERS))
            keyword = query[2:] if query.startswith("q=") else ""
            offers = []
            for _ in range(count):
                offers.append(make_offer(serial, 0, rng, words, keyword, anchor, self.port))
                serial += 1
            by_query[query] = offers
            everything.extend(offers)
        for group, leaf_queries in group_queries():
            by_query[group] = [offer for leaf in leaf_queries for offer in by_query[leaf]]
        by_query[""] = everything
        index = {}
        for offer in everything:
            index.setdefault(offer.key, offer)
        return by_query, everything, index

    def generated(self, query, count):
        """`count` seeded offers for `query`, fitting its leaf when it names one."""
        if not 0 <= count <= MAX_GENERATED:
            raise ValueError("count must be from 0 to %d" % MAX_GENERATED)
        words = next((w for _, q, w in leaves() if q == query), ("试用商品", "精选好物", "新品体验装"))
        keyword = query[2:] if query.startswith("q=") else ""
        rng = random.Random("count %s %d" % (query, count))
        offset = 10000000 * (1 + zlib.crc32(query.encode("utf-8")) % 40)
        anchor = int(time.time() * 1000) // MINUTE_MS * MINUTE_MS
        return [make_offer(serial, offset, rng, words, keyword, anchor, self.port) for serial in range(count)]

    # ---- queries ------------------------------------------------------------

    def offers(self, query):
        """The offers a search for `query` (as field=value, "" for all) finds, in order."""
        overrides = self._overrides
        if query in overrides:
            return overrides[query]
        by_query, everything, _ = self.seeded()
        if query.startswith("q="):
            return self._keyword_offers(query[2:], everything)
        return by_query.get(query, [])

    def _keyword_offers(self, keyword, everything):
        if not keyword:
            return []
        found = self._keywords.get(keyword)
        if found is None:
            found = [offer for offer in everything if keyword in offer.title]
            if len(self._keywords) >= KEYWORD_CACHE_SIZE:
                self._keywords = {}
            self._keywords[keyword] = found
        return found

    def offer(self, key):
        """The offer whose id has this text form (test data first), or None."""
        found = self._override_index.get(key)
        return found if found is not None else self.seeded()[2].get(key)

    def set_offers(self, query, offers):
        """Replaces what a search for exactly `query` finds."""
        with self.lock:
            overrides = dict(self._overrides)
            overrides[query] = list(offers)
            index = {}
            for listed in overrides.values():
                for offer in listed:
                    index.setdefault(offer.key, offer)
            self._overrides, self._override_index = overrides, index
            self.page_cache = {}
