"""Framing, request IDs, LOGIN, LOGOUT and QUIT, the resynchronisation probe, recording, the control channel
and TLS, against a server running in this process."""

import shutil
import ssl
import tempfile
import time
import unittest

import clientcodec
from clientcodec import b64, error_bytes
from orvane_server import pki
from servertest import ServerTestCase

LOGIN_BYTES = (
    b"0.0 LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: dGVzdGVy\r\n"
    b"USER-PASSWORD-BASE64: c2VjcmV0\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n"
)


class LoginTest(ServerTestCase):
    def test_login_is_answered_and_recorded_byte_for_byte(self):
        client = self.client(login=False)
        client.send(LOGIN_BYTES)
        self.assertEqual(client.read_reply().raw, b"0.0 OK\r\n\r\n")
        recorded = self.control.requests()
        self.assertEqual(len(recorded), 1)
        self.assertEqual(recorded[0]["header_hex"], LOGIN_BYTES.hex().upper())
        self.assertEqual((recorded[0]["id"], recorded[0]["command"], recorded[0]["body_hex"]), ("0.0", "LOGIN", ""))
        sessions = self.control("sessions")["sessions"]
        self.assertEqual([(s["logged_in"], s["user"]) for s in sessions], [(True, "tester")])

    def test_refused_logins(self):
        good = ["USER-NAME-BASE64: " + b64("u"), "USER-PASSWORD-BASE64: " + b64("p"), "PROTOCOL-VERSION: 0.1a"]
        rows = [
            ("other protocol version", good[:2] + ["PROTOCOL-VERSION: 0.2"], 3003, "Unsupported protocol version."),
            ("no protocol version", good[:2], 3003, "Unsupported protocol version."),
            ("no user name", good[1:], 3006, "Missing header: USER-NAME-BASE64."),
            (
                "user name not Base64",
                ["USER-NAME-BASE64: ***"] + good[1:],
                3007,
                "Invalid header value: USER-NAME-BASE64 is not Base64 of UTF-8 text.",
            ),
        ]
        for number, (name, lines, code, text) in enumerate(rows):
            with self.subTest(name):
                client = self.client(login=False, number=number)
                reply = client.call("LOGIN", lines)
                self.assertEqual(reply.raw, error_bytes("%d.0" % number, code, text))

    def test_credentials_are_checked_when_the_test_sets_them(self):
        self.assertTrue(self.control("set", credentials={"user": "ann", "password": "pw"})["ok"])
        client = self.client(login=False)
        self.assertEqual(client.login("ann", "wrong").raw, error_bytes("0.0", 3004, "Login failed."))
        self.assertTrue(client.login("ann", "pw").ok)
        self.assertEqual(client.login("ann", "pw").raw, error_bytes("0.2", 3008, "Already logged in."))

    def test_statements_before_login_are_refused_after_their_parameters_are_read(self):
        client = self.client(login=False)
        types, body = clientcodec.parameters(("VK_LONG", 5))
        reply = client.execute("select ?", (types, body))
        self.assertEqual(reply.raw, error_bytes("0.0", 3005, "Not logged in."))
        self.assertEqual(self.control.requests()[0]["body_hex"], body.hex().upper())
        # The parameter bytes were consumed: the next request is read as a request.
        self.assertTrue(client.login().ok)

    def test_logout_ends_the_login_and_quit_ends_the_connection(self):
        client = self.client()
        self.assertEqual(client.call("LOGOUT").raw, b"0.1 OK\r\n\r\n")
        self.assertEqual(client.execute("select 1").raw, error_bytes("0.2", 3005, "Not logged in."))
        self.assertEqual(client.call("QUIT").raw, b"0.3 OK\r\n\r\n")
        self.assertEqual(client.sock.recv(10), b"")
        self.assertTrue(self.control("wait_session_closed", session=1, timeout_ms=5000)["ok"])


class FramingTest(ServerTestCase):
    server_options = {"idle_timeout": 0.5, "read_timeout": 0.5, "max_header_bytes": 4096}

    def test_unknown_commands_and_the_resynchronisation_probe(self):
        client = self.client()
        self.assertEqual(client.call("FROBNICATE").raw, error_bytes("0.1", 3001, "Unknown command."))
        probe = b"ResyncProbe-0123456789abcdefghijklmnopqrstuvwxyz417302"
        client.send(probe + b"\r\n\r\n")
        self.assertEqual(client.read_reply().raw, error_bytes(probe.decode(), 3001, "Unknown command."))

    def test_a_request_arriving_one_byte_at_a_time(self):
        client = self.client(login=False)
        client.send(LOGIN_BYTES, one_byte_at_a_time=True)
        self.assertEqual(client.read_reply().raw, b"0.0 OK\r\n\r\n")

    def test_requests_written_together_are_answered_in_order(self):
        client = self.client()
        client.send(client.frame("NOPE") + client.frame("LOGOUT"))
        self.assertEqual(client.read_reply().raw, error_bytes("0.1", 3001, "Unknown command."))
        self.assertEqual(client.read_reply().raw, b"0.2 OK\r\n\r\n")

    def test_malformed_headers_are_refused(self):
        rows = [
            ("line without a colon", b"0.1 LOGOUT\r\nno colon here\r\n\r\n", "header line without a name"),
            ("header given twice", b"0.1 LOGOUT\r\nA: 1\r\na: 2\r\n\r\n", "header A given twice"),
            ("not UTF-8", b"0.1 LOGOUT\r\nA: \xff\r\n\r\n", "the header is not UTF-8"),
        ]
        for name, raw, text in rows:
            with self.subTest(name):
                client = self.client()
                client.send(raw)
                self.assertEqual(client.read_reply().raw, error_bytes("0.1", 3002, "Malformed request: %s." % text))

    def test_an_oversized_header_is_refused_and_the_connection_closed(self):
        client = self.client()
        client.send(b"0.1 LOGOUT\r\nX: " + b"a" * 5000 + b"\r\n\r\n")
        self.assertEqual(client.read_reply().raw, error_bytes("", 3002, "Malformed request: header too large."))
        self.assertEqual(client.sock.recv(10), b"")

    def test_idle_and_unfinished_requests_time_out(self):
        idle = self.client()
        started = time.monotonic()
        self.assertEqual(idle.sock.recv(10), b"")
        self.assertLess(time.monotonic() - started, 5)
        unfinished = self.client(number=1)
        unfinished.send(b"1.1 LOG")
        self.assertEqual(unfinished.sock.recv(10), b"")
        self.assertTrue(self.control("wait_session_closed", session=2, timeout_ms=5000)["ok"])
        incomplete = [r for r in self.control.requests() if r["incomplete"]]
        self.assertEqual(
            [(r["session"], r["header"], r["incomplete"]) for r in incomplete], [(2, "1.1 LOG", "ReadTimeout")]
        )


class ControlTest(ServerTestCase):
    def test_a_wrong_token_ends_the_control_connection(self):
        other = clientcodec.Control(self.server.control_port, "0" * 32)
        self.assertEqual(other("ping"), {"ok": False, "error": "bad token"})
        self.assertEqual(other.sock.recv(10), b"")
        other.close()
        self.assertEqual(self.control("ping"), {"ok": True})

    def test_bad_requests_are_answered_with_an_error(self):
        self.assertFalse(self.control.raw(b"not json\n")["ok"])
        self.assertEqual(self.control("nonsense")["error"], "unknown op 'nonsense'")
        failed = self.control("sql", sql="select * from missing")
        self.assertEqual((failed["ok"], failed["error"], failed["sqlite_code"]), (False, "no such table: missing", 1))
        self.assertFalse(self.control("script", match={}, action={"explode": True})["ok"])

    def test_sql_sets_up_data_that_sessions_see(self):
        self.control.sql("create table t(a, b); insert into t values (1, x'00ff'); insert into t values (2, 'z')")
        self.control.sql("insert into t values (?, ?)", [3, {"$hex": "0A0B"}])
        self.assertEqual(
            self.control.sql("select a, b from t order by a"), [[1, {"$hex": "00FF"}], [2, "z"], [3, {"$hex": "0A0B"}]]
        )
        client = self.client()
        reply = client.execute("select count(*) from t")
        self.assertEqual(client.read_rows(reply.tokens("Column-Types"), 1), [[3]])

    def test_requests_filtered_by_session_and_index_and_waited_for(self):
        first, second = self.client(number=0), self.client(number=1)
        first.call("LOGOUT")
        second.call("LOGOUT")
        self.assertTrue(self.control("wait_requests", count=4, timeout_ms=5000)["ok"])
        self.assertEqual([r["id"] for r in self.control.requests(session=2)], ["1.0", "1.1"])
        self.assertEqual([r["id"] for r in self.control.requests(since=2)], ["0.1", "1.1"])
        self.assertEqual(self.control("wait_requests", count=5, timeout_ms=50), {"ok": False, "error": "timeout"})
        self.assertTrue(self.control("clear_requests")["ok"])
        self.assertEqual(self.control.requests(), [])


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("the openssl command is not installed")
        cls.folder = tempfile.mkdtemp(prefix="orvane-pki-")
        cls.pki = pki.make_test_pki(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        from orvane_server.server import Config, Server

        self.server = Server(
            Config(port=0, tls_cert=self.pki["server.pem"], tls_key=self.pki["server.key"], read_timeout=2)
        ).start()

    def tearDown(self):
        self.server.stop()

    def context(self, authority, maximum=ssl.TLSVersion.TLSv1_2):
        context = ssl.create_default_context(cafile=authority)
        context.maximum_version = maximum
        return context

    def test_login_over_tls_1_2_with_the_test_ca(self):
        context = self.context(self.pki["ca.pem"])
        wrap = lambda s: context.wrap_socket(s, server_hostname="localhost")  # noqa: E731
        client = clientcodec.Client(self.server.port, wrap=wrap)
        self.assertEqual(client.sock.version(), "TLSv1.2")
        self.assertTrue(client.login().ok)
        client.close()

    def test_clients_that_cannot_agree_fail_the_handshake(self):
        rows = [
            ("untrusted CA", self.pki["other-ca.pem"], ssl.TLSVersion.TLSv1_2, "localhost"),
            ("wrong name", self.pki["ca.pem"], ssl.TLSVersion.TLSv1_2, "wrong.example"),
        ]
        for name, authority, maximum, host in rows:
            with self.subTest(name):
                context = self.context(authority, maximum)
                with self.assertRaises(ssl.SSLCertVerificationError):
                    clientcodec.Client(self.server.port, wrap=lambda s: context.wrap_socket(s, server_hostname=host))
        only_13 = self.context(self.pki["ca.pem"], ssl.TLSVersion.TLSv1_3)
        only_13.minimum_version = ssl.TLSVersion.TLSv1_3
        with self.assertRaises(ssl.SSLError):
            clientcodec.Client(self.server.port, wrap=lambda s: only_13.wrap_socket(s, server_hostname="localhost"))

    def test_a_plain_client_gets_no_reply(self):
        client = clientcodec.Client(self.server.port)
        client.send(LOGIN_BYTES)
        try:
            data = client.sock.recv(100)
        except ConnectionResetError:
            data = b""
        self.assertFalse(data.startswith(b"0.0"))
        client.close()


if __name__ == "__main__":
    unittest.main()
