"""The protocol test server: listeners, the shared state that tests read and script, and the command line."""

import argparse
import dataclasses
import hmac
import itertools
import os
import secrets
import selectors
import signal
import socket
import sqlite3
import ssl
import sys
import threading
import time

from . import control, engine, scripts, session


@dataclasses.dataclass
class Config:
    host: str = "127.0.0.1"
    port: int = 19812
    control_port: int = 0
    database: str = ":memory:"
    init_sql: str = None  # an SQL script run on the database before the server is ready
    tls_cert: str = None
    tls_key: str = None
    idle_timeout: float = 300.0  # seconds a session may wait for its next request
    read_timeout: float = 30.0  # seconds for each later piece of a request
    param_wait: float = 5.0  # seconds to wait for the first parameter status byte
    missing_parameters: str = "error"  # or "null": no status bytes at all bind NULLs
    default_page_size: int = 100  # rows of a first page when FIRST-PAGE-SIZE is empty
    max_header_bytes: int = 8 << 20
    max_value_bytes: int = 64 << 20
    max_statements: int = 1000  # open server statements per session
    max_result_rows: int = 5_000_000  # rows of one result
    max_recorded: int = 100_000  # requests kept for the control channel (the oldest go first)
    max_lifetime: float = None  # seconds before the server stops by itself
    parent_pid: int = None  # the server stops when this process is gone
    transactions: str = "autocommit"
    updatable_results: bool = False  # queries of one table's rows give updatable results (for sessions after)
    busy_timeout: float = 5.0
    verbose: bool = False


LOOPBACK_HOSTS = ("127.0.0.1", "::1", "localhost")


def _listen(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(64)
    listener.setblocking(False)
    return listener


class Server:
    """A running server. Sessions run on threads of their own; everything tests read or change goes through
    the condition `_state` (a lock)."""

    def __init__(self, config):
        if config.host not in LOOPBACK_HOSTS:
            raise ValueError("the test server listens on loopback only (127.0.0.1, ::1 or localhost)")
        if config.transactions not in ("autocommit", "implicit"):
            raise ValueError("transactions is autocommit or implicit")
        if config.missing_parameters not in ("error", "null"):
            raise ValueError("missing_parameters is error or null")
        self.config = config
        self.stop_event = threading.Event()
        self._state = threading.Condition()
        self.token = secrets.token_hex(16)
        self.tls_context = None
        if config.tls_cert or config.tls_key:
            self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls_context.minimum_version = ssl.TLSVersion.TLSv1_2
            self.tls_context.maximum_version = ssl.TLSVersion.TLSv1_2
            self.tls_context.load_cert_chain(config.tls_cert, config.tls_key)
        self.scripts = scripts.ScriptBook()
        self._records = []
        self._next_record = 0
        self._sessions = {}
        self._session_numbers = itertools.count(1)
        self._statement_ids = itertools.count(1)
        self._credentials = None
        self._implicit = config.transactions == "implicit"
        host = "127.0.0.1" if config.host == "localhost" else config.host
        self._listener = _listen(host, config.port)
        try:
            self._control_listener = _listen(host, config.control_port)
            self.database = engine.Database(config.database, config.busy_timeout)
        except BaseException:
            self._listener.close()
            if hasattr(self, "_control_listener"):
                self._control_listener.close()
            raise
        if config.init_sql:
            try:
                with open(config.init_sql, encoding="utf-8") as script:
                    self.database.run_script(script.read())
            except BaseException:
                self._listener.close()
                self._control_listener.close()
                self.database.close()
                raise
        self.port = self._listener.getsockname()[1]
        self.control_port = self._control_listener.getsockname()[1]
        self._started = time.monotonic()
        self._parent = os.getppid() if config.parent_pid is not None else None
        self._thread = None

    # -- life ------------------------------------------------------------------------------------------------

    def start(self):
        """Serves on a thread of its own (for tests that run the server in their process)."""
        self._thread = threading.Thread(target=self.serve, name="test-server", daemon=True)
        self._thread.start()
        return self

    def serve(self):
        selector = selectors.DefaultSelector()
        selector.register(self._listener, selectors.EVENT_READ, self._accept_session)
        selector.register(self._control_listener, selectors.EVENT_READ, self._accept_control)
        try:
            while not self.stop_event.is_set():
                for key, _ in selector.select(timeout=0.05):
                    key.data()
                if self._should_stop():
                    self.stop_event.set()
        finally:
            selector.close()
            self._listener.close()
            self._control_listener.close()
            with self._state:
                self._state.notify_all()

    def _should_stop(self):
        config = self.config
        if config.max_lifetime is not None and time.monotonic() - self._started > config.max_lifetime:
            self.log("stopping: lifetime of %s seconds reached" % config.max_lifetime)
            return True
        if config.parent_pid is not None:
            if os.getppid() != self._parent:
                return True
            try:
                os.kill(config.parent_pid, 0)
            except ProcessLookupError:
                return True
            except PermissionError:
                pass
        return False

    def stop(self, wait=5.0):
        self.stop_event.set()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join(wait)
        with self._state:
            sessions = list(self._sessions.values())
        for entry in sessions:
            entry["thread"].join(wait)
        self.database.close()

    def _accept(self, listener):
        try:
            sock, _ = listener.accept()
        except (BlockingIOError, InterruptedError):
            return None
        sock.setblocking(True)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def _accept_session(self):
        sock = self._accept(self._listener)
        if sock is None:
            return
        number = next(self._session_numbers)
        worker = session.Session(self, sock, number)
        with self._state:
            self._sessions[number] = {"thread": worker, "closed": False}
        worker.start()

    def _accept_control(self):
        sock = self._accept(self._control_listener)
        if sock is not None:
            threading.Thread(target=control.serve, args=(self, sock), name="control", daemon=True).start()

    def log(self, message):
        sys.stderr.write("orvane-test-server: %s\n" % message)
        sys.stderr.flush()

    def debug(self, message):
        if self.config.verbose:
            self.log(message)

    # -- what sessions report and ask ------------------------------------------------------------------------

    def _append_record(self, entry):
        with self._state:
            entry["index"] = self._next_record
            self._next_record += 1
            self._records.append(entry)
            overflow = len(self._records) - self.config.max_recorded
            if overflow > 0:
                del self._records[:overflow]
            self._state.notify_all()

    def record(self, session_number, request, statement):
        self._append_record(
            {
                "session": session_number,
                "id": request.id_token,
                "command": request.command,
                "statement": statement,
                "header": request.raw_header,
                "body": bytes(request.body),
                "incomplete": None,
            }
        )

    def record_partial(self, session_number, data, reason):
        self._append_record(
            {
                "session": session_number,
                "id": None,
                "command": None,
                "statement": None,
                "header": data,
                "body": b"",
                "incomplete": reason,
            }
        )

    def take_action(self, command, session_number, statement):
        with self._state:
            return self.scripts.take(command, session_number, statement)

    def session_ended(self, worker):
        with self._state:
            entry = self._sessions.get(worker.number)
            if entry is not None:
                entry["closed"] = True
            self._state.notify_all()

    def next_statement_id(self):
        with self._state:
            return next(self._statement_ids)

    def implicit_transactions(self):
        with self._state:
            return self._implicit

    def check_credentials(self, user, password):
        with self._state:
            expected = self._credentials
        if expected is None:
            return True
        return hmac.compare_digest(user.encode(), expected[0].encode()) & hmac.compare_digest(
            password.encode(), expected[1].encode()
        )

    # -- what the control channel reads and changes ----------------------------------------------------------

    def records(self, since=0, session_number=None):
        with self._state:
            return [
                dict(entry)
                for entry in self._records
                if entry["index"] >= since and (session_number is None or entry["session"] == session_number)
            ], self._next_record

    def clear_records(self):
        with self._state:
            self._records.clear()

    def sessions(self):
        with self._state:
            entries = list(self._sessions.items())
        return [
            {
                "session": number,
                "closed": entry["closed"],
                "logged_in": entry["thread"].logged_in,
                "user": entry["thread"].user,
                "statements": sorted(entry["thread"].cursors),
            }
            for number, entry in entries
        ]

    def wait(self, predicate, timeout):
        """Waits until predicate() holds (it is called under the lock) or the time-out passes."""
        deadline = time.monotonic() + timeout
        with self._state:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0 or self.stop_event.is_set():
                    return False
                self._state.wait(min(left, 0.5))
            return True

    def request_count(self):
        return self._next_record  # under the lock, from wait()

    def session_closed(self, number):
        entry = self._sessions.get(number)  # under the lock, from wait()
        return entry is not None and entry["closed"]

    def configure(
        self,
        transactions=None,
        credentials=(),
        param_wait=None,
        missing_parameters=None,
        default_page_size=None,
        updatable_results=None,
    ):
        with self._state:
            if transactions is not None:
                if transactions not in ("autocommit", "implicit"):
                    raise ValueError("transactions is autocommit or implicit")
                self._implicit = transactions == "implicit"
            if credentials != ():
                self._credentials = credentials
            if param_wait is not None:
                self.config.param_wait = float(param_wait)
            if missing_parameters is not None:
                if missing_parameters not in ("error", "null"):
                    raise ValueError("missing_parameters is error or null")
                self.config.missing_parameters = missing_parameters
            if default_page_size is not None:
                self.config.default_page_size = int(default_page_size)
            if updatable_results is not None:
                if not isinstance(updatable_results, bool):
                    raise ValueError("updatable_results is true or false")
                self.config.updatable_results = updatable_results


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Protocol test server over SQLite (test infrastructure).")
    defaults = Config()
    parser.add_argument("--host", default=defaults.host, help="loopback address to listen on")
    parser.add_argument("--port", type=int, default=defaults.port, help="protocol port; 0 picks a free one")
    parser.add_argument("--control-port", type=int, default=0, help="control port; 0 (the default) picks one")
    parser.add_argument("--database", default=defaults.database, help="SQLite database file, or :memory:")
    parser.add_argument("--init-sql", help="SQL script (UTF-8) run on the database before the server is ready")
    parser.add_argument("--tls-cert", help="PEM certificate chain: serve TLS 1.2")
    parser.add_argument("--tls-key", help="PEM private key of the certificate")
    parser.add_argument("--idle-timeout", type=float, default=defaults.idle_timeout)
    parser.add_argument("--read-timeout", type=float, default=defaults.read_timeout)
    parser.add_argument("--param-wait", type=float, default=defaults.param_wait)
    parser.add_argument("--missing-parameters", choices=("error", "null"), default=defaults.missing_parameters)
    parser.add_argument("--default-page-size", type=int, default=defaults.default_page_size)
    parser.add_argument("--max-lifetime", type=float, default=3600.0, help="seconds; 0 for no limit")
    parser.add_argument("--parent-pid", type=int, help="stop when this process is gone (default: the parent)")
    parser.add_argument("--transactions", choices=("autocommit", "implicit"), default=defaults.transactions)
    parser.add_argument(
        "--updatable-results", action="store_true", help="queries of the rows of one table give updatable results"
    )
    parser.add_argument("--verbose", action="store_true")
    arguments = parser.parse_args(argv)
    if bool(arguments.tls_cert) != bool(arguments.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    return Config(
        host=arguments.host,
        port=arguments.port,
        control_port=arguments.control_port,
        database=arguments.database,
        init_sql=arguments.init_sql,
        tls_cert=arguments.tls_cert,
        tls_key=arguments.tls_key,
        idle_timeout=arguments.idle_timeout,
        read_timeout=arguments.read_timeout,
        param_wait=arguments.param_wait,
        missing_parameters=arguments.missing_parameters,
        default_page_size=arguments.default_page_size,
        max_lifetime=arguments.max_lifetime or None,
        parent_pid=arguments.parent_pid if arguments.parent_pid is not None else os.getppid(),
        transactions=arguments.transactions,
        updatable_results=arguments.updatable_results,
        verbose=arguments.verbose,
    )


def main(argv=None):
    config = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        server = Server(config)
    except (OSError, ValueError, ssl.SSLError, sqlite3.Error) as error:
        sys.stderr.write("orvane-test-server: cannot start: %s\n" % error)
        return 2
    # Termination (also the signal a parent's death sends) stops the server the orderly way, so its private
    # database is removed.
    signal.signal(signal.SIGTERM, lambda *_: server.stop_event.set())
    sys.stdout.write(
        "ORVANE-TEST-SERVER READY port=%d control=%d token=%s\n" % (server.port, server.control_port, server.token)
    )
    sys.stdout.flush()
    try:
        server.serve()
    except KeyboardInterrupt:
        pass
    server.stop_event.set()
    server.database.close()
    # Sessions are daemon threads; the process ends without waiting for a client that stays connected.
    sys.stdout.flush()
    os._exit(0)
