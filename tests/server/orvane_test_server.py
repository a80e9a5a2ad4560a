#!/usr/bin/env python3
"""Starts the protocol test server (see README.md); prints one ready line with its ports when it listens."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orvane_server.server import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
