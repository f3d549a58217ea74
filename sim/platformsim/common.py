"""Helpers shared by every site: request parsing, JSON text, small pages."""

import decimal
import html
import json
import re
from urllib.parse import parse_qsl

HOST = "127.0.0.1"
CONTROL_PREFIX = "/__sim/"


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
    if isinstance(raw, bool):
        raise BadRequest("%s must be a whole number" % name)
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


def set_cookie_headers(cookies):
    """Set-Cookie headers for (name, value, extra attributes) triples, all on path /."""
    return [("Set-Cookie", "%s=%s; Path=/%s" % (name, value, extra)) for name, value, extra in cookies]


# --------------------------------------------------------------------------
# JSON text that keeps every value's kind: 100.0 stays 100.0, 9007199254740993
# stays exact, a text of digits stays a text.
# --------------------------------------------------------------------------

_EXACT_DECODER = json.JSONDecoder(parse_float=decimal.Decimal)
_BLANK = re.compile(r"[ \t\n\r]*")


def json_text(value):
    """Compact one-line JSON; Decimal values are written exactly as they were read."""
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, decimal.Decimal):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, dict):
        return "{" + ",".join(json_text(str(k)) + ":" + json_text(v) for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ",".join(json_text(v) for v in value) + "]"
    raise TypeError("cannot write %r as JSON" % (value,))


def exact_loads(text):
    """JSON text to Python values, fractions as Decimal so that they can be written back exactly."""
    return json.loads(text, parse_float=decimal.Decimal)


def raw_members(text):
    """The members of a JSON object text: name -> (value, raw text of the value)."""
    position = _BLANK.match(text, 0).end()
    if text[position:position + 1] != "{":
        raise ValueError("not a JSON object")
    members = {}
    position = _BLANK.match(text, position + 1).end()
    if text[position:position + 1] == "}":
        return members
    while True:
        name, position = _EXACT_DECODER.raw_decode(text, position)
        position = _BLANK.match(text, position).end()
        if not isinstance(name, str) or text[position:position + 1] != ":":
            raise ValueError("bad member at %d" % position)
        start = _BLANK.match(text, position + 1).end()
        value, end = _EXACT_DECODER.raw_decode(text, start)
        members[name] = (value, text[start:end])
        position = _BLANK.match(text, end).end()
        if text[position:position + 1] == "}":
            return members
        if text[position:position + 1] != ",":
            raise ValueError("expected , or } at %d" % position)
        position = _BLANK.match(text, position + 1).end()


def raw_elements(array_text):
    """The elements of a JSON array text, each as (value, raw text)."""
    position = _BLANK.match(array_text, 0).end()
    if array_text[position:position + 1] != "[":
        raise ValueError("not a JSON array")
    elements = []
    position = _BLANK.match(array_text, position + 1).end()
    if array_text[position:position + 1] == "]":
        return elements
    while True:
        value, end = _EXACT_DECODER.raw_decode(array_text, position)
        elements.append((value, array_text[position:end]))
        position = _BLANK.match(array_text, end).end()
        if array_text[position:position + 1] == "]":
            return elements
        if array_text[position:position + 1] != ",":
            raise ValueError("expected , or ] at %d" % position)
        position = _BLANK.match(array_text, position + 1).end()


def id_key(value):
    """The text form of an offer id: the digits of a number, or the text itself."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or value is None:
        return json_text(value)
    return str(value)
