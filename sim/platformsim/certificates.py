"""A throwaway certificate authority and a server certificate, made with the openssl command."""

import base64
import dataclasses
import hashlib
import os
import secrets
import ssl
import subprocess

CERT_DAYS = 3

# The platform's own domain, as taobao.com is the real platform's: its host names
# lie below it, and a browser keeps the platform's cookies for it.
PLATFORM_DOMAIN = "quorbel.test"

# Names the server certificate is valid for. Through the CONNECT proxy a test
# can reach the simulator under any of these (try.quorbel.test, login.quorbel.test,
# x.other.test, ...), to see which cookies stay on which site.
SERVER_NAMES = "IP:127.0.0.1, DNS:localhost, DNS:%s, DNS:*.%s, DNS:*.other.test" % (PLATFORM_DOMAIN, PLATFORM_DOMAIN)

# Our own configuration, so that a missing or odd system openssl.cnf does not matter.
OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = Quorbel simulator

[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[v3_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = %s
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
""" % SERVER_NAMES

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]


@dataclasses.dataclass
class Certificates:
    ca: str  # CA certificate (PEM) that clients trust
    cert: str  # server certificate (PEM)
    key: str  # server private key (PEM)
    spki: str  # base64 SHA-256 of the server's public key (DER SubjectPublicKeyInfo)


def openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def make_certificates(directory):
    """Makes a fresh CA and a server certificate for SERVER_NAMES, signed by it."""
    with open(os.path.join(directory, "openssl.cnf"), "w") as f:
        f.write(OPENSSL_CONFIG)
    days = str(CERT_DAYS)
    # A random name per instance, so that two simulators never share a CA.
    ca_subject = "/O=Quorbel simulator/CN=Quorbel simulator CA %s" % secrets.token_hex(4)
    openssl("req", "-x509", *EC_KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", days,
            "-config", "openssl.cnf", "-extensions", "v3_ca", "-subj", ca_subject, cwd=directory)
    openssl("req", "-new", *EC_KEY, "-keyout", "server.key", "-out", "server.csr",
            "-config", "openssl.cnf", "-subj", "/O=Quorbel simulator/CN=127.0.0.1", cwd=directory)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "0x" + secrets.token_hex(16), "-days", days,
            "-extfile", "openssl.cnf", "-extensions", "v3_server", "-out", "server.pem", cwd=directory)
    public_der = openssl("pkey", "-in", "server.key", "-pubout", "-outform", "DER", cwd=directory)
    spki = base64.b64encode(hashlib.sha256(public_der).digest()).decode("ascii")
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    return Certificates(ca=path("ca.pem"), cert=path("server.pem"), key=path("server.key"), spki=spki)


def make_ssl_context(certificates):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificates.cert, certificates.key)
    context.set_alpn_protocols(["http/1.1"])
    return context
