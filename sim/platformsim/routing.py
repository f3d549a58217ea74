"""The route table: (method, path) -> function(req). Site modules fill it with @route."""

ROUTES = {}  # (method, path) -> function(req); method "*" answers any method
METHOD_NOT_ALLOWED = object()  # find_route's answer for a known path asked with another method


def route(method, path):
    def register(function):
        key = (method, path)
        if key in ROUTES:
            raise RuntimeError("route %s %s registered twice" % key)
        ROUTES[key] = function
        return function
    return register


def find_route(method, path):
    """The handler for the request, None, or METHOD_NOT_ALLOWED."""
    handler = ROUTES.get((method, path)) or ROUTES.get(("*", path))
    if handler is None and method == "HEAD":
        handler = ROUTES.get(("GET", path))
    if handler is None and allowed_methods(path):
        return METHOD_NOT_ALLOWED
    return handler


def allowed_methods(path):
    return sorted(m for m, p in ROUTES if p == path)
