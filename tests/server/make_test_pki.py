#!/usr/bin/env python3
"""make_test_pki.py FOLDER: writes a throwaway test CA and server certificates into FOLDER (orvane_server/pki.py)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_server.pki import make_test_pki  # noqa: E402

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_test_pki.py FOLDER\n")
        sys.exit(2)
    for path in make_test_pki(sys.argv[1]).values():
        print(path)
