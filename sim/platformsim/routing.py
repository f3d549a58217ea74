"""The route table: (method, path) -> function(req). Site modules fill it with @route,
and with @route_prefix for a family of paths (/h5/<api>/1.0/, /pic/<name>)."""

ROUTES = {}  # (method, path) -> function(req); method "*" answers any method
PREFIX_ROUTES = []  # (prefix, method, function(req)), longest prefix first
METHOD_NOT_ALLOWED = object()  # find_route's answer for a known path asked with another method


def route(method, path):
    def register(function):
        key = (method, path)
        if key in ROUTES:
            raise RuntimeError("route %s %s registered twice" % key)
        ROUTES[key] = function
        return function
    return register


def route_prefix(method, prefix):
    """Registers a handler for every path that starts with `prefix` and has no route of its own."""
    def register(function):
        if any(p == prefix and m == method for p, m, _ in PREFIX_ROUTES):
            raise RuntimeError("route %s %s* registered twice" % (method, prefix))
        PREFIX_ROUTES.append((prefix, method, function))
        PREFIX_ROUTES.sort(key=lambda entry: -len(entry[0]))
        return function
    return register


def _prefix_handlers(path):
    """{method: function} of the longest registered prefix of `path`."""
    for prefix, _, _ in PREFIX_ROUTES:
        if path.startswith(prefix):
            return {m: f for p, m, f in PREFIX_ROUTES if p == prefix}
    return {}


def find_route(method, path):
    """The handler for the request, None, or METHOD_NOT_ALLOWED."""
    handler = ROUTES.get((method, path)) or ROUTES.get(("*", path))
    if handler is None and method == "HEAD":
        handler = ROUTES.get(("GET", path))
    if handler is None and not any(p == path for _, p in ROUTES) and PREFIX_ROUTES:
        handlers = _prefix_handlers(path)
        handler = handlers.get(method) or handlers.get("*")
        if handler is None and method == "HEAD":
            handler = handlers.get("GET")
    if handler is None and allowed_methods(path):
        return METHOD_NOT_ALLOWED
    return handler


def allowed_methods(path):
    exact = sorted(m for m, p in ROUTES if p == path)
    return exact or sorted(_prefix_handlers(path))
