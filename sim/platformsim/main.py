"""Command line, start-up and shutdown of the simulator."""

import argparse
import importlib
import json
import os
import shutil
import signal
import sys
import tempfile
import threading

from .certificates import PLATFORM_DOMAIN, make_certificates, make_ssl_context
from .common import HOST
from .server import ProxyServer, SimServer
from .state import Fault

# The modules that register routes; a new site is one more module here.
SITES = ("control", "account", "clienttests", "hostile", "trialcentre", "offerpage", "offerpictures", "gateway",
         "verification")


def load_sites():
    for name in SITES:
        importlib.import_module("." + name, __package__)


def write_info_file(path, text):
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(temporary, path)


# What the demo can show of the platform's risk control: a fault set at start
# (the control interface's /__sim/reset clears it like any other).
SCENARIOS = {
    # the third application is answered with a request to verify, its address in data.url
    "verify-apply": ("/h5/mtop.tmall.try.uni/1.0/", {"kind": "ret", "after": 2, "times": 1,
                                                     "ret": "FAIL_SYS_USER_VALIDATE::RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试",
                                                     "data": {"url": "verify"}}),
    # the second follow-shop call is told to slow down
    "busy": ("/h5/mtop.taobao.tbtry.item.detail2/1.0/", {"kind": "ret", "after": 1, "times": 1,
                                                          "ret": "FAIL_SYS_FLOWLIMIT::哎哟喂,被挤爆啦,请稍后重试"}),
    # the search sends its second call to the verification page
    "verify-search": ("/api3/call", {"kind": "verify", "after": 1, "times": 1}),
}


def set_scenario(state, name):
    path, order = SCENARIOS[name]
    state.set_fault(path, Fault(kind=order["kind"], params=order, remaining=order.get("times"),
                                passes=order.get("after", 0)))


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def main(argv=None):
    parser = argparse.ArgumentParser(description="HTTPS stand-in for the shopping platform, on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0, the default: any free port)")
    parser.add_argument("--info-file", help="also write the start-up JSON line to this file")
    parser.add_argument("--verbose", action="store_true", help="log every platform request to stderr")
    parser.add_argument("--watch-pid", type=int, default=0,
                        help="stop when the process with this id has ended (the test or demo that started it)")
    parser.add_argument("--scenario", choices=sorted(SCENARIOS),
                        help="start with one of the platform's risk-control answers set up (for the demo)")
    args = parser.parse_args(argv)
    load_sites()

    # The signal handler only notes the signal: taking a lock inside it could
    # meet the same lock held by the interrupted main thread.
    signalled = []
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda signum, frame: signalled.append(signum))

    directory = tempfile.mkdtemp(prefix="quorbel-sim-")
    servers = []
    try:
        certificates = make_certificates(directory)
        server = SimServer(args.port, make_ssl_context(certificates), args.verbose)
        servers.append(server)
        if args.scenario:
            set_scenario(server.state, args.scenario)
        proxy = ProxyServer(server)
        servers.append(proxy)
        # The same platform behind a certificate of another CA, which no client is told to trust.
        os.mkdir(os.path.join(directory, "untrusted"))
        untrusted_certificates = make_certificates(os.path.join(directory, "untrusted"))
        untrusted = SimServer(0, make_ssl_context(untrusted_certificates), args.verbose, serves=server)
        servers.append(untrusted)
        for name, serving in (("accept", server), ("proxy", proxy), ("untrusted", untrusted)):
            threading.Thread(target=serving.serve_forever, args=(0.1,), name=name, daemon=True).start()
        info = json.dumps({
            "base": server.base,
            "ca": certificates.ca,
            "spki": certificates.spki,
            "pid": os.getpid(),
            "proxy": "%s:%d" % (HOST, proxy.port),
            "untrusted": untrusted.base,
            "domain": PLATFORM_DOMAIN,
        })
        if args.info_file:
            write_info_file(args.info_file, info)
        sys.stdout.write(info + "\n")
        sys.stdout.flush()
        while not signalled and not server.stop_requested.wait(0.2):
            if args.watch_pid and not process_alive(args.watch_pid):
                break
        return 0
    except (RuntimeError, OSError) as error:
        sys.stderr.write("simulator: %s\n" % error)
        return 1
    finally:
        for serving in reversed(servers):
            serving.shutdown()
            serving.server_close()
        shutil.rmtree(directory, ignore_errors=True)
