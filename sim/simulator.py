#!/usr/bin/env python3
"""Local stand-in for the shopping platform, for tests, benchmarks and the demo.

    python3 sim/simulator.py [--port N] [--info-file PATH] [--verbose] [--watch-pid PID]

A real HTTPS server on 127.0.0.1 with a throwaway certificate authority made
at start, plus a CONNECT proxy that reaches it under other host names. Once
listening it prints one JSON line to stdout:
    {"base": "https://127.0.0.1:PORT", "ca": "<CA PEM path>",
     "spki": "<base64 SHA-256 of the server key's DER SubjectPublicKeyInfo>", "pid": N,
     "proxy": "127.0.0.1:PORT"}

Python 3 standard library only, plus the `openssl` command. The code lives in
the package platformsim beside this file (see its __init__ and README.md).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from platformsim.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
