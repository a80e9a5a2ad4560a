"""Throwaway certificates for TLS tests, made at test time with the openssl command (nothing is committed)."""

import os
import secrets
import subprocess

SERVER_EXTENSIONS = """basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=%s
"""


def _openssl(*arguments, cwd):
    subprocess.run(("openssl",) + arguments, cwd=cwd, check=True, capture_output=True, timeout=60)


def _authority(folder, name, common_name):
    _openssl(
        "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + common_name,
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        cwd=folder,
    )


def _leaf(folder, name, authority, common_name, alt_names):
    with open(os.path.join(folder, name + ".ext"), "w") as extensions:
        extensions.write(SERVER_EXTENSIONS % alt_names)
    _openssl(
        "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + common_name,
        cwd=folder,
    )
    _openssl(
        "x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem", "-CAkey", authority + ".key",
        "-set_serial", str(secrets.randbits(62) + 1), "-days", "2",
        "-extfile", name + ".ext", "-out", name + ".pem",
        cwd=folder,
    )


def make_test_pki(folder):
    """Writes into `folder`: ca.pem (the test CA), server.pem/server.key (for localhost and 127.0.0.1, signed by
    the CA), wrong-name.pem/wrong-name.key (for wrong.example, signed by the CA) and other-ca.pem (a CA that
    signed none of them). Returns a dict of those paths."""
    os.makedirs(folder, exist_ok=True)
    _authority(folder, "ca", "Orvane Test CA")
    _authority(folder, "other-ca", "Unrelated Test CA")
    _leaf(folder, "server", "ca", "localhost", "DNS:localhost,IP:127.0.0.1")
    _leaf(folder, "wrong-name", "ca", "wrong.example", "DNS:wrong.example")
    names = ("ca.pem", "other-ca.pem", "server.pem", "server.key", "wrong-name.pem", "wrong-name.key")
    return {name: os.path.join(folder, name) for name in names}
