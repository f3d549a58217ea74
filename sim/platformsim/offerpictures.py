"""Offer pictures: GET /pic/<name>.jpg|png.

The catalogue's records point at /pic/<id>.jpg or .png; each id gets one of a
small set of product drawings (platformsim/pictures/, made by sim/make_pictures.py),
chosen from the id so that different offers show different pictures. Two names
stand for the failures a picture host shows: broken.jpg (an error page sent as
image/jpeg) and missing.png (404).
"""

import os
import re
import zlib

from .common import simple_page
from .routing import route_prefix

PICTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
NAME = re.compile(r"/pic/([A-Za-z0-9]+)\.(jpg|png)")
CONTENT_TYPES = {"jpg": "image/jpeg", "png": "image/png"}
BROKEN_BODY = ("<html><head><title>502 Bad Gateway</title></head>"
               "<body><h1>502 Bad Gateway</h1><p>图片服务暂时不可用</p></body></html>\n").encode("utf-8")

_pictures = {}  # extension -> [bytes], read on first use


def pictures(extension):
    found = _pictures.get(extension)
    if found is None:
        names = sorted(n for n in os.listdir(PICTURES) if n.endswith("." + extension))
        found = []
        for name in names:
            with open(os.path.join(PICTURES, name), "rb") as f:
                found.append(f.read())
        _pictures[extension] = found
    return found


def picture(stem, extension):
    choices = pictures(extension)
    return choices[zlib.crc32(stem.encode("ascii")) % len(choices)]


def not_found(req):
    req.send(404, simple_page("404 Not Found", "图片不存在：" + req.url_path))


@route_prefix("GET", "/pic/")
def offer_picture(req):
    found = NAME.fullmatch(req.url_path)
    if found is None:
        not_found(req)
        return
    stem, extension = found.groups()
    if stem == "missing" and extension == "png":
        not_found(req)
    elif stem == "broken" and extension == "jpg":
        req.send(200, BROKEN_BODY, content_type="image/jpeg", charset=None)
    else:
        req.send(200, picture(stem, extension), content_type=CONTENT_TYPES[extension], charset=None)
