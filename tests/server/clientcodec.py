"""A tiny client of the protocol for the server's own tests, written apart from the server's modules so that
each checks the other. It frames requests, reads replies and row streams, and talks to the control channel."""

import base64
import decimal
import json
import socket
import struct
import time

CRLF = b"\r\n"


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


# -- parameter values: a status byte and the stream form ---------------------------------------------------------


def text_form(text):
    units = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<i", -(len(units) // 2)) + units


def decimal_form(text):
    number = decimal.Decimal(text)
    if number == 0:
        return struct.pack("<i", 0) + b"\x00" + struct.pack("<i", 1) + b"\x00"
    sign, digits, exponent = number.as_tuple()
    digits = list(digits)
    while digits[0] == 0:
        digits.pop(0)
    while digits[-1] == 0:
        digits.pop()
        exponent += 1
    count = len(digits)
    padded = digits + [0] * (count % 2)
    pairs = bytes(padded[i] * 10 + padded[i + 1] for i in range(0, len(padded), 2))
    return (
        struct.pack("<i", exponent + count)
        + struct.pack("<b", -1 if sign else 1)
        + struct.pack("<i", count)
        + pairs
        + bytes(count - len(pairs))
    )


PARAMETER_FORMS = {
    "VK_BOOLEAN": lambda v: struct.pack("<h", 1 if v else 0),
    "VK_BYTE": lambda v: struct.pack("<h", v),
    "VK_WORD": lambda v: struct.pack("<h", v),
    "VK_LONG": lambda v: struct.pack("<i", v),
    "VK_LONG8": lambda v: struct.pack("<q", v),
    "VK_REAL": lambda v: struct.pack("<d", v),
    "VK_FLOAT": decimal_form,
    "VK_TIME": lambda v: struct.pack("<hBBi", *v),  # (year, month, day, milliseconds)
    "VK_DURATION": lambda v: struct.pack("<q", v),
    "VK_TEXT": text_form,
    "VK_BLOB": lambda v: struct.pack("<I", len(v)) + v,
    "VK_UUID": lambda v: v,
}


def parameters(*entries):
    """(the PARAMETER-TYPES line or None, the bytes) for entries of (type name, value); a value of None is
    sent as status "0" and gets no type name."""
    names, body = [], b""
    for name, value in entries:
        if value is None:
            body += b"0"
        else:
            names.append(name)
            body += b"1" + PARAMETER_FORMS[name](value)
    return ("PARAMETER-TYPES: " + " ".join(names)) if names else None, body


# -- replies -------------------------------------------------------------------------------------------------------


def error_bytes(request_id, code, description):
    """The exact bytes of an error reply."""
    return ("%s ERROR\r\nError-Code:%d\r\nError-Description:%s\r\n\r\n" % (request_id, code, description)).encode()



class Reply:
    def __init__(self, raw):
        self.raw = raw
        self.text = raw.decode("utf-8")
        lines = self.text[:-4].split("\r\n")
        self.id, _, self.status = lines[0].rpartition(" ")
        self.fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.fields[name.strip().lower()] = value.strip()

    @property
    def ok(self):
        return self.status == "OK"

    def field(self, name):
        return self.fields.get(name.lower())

    def tokens(self, name):
        value = self.field(name)
        if value is None and self.field(name + "-Base64") is not None:
            value = base64.b64decode(self.field(name + "-Base64")).decode("utf-8")
        if value is None:
            return None
        tokens, i = [], 0
        while i < len(value):
            if value[i] == " ":
                i += 1
                continue
            closing = {"[": "]", '"': '"', "'": "'"}.get(value[i])
            if closing:
                end = value.index(closing, i + 1) + 1
            else:
                end = value.find(" ", i)
                end = len(value) if end < 0 else end
            tokens.append(value[i:end])
            i = end
        return tokens

    def number(self, name):
        return int(self.field(name).split()[0])


class Client:
    """One protocol connection; `number` is the connection number of its request IDs."""

    def __init__(self, port, number=0, timeout=10.0, wrap=None, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if wrap is not None:
            self.sock = wrap(self.sock)
        self.number = number
        self.counter = 0
        self.pending = b""

    def close(self):
        self.sock.close()

    def next_id(self):
        request_id = "%d.%d" % (self.number, self.counter)
        self.counter += 1
        return request_id

    def frame(self, command, lines=(), request_id=None):
        request_id = request_id or self.next_id()
        text = request_id + " " + command + "".join("\r\n" + line for line in lines if line is not None)
        return (text + "\r\n\r\n").encode("utf-8")

    def send(self, data, one_byte_at_a_time=False):
        if one_byte_at_a_time:
            for i in range(len(data)):
                self.sock.sendall(data[i : i + 1])
        else:
            self.sock.sendall(data)

    def read_exact(self, count):
        while len(self.pending) < count:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("server closed with %d of %d bytes" % (len(self.pending), count))
            self.pending += data
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_reply(self):
        while b"\r\n\r\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("server closed before the end of a reply header: %r" % self.pending)
            self.pending += data
        end = self.pending.index(b"\r\n\r\n") + 4
        raw, self.pending = self.pending[:end], self.pending[end:]
        return Reply(raw)

    def call(self, command, lines=(), body=b""):
        self.send(self.frame(command, lines) + body)
        return self.read_reply()

    def login(self, user="tester", password="secret", version="0.1a"):
        return self.call(
            "LOGIN",
            [
                "REPLY-WITH-BASE64-TEXT: Y",
                "USER-NAME-BASE64: " + b64(user),
                "USER-PASSWORD-BASE64: " + b64(password),
                "PROTOCOL-VERSION: " + version,
            ],
        )

    def prepare(self, sql, params=(None, b""), describe=None):
        types, body = params
        lines = []
        if describe if describe is not None else "?" in sql:
            lines.append("describe-parameters:Y")
        lines += ["STATEMENT-BASE64: " + b64(sql), types]
        return self.call("PREPARE-STATEMENT", lines, body)

    def execute(self, sql, params=(None, b""), page_size=100):
        types, body = params
        lines = ["STATEMENT-BASE64: " + b64(sql), "OUTPUT-MODE: RELEASE", "FIRST-PAGE-SIZE: %s" % page_size, types]
        return self.call("EXECUTE-STATEMENT", lines, body)

    def fetch(self, statement_id, first, last, command_index=0):
        return self.call(
            "FETCH-RESULT",
            [
                "STATEMENT-ID: %d" % statement_id,
                "COMMAND-INDEX: %d" % command_index,
                "FIRST-ROW-INDEX: %d" % first,
                "LAST-ROW-INDEX: %d" % last,
                "OUTPUT-MODE: RELEASE",
            ],
        )

    # -- row streams ---------------------------------------------------------------------------------------

    def read_value(self, type_name):
        unpack = lambda fmt: struct.unpack(fmt, self.read_exact(struct.calcsize(fmt)))  # noqa: E731
        if type_name == "VK_BOOLEAN":
            return unpack("<h")[0] != 0
        if type_name in ("VK_BYTE", "VK_WORD"):
            return unpack("<h")[0]
        if type_name == "VK_LONG":
            return unpack("<i")[0]
        if type_name == "VK_LONG8":
            return unpack("<q")[0]
        if type_name == "VK_REAL":
            return unpack("<d")[0]
        if type_name == "VK_FLOAT":
            exponent, sign, count = unpack("<ibi")
            pairs = self.read_exact(count)[: (count + 1) // 2]
            digits = "".join("%02d" % p for p in pairs)[:count]
            return decimal.Decimal(("-" if sign < 0 else "") + "0." + digits + "E" + str(exponent))
        if type_name == "VK_TIME":
            return unpack("<hBBi")
        if type_name == "VK_DURATION":
            return unpack("<q")[0]
        if type_name in ("VK_STRING", "VK_TEXT"):
            length = unpack("<i")[0]
            return self.read_exact(-2 * length).decode("utf-16-le")
        if type_name in ("VK_BLOB", "VK_IMAGE"):
            return self.read_exact(unpack("<I")[0])
        if type_name == "VK_UUID":
            return self.read_exact(16)
        raise ValueError(type_name)

    def read_rows(self, types, count, bookmark=False):
        """Rows of a page: per cell a value, None for NULL, ("error", code) for status "2"; a stop status
        ends the page with ("stop", code) as the last cell."""
        rows = []
        for _ in range(count):
            row = []
            for type_name in (["VK_LONG"] if bookmark else []) + list(types):
                status = self.read_exact(1)
                if status == b"1":
                    row.append(self.read_value(type_name))
                elif status == b"0":
                    row.append(None)
                elif status == b"2":
                    row.append(("error", struct.unpack("<i", self.read_exact(4))[0]))
                elif status == b"\xff":
                    row.append(("stop", struct.unpack("<i", self.read_exact(4))[0]))
                    rows.append(row)
                    return rows
                else:
                    row.append(("bad", status[0]))
                    rows.append(row)
                    return rows
            rows.append(row)
        return rows


class Control:
    """The control channel of a server, over one connection."""

    def __init__(self, port, token, timeout=30.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.token = token
        self.buffer = b""

    def close(self):
        self.sock.close()

    def raw(self, line):
        self.sock.sendall(line)
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("control channel closed")
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        return json.loads(line)

    def __call__(self, op, **fields):
        request = dict(fields, op=op, token=self.token)
        return self.raw(json.dumps(request).encode("utf-8") + b"\n")

    def sql(self, sql, params=None):
        reply = self("sql", sql=sql, params=params)
        if not reply["ok"]:
            raise AssertionError("control sql failed: %s" % reply)
        return reply["rows"]

    def requests(self, **fields):
        return self("requests", **fields)["requests"]


def wait_until(predicate, timeout=10.0):
    """Waits for an observable state of another process (polling, bounded)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()
