"""Request framing on one client connection: bounded reads with time-outs, request headers, replies, and the
scripted ways of writing a reply."""

import dataclasses
import select
import socket
import ssl
import time

END_OF_HEADER = b"\r\n\r\n"
_POLL = 0.05  # seconds between looks at the server's stop flag during a wait


class PeerClosed(Exception):
    """The client closed the connection (or it broke)."""


class ReadTimeout(Exception):
    """Nothing arrived within a time-out."""


class HeaderTooLarge(Exception):
    """A request header longer than the limit."""


@dataclasses.dataclass
class Request:
    """One request as received: the raw header, its parts, and the binary bytes read after it."""

    raw_header: bytes
    id_token: str = ""
    command: str = ""
    headers: dict = dataclasses.field(default_factory=dict)
    body: bytearray = dataclasses.field(default_factory=bytearray)
    # (code, description) when the header itself is malformed.
    fault: tuple = None
    # What the command's reading step decoded: the parameters of a statement, the names of a login.
    parameters: list = dataclasses.field(default_factory=list)
    user: str = None
    password: str = None

    def header(self, name, default=None):
        return self.headers.get(name.lower(), default)


def parse_request(raw):
    """Splits a request header (ending with CR LF CR LF) into its ID, command and header lines. The ID is the
    first line's text before its first blank; a first line without a blank is all ID and no command (as the
    client's resynchronisation probe is)."""
    request = Request(raw_header=bytes(raw))
    try:
        text = bytes(raw[: -len(END_OF_HEADER)]).decode("utf-8")
    except UnicodeDecodeError:
        text = bytes(raw[: -len(END_OF_HEADER)]).decode("utf-8", "replace")
        request.fault = (3002, "Malformed request: the header is not UTF-8.")
    lines = text.split("\r\n")
    first = lines[0]
    if " " in first:
        request.id_token, request.command = first.split(" ", 1)
        request.command = request.command.strip()
    else:
        request.id_token = first
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        name = name.strip().lower()
        if not colon or not name:
            request.fault = request.fault or (3002, "Malformed request: header line without a name.")
            continue
        if name in request.headers:
            request.fault = request.fault or (3002, "Malformed request: header %s given twice." % name.upper())
            continue
        request.headers[name] = value.strip()
    return request


def ok_reply(id_token, lines=()):
    return ("%s OK\r\n%s\r\n" % (id_token, "".join(line + "\r\n" for line in lines))).encode("utf-8")


def error_reply(id_token, code, description):
    """An error reply; its description is the last line, so it must not hold a line break."""
    description = description.replace("\r", " ").replace("\n", " ")
    return ("%s ERROR\r\nError-Code:%d\r\nError-Description:%s\r\n\r\n" % (id_token, code, description)).encode(
        "utf-8"
    )


class Connection:
    """Bounded reading and scripted writing on one accepted socket (plain or TLS)."""

    def __init__(self, sock, stop_event):
        self._sock = sock
        self._stop = stop_event
        self._buffer = bytearray()
        self.closed = False

    # -- reading ---------------------------------------------------------------------------------------------

    def _receive(self, deadline):
        """Appends what arrives before the deadline; False on time-out; PeerClosed on end of stream."""
        while True:
            if self._stop.is_set():
                raise PeerClosed("server stopping")
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            pending = isinstance(self._sock, ssl.SSLSocket) and self._sock.pending() > 0
            if not pending:
                try:
                    readable, _, _ = select.select([self._sock], [], [], min(left, _POLL))
                except (OSError, ValueError):
                    raise PeerClosed("connection broken") from None
                if not readable:
                    continue
            try:
                data = self._sock.recv(65536)
            except ssl.SSLWantReadError:
                continue
            except (OSError, ssl.SSLError):
                raise PeerClosed("connection broken") from None
            if not data:
                raise PeerClosed("closed by the client")
            self._buffer += data
            return True

    def read_header(self, idle_timeout, read_timeout, limit):
        """The next request header, up to and including CR LF CR LF. Waits at most `idle_timeout` seconds for its
        first byte and `read_timeout` seconds for each later piece. Returns None when the client closed the
        connection between requests."""
        deadline = time.monotonic() + idle_timeout
        while True:
            end = self._buffer.find(END_OF_HEADER)
            if end >= 0:
                if end + len(END_OF_HEADER) > limit:
                    raise HeaderTooLarge()
                header = bytes(self._buffer[: end + len(END_OF_HEADER)])
                del self._buffer[: end + len(END_OF_HEADER)]
                return header
            if len(self._buffer) > limit:
                raise HeaderTooLarge()
            started = bool(self._buffer)
            try:
                if not self._receive(deadline):
                    raise ReadTimeout()
            except PeerClosed:
                if not started:
                    return None
                raise
            deadline = time.monotonic() + read_timeout

    def partial(self):
        """What is buffered of a request that never ended."""
        return bytes(self._buffer)

    def read_exact(self, count, timeout, sink):
        """Exactly `count` bytes, each piece within `timeout` seconds; they are also appended to `sink`."""
        while len(self._buffer) < count:
            if not self._receive(time.monotonic() + timeout):
                raise ReadTimeout()
        data = bytes(self._buffer[:count])
        del self._buffer[:count]
        sink += data
        return data

    def data_within(self, timeout):
        """Whether any byte is buffered or arrives within `timeout` seconds."""
        if self._buffer:
            return True
        try:
            return self._receive(time.monotonic() + timeout)
        except PeerClosed:
            return False

    def hold(self, seconds):
        """Waits (sending nothing) for `seconds`, or until the client closes; bytes that arrive are kept."""
        deadline = time.monotonic() + seconds
        try:
            while self._receive(deadline):
                pass
        except PeerClosed:
            pass

    # -- writing ---------------------------------------------------------------------------------------------

    def _send_all(self, data):
        try:
            self._sock.sendall(data)
        except (OSError, ssl.SSLError):
            raise PeerClosed("connection broken") from None

    def _pause(self, seconds):
        if seconds > 0 and self._stop.wait(seconds):
            raise PeerClosed("server stopping")

    def send(self, data, delay=0.0, chunk=None, chunk_pause=0.0, close_after=None):
        """Writes a reply: after `delay` seconds, in pieces of `chunk` bytes `chunk_pause` seconds apart, and
        only its first `close_after` bytes before closing the connection. Without a script the reply goes out
        in one write, so bytes that follow its header arrive with it."""
        self._pause(delay)
        if close_after is not None:
            data = data[:close_after]
        if chunk:
            for start in range(0, len(data), chunk):
                if start:
                    self._pause(chunk_pause)
                self._send_all(data[start : start + chunk])
        elif data:
            self._send_all(data)
        if close_after is not None:
            self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
