"""What the platform remembers: sessions with their applied offers, followed
shops and the day's application count, faults, config keys, the request log,
and the catalogue's test data. Every change happens under PlatformState.lock."""

import collections
import dataclasses
import secrets
import threading
import time

from .catalogue import Catalogue
from .common import id_key, json_text

H5_TOKEN_LIFETIME_MS = 24 * 3600 * 1000

# One applied offer: `token` is its id as JSON text (a number or a text, exactly
# as it will be written back), `key` the id's text form for look-ups.
AppliedOffer = collections.namedtuple("AppliedOffer", "token key")


def applied_offer(id_value, token=None):
    """An AppliedOffer for a Python id value (int or str; Decimal for an id read exactly)."""
    return AppliedOffer(token if token is not None else json_text(id_value), id_key(id_value))


@dataclasses.dataclass
class Session:
    sid: str  # the value of cookie2
    user: str
    tb_token: str  # the value of _tb_token_
    h5_tk: str = ""  # the value of _m_h5_tk: 32 hex digits, "_", expiry in ms
    h5_tk_enc: str = ""
    applied: list = dataclasses.field(default_factory=list)  # AppliedOffer, newest first
    # What the gateway accepted from this session: followed offers (id texts, first
    # follow first), applications (AppliedOffer, oldest first) and the day's count.
    followed: list = dataclasses.field(default_factory=list)
    accepted: list = dataclasses.field(default_factory=list)
    count_day: str = ""  # the local calendar day that applied_today counts
    applied_today: int = 0

    def h5_token_expired(self):
        if not self.h5_tk:
            return True
        return int(self.h5_tk.rsplit("_", 1)[1]) <= int(time.time() * 1000)

    def refresh_h5_token(self):
        """Gives the session a gateway token unless it has a live one."""
        if self.h5_token_expired():
            expiry = int(time.time() * 1000) + H5_TOKEN_LIFETIME_MS
            self.h5_tk = "%s_%d" % (secrets.token_hex(16), expiry)
            self.h5_tk_enc = secrets.token_hex(16)

    def h5_token(self):
        """The gateway token: the _m_h5_tk value up to its "_"."""
        return self.h5_tk.partition("_")[0]

    def set_h5_token_expiry(self, expiry_ms):
        if self.h5_tk:
            self.h5_tk = "%s_%d" % (self.h5_token(), expiry_ms)

    def login_cookies(self):
        """The cookies that the login answer sets: (name, value, extra attributes)."""
        return [("cookie2", self.sid, "; HttpOnly"), ("_tb_token_", self.tb_token, "")]

    def h5_cookies(self):
        """The cookies that the logged-in mobile page sets."""
        return [("_m_h5_tk", self.h5_tk, ""), ("_m_h5_tk_enc", self.h5_tk_enc, "")]


@dataclasses.dataclass
class Fault:
    kind: str
    params: dict  # the whole fault order (seconds, location, code, body, ...)
    remaining: int = None  # requests it still applies to; None for all
    passes: int = 0  # requests still let through untouched before it applies


# --------------------------------------------------------------------------
# Config keys: each site declares the keys its pages read.
# --------------------------------------------------------------------------

@dataclasses.dataclass
class ConfigKey:
    default: object
    choices: tuple = None  # allowed values, or None for a whole number in [minimum, maximum]
    minimum: int = None
    maximum: int = None

    def problem(self, name, value):
        """Why `value` is not allowed for this key, or None."""
        if self.choices is not None:
            if value in self.choices and type(value) in {type(c) for c in self.choices}:
                return None
            return "%s must be one of %s" % (name, ", ".join(json_text(c) for c in self.choices))
        if isinstance(value, int) and not isinstance(value, bool) and self.minimum <= value <= self.maximum:
            return None
        return "%s must be a whole number from %d to %d" % (name, self.minimum, self.maximum)


CONFIG_KEYS = {}  # name -> ConfigKey


def config_key(name, choices=None, minimum=None, maximum=None, default=None):
    """Declares a config key: a fixed set of `choices` (the first is the default),
    or a whole number from `minimum` to `maximum` with `default`."""
    if choices is not None:
        CONFIG_KEYS[name] = ConfigKey(default=choices[0], choices=tuple(choices))
    else:
        CONFIG_KEYS[name] = ConfigKey(default=default, minimum=minimum, maximum=maximum)


class PlatformState:
    """Everything the platform remembers. Every change happens under `lock`."""

    def __init__(self, port):
        self.lock = threading.Lock()
        self.port = port
        self.catalogue = Catalogue(port, self.lock)  # built on first use, kept across resets
        self.reset()

    def reset(self):
        with self.lock:
            self.sessions = {}  # sid -> Session
            self.faults = {}  # path -> Fault
            self.config = {}
            self.log = []  # one description per non-control request, in arrival order
        self.catalogue.reset()

    # ---- config -------------------------------------------------------------

    def config_value(self, key):
        with self.lock:
            value = self.config.get(key)
        return CONFIG_KEYS[key].default if value is None else value

    def set_config(self, changes):
        """Checks every change first, then makes them all; returns the whole config."""
        for key, value in changes.items():
            if key not in CONFIG_KEYS:
                raise ValueError("unknown config key %s (known: %s)" % (key, ", ".join(sorted(CONFIG_KEYS))))
            problem = CONFIG_KEYS[key].problem(key, value)
            if problem:
                raise ValueError(problem)
        with self.lock:
            self.config.update(changes)
            return dict(self.config)

    # ---- sessions -----------------------------------------------------------

    def start_session(self, user):
        session = Session(sid=secrets.token_hex(16), user=user, tb_token=secrets.token_hex(7))
        with self.lock:
            self.sessions[session.sid] = session
        return session

    def session(self, sid):
        with self.lock:
            return self.sessions.get(sid)

    def refresh_h5_token(self, session):
        with self.lock:
            session.refresh_h5_token()
            return session.h5_cookies()

    def live_h5_token(self, session):
        """The session's gateway token, or None when it has none or it has expired."""
        with self.lock:
            return None if session.h5_token_expired() else session.h5_token()

    def set_h5_tokens_stale(self, stale):
        """Expires the gateway token of every live session (stale), or gives each back a full
        lifetime (not stale); the token text stays. Returns the number of sessions."""
        now = int(time.time() * 1000)
        expiry = now - 1 if stale else now + H5_TOKEN_LIFETIME_MS
        with self.lock:
            for session in self.sessions.values():
                session.set_h5_token_expiry(expiry)
            return len(self.sessions)

    def end_sessions(self):
        with self.lock:
            count = len(self.sessions)
            self.sessions.clear()
            return count

    # ---- applied offers -----------------------------------------------------

    def add_applied(self, session, id_value, token=None):
        """Records that the session's user applied for the offer with this id (newest first)."""
        entry = applied_offer(id_value, token)
        with self.lock:
            session.applied.insert(0, entry)
        return entry

    def add_applied_everywhere(self, entries):
        """Puts the AppliedOffer entries, in their order, before the applied offers of every
        live session; returns the number of sessions."""
        with self.lock:
            for session in self.sessions.values():
                session.applied[0:0] = entries
            return len(self.sessions)

    def applied(self, session):
        """The session's applied offers (AppliedOffer), newest first."""
        with self.lock:
            return list(session.applied)

    def offer(self, key):
        """The catalogue's offer with this id text form (an Offer), or None."""
        return self.catalogue.offer(key)

    # ---- what the gateway accepts -------------------------------------------

    def follow(self, session, key):
        """Records that the session follows the shop of the offer with this id text."""
        with self.lock:
            if key not in session.followed:
                session.followed.append(key)

    def apply_for(self, session, entry, daily_limit):
        """One application of the session for the AppliedOffer `entry`, checked and recorded
        at once: "already" (the offer is among its applied offers), "limit" (daily_limit
        applications accepted today, local calendar day) or "applied"."""
        day = time.strftime("%Y-%m-%d")
        with self.lock:
            if any(applied.key == entry.key for applied in session.applied):
                return "already"
            if session.count_day != day:
                session.count_day, session.applied_today = day, 0
            if session.applied_today >= daily_limit:
                return "limit"
            session.applied.insert(0, entry)
            session.accepted.append(entry)
            session.applied_today += 1
            return "applied"

    def applications(self):
        """Per user of the live sessions, in their start order: (applications accepted today,
        accepted AppliedOffers, followed id texts). A user with several sessions gets their
        counts added and their lists joined."""
        day = time.strftime("%Y-%m-%d")
        users = {}
        with self.lock:
            for session in self.sessions.values():
                today, accepted, followed = users.setdefault(session.user, [0, [], []])
                users[session.user][0] = today + (session.applied_today if session.count_day == day else 0)
                accepted.extend(session.accepted)
                followed.extend(key for key in session.followed if key not in followed)
        return users

    # ---- faults -------------------------------------------------------------

    def set_fault(self, path, fault):
        with self.lock:
            if fault is None:
                self.faults.pop(path, None)
            else:
                self.faults[path] = fault

    def take_fault(self, path):
        """The fault for this request to `path`, counting it against the fault's `after` and `times`."""
        with self.lock:
            if not self.faults:
                return None
            fault = self.faults.get(path)
            if fault is not None and fault.passes > 0:
                fault.passes -= 1
                return None
            if fault is not None and fault.remaining is not None:
                fault.remaining -= 1
                if fault.remaining <= 0:
                    del self.faults[path]
            return fault

    # ---- request log --------------------------------------------------------

    def record(self, entry):
        with self.lock:
            self.log.append(entry)

    def requests(self):
        with self.lock:
            return list(self.log)
