"""Scripted misbehaviour: error replies, wrong IDs, silence, late and split replies, closing mid-reply, and
error cells, cells of given forms, stop statuses, bad status bytes and truncated pages."""

import socket
import struct
import time

from servertest import ServerTestCase

LOGIN_OK = b"0.0 OK\r\n\r\n"


class ReplyScriptTest(ServerTestCase):
    def test_an_error_reply_instead_of_the_command(self):
        self.script({"error": {"code": 4711, "description": "Table not found"}}, command="LOGIN")
        client = self.client(login=False)
        self.assertEqual(
            client.login().raw, b"0.0 ERROR\r\nError-Code:4711\r\nError-Description:Table not found\r\n\r\n"
        )
        self.assertFalse(self.control("sessions")["sessions"][0]["logged_in"])
        self.assertEqual(client.login().raw, b"0.1 OK\r\n\r\n")

    def test_a_wrong_request_id(self):
        self.script({"wrong_id": True}, command="LOGIN")
        self.script({"wrong_id": True}, command="LOGOUT")
        self.script({"wrong_id": "7.7"}, command="QUIT")
        client = self.client(login=False)
        self.assertEqual(client.login().raw, b"0.1 OK\r\n\r\n")
        client.counter = 4
        self.assertEqual(client.call("LOGOUT").raw, b"0.3 OK\r\n\r\n")
        self.assertEqual(client.call("QUIT").raw, b"7.7 OK\r\n\r\n")

    def test_silence_reads_and_records_but_neither_executes_nor_answers(self):
        self.script({"silence": True}, command="LOGIN")
        client = self.client(login=False)
        client.sock.settimeout(0.3)
        client.send(client.frame("LOGIN", ["PROTOCOL-VERSION: 0.1a"]))
        with self.assertRaises(socket.timeout):
            client.sock.recv(1)
        client.sock.settimeout(10)
        self.assertEqual(self.control.requests()[0]["command"], "LOGIN")
        self.assertEqual(client.call("LOGOUT").raw, b"0.1 OK\r\n\r\n")
        self.assertEqual(self.control("sessions")["sessions"][0]["user"], None)

    def test_a_late_first_byte(self):
        self.script({"delay_ms": 300}, command="LOGIN")
        client = self.client(login=False)
        started = time.monotonic()
        self.assertEqual(client.login().raw, LOGIN_OK)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_a_reply_written_one_byte_at_a_time(self):
        self.script({"chunk": 1, "chunk_pause_ms": 30}, command="LOGIN")
        client = self.client(login=False)
        client.send(client.frame("LOGIN", ["USER-NAME-BASE64: ", "USER-PASSWORD-BASE64: ", "PROTOCOL-VERSION: 0.1a"]))
        pieces = []
        while sum(map(len, pieces)) < len(LOGIN_OK):
            pieces.append(client.sock.recv(100))
        self.assertEqual(b"".join(pieces), LOGIN_OK)
        self.assertEqual(len(pieces[0]), 1)

    def test_closing_in_the_middle_of_a_reply(self):
        self.script({"close_after": 5}, command="LOGIN")
        client = self.client(login=False)
        client.send(client.frame("LOGIN", ["USER-NAME-BASE64: ", "USER-PASSWORD-BASE64: ", "PROTOCOL-VERSION: 0.1a"]))
        received = b""
        while True:
            data = client.sock.recv(100)
            if not data:
                break
            received += data
        self.assertEqual(received, LOGIN_OK[:5])


class MatchTest(ServerTestCase):
    def test_times_skip_and_unlimited_scripts(self):
        self.script({"error": {"code": 1}}, times=2, command="NOP", skip=1)
        self.script({"error": {"code": 2}}, times=None, command=["OTHER", "ANOTHER"])
        client = self.client()
        commands = ("NOP", "NOP", "NOP", "NOP", "OTHER", "ANOTHER", "OTHER")
        codes = [client.call(command).field("Error-Code") for command in commands]
        self.assertEqual(codes, ["3001", "1", "1", "3001", "2", "2", "2"])
        pending = self.control("scripts")["scripts"]
        self.assertEqual([(s["times"], s["action"]) for s in pending], [(None, {"error": {"code": 2}})])
        self.assertTrue(self.control("clear_scripts")["ok"])
        self.assertEqual(client.call("OTHER").field("Error-Code"), "3001")

    def test_matching_by_session_and_statement_text(self):
        first = self.client()
        second = self.client(number=1)
        self.script({"error": {"code": 5}}, session=2, command="EXECUTE-STATEMENT", statement_contains="magic")
        for client, text in ((first, "select 'magic'"), (second, "select 'plain'")):
            self.assertTrue(client.execute(text).ok)
            self.assertEqual(len(client.read_rows(["VK_STRING"], 1)), 1)
        self.assertEqual(second.execute("select 'magic'").field("Error-Code"), "5")

    def test_the_earlier_script_wins_a_field_and_both_apply(self):
        self.script({"error": {"code": 1, "description": "first"}}, command="NOP")
        self.script({"error": {"code": 2}, "wrong_id": "9.9"}, command="NOP")
        client = self.client()
        self.assertEqual(client.call("NOP").raw, b"9.9 ERROR\r\nError-Code:1\r\nError-Description:first\r\n\r\n")

    def test_scripts_that_cannot_be_installed(self):
        rows = [
            ("empty action", {}, {}),
            ("unknown action field", {"explode": 1}, {}),
            ("error without a code", {"error": {"description": "x"}}, {}),
            ("chunk of zero", {"chunk": 0}, {}),
            ("negative delay", {"delay_ms": -1}, {}),
            ("cell of two numbers", {"error_cells": [[1, 2]]}, {}),
            ("an error cell's code beyond 32 bits", {"error_cells": [[1, 2, 2**31]]}, {}),
            ("a form cell without its bytes", {"form_cells": [[1, 2]]}, {}),
            ("a form cell's bytes as a number", {"form_cells": [[1, 2, 7]]}, {}),
            ("a form cell's bytes not hexadecimal", {"form_cells": [[1, 2, "0G"]]}, {}),
            ("a stop code beyond 32 bits", {"stop": [0, 1, -(2**31) - 1]}, {}),
            ("status above a byte", {"bad_status": [0, 1, 256]}, {}),
            ("unknown match field", {"silence": True}, {"cmd": "LOGIN"}),
            ("session as text", {"silence": True}, {"session": "1"}),
            ("headers as a list", {"headers": ["Row-Count: 1"]}, {}),
            ("a header value of two lines", {"headers": {"Row-Count": "1\r\nX: 2"}}, {}),
            ("a header name with a colon", {"headers": {"Row-Count:": "1"}}, {}),
            ("an update count beyond 64 bits", {"update_count": 2**63}, {}),
        ]
        for name, action, match in rows:
            with self.subTest(name):
                self.assertFalse(self.control("script", match=match, action=action)["ok"])


class PageScriptTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql("create table t (a INTEGER, b VARCHAR(10))")
        self.control.sql("insert into t values (0, 'x'), (1, 'y'), (2, 'z'), (3, 'w')")
        self.client_ = self.client()

    def execute(self, page_size=4):
        reply = self.client_.execute("select a, b from t order by a", page_size=page_size)
        self.assertTrue(reply.ok, reply.raw)
        return reply

    def test_error_cells_in_the_first_page_and_in_a_fetched_page(self):
        self.script({"error_cells": [[1, 2, 17], [3, 1, 18]]}, times=2, command=["EXECUTE-STATEMENT", "FETCH-RESULT"])
        reply = self.execute(page_size=2)
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 2), [[0, "x"], [1, ("error", 17)]])
        self.client_.fetch(reply.number("Statement-ID"), 2, 3)
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 2), [[2, "z"], [("error", 18), "w"]])

    def test_form_cells_are_sent_as_given_in_the_first_page_and_in_a_fetched_page(self):
        # 42 as a VK_LONG, and the text "ab" as a VK_STRING.
        self.script(
            {"form_cells": [[1, 1, "2A000000"], [3, 2, "feffffff61006200"]]},
            times=2,
            command=["EXECUTE-STATEMENT", "FETCH-RESULT"],
        )
        reply = self.execute(page_size=2)
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 2), [[0, "x"], [42, "y"]])
        self.client_.fetch(reply.number("Statement-ID"), 2, 3)
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 2), [[2, "z"], [3, "ab"]])

    def test_a_stop_status_ends_the_page_and_the_connection_resynchronises(self):
        self.script({"stop": [1, 1, 17]}, command="EXECUTE-STATEMENT")
        # The update count of the second command would follow a complete page; after a stop nothing does.
        reply = self.client_.execute("select a, b from t order by a; delete from t where a > 2")
        self.assertEqual(reply.field("Result-Type"), "Row-Set Update-Count")
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 4), [[0, "x"], [("stop", 17)]])
        probe = b"ProbeMarker42\r\n\r\n"
        self.client_.send(probe)
        self.assertEqual(
            self.client_.read_reply().raw,
            b"ProbeMarker42 ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n",
        )

    def test_a_bad_status_byte_ends_the_page(self):
        self.script({"bad_status": [2, 2, 0x7F]}, command="EXECUTE-STATEMENT")
        self.execute()
        self.assertEqual(
            self.client_.read_rows(["VK_LONG", "VK_STRING"], 4), [[0, "x"], [1, "y"], [2, ("bad", 0x7F)]]
        )
        self.assertEqual(self.client_.call("NOP").field("Error-Code"), "3001")

    def test_a_truncated_page_is_followed_by_the_end_of_the_connection(self):
        self.script({"truncate_rows": 1, "hold_ms": 200}, command="EXECUTE-STATEMENT")
        started = time.monotonic()
        reply = self.execute()
        self.assertEqual(reply.field("Row-Count-Sent"), "4")
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 1), [[0, "x"]])
        with self.assertRaises(EOFError):
            self.client_.read_exact(1)
        self.assertGreaterEqual(time.monotonic() - started, 0.2)

    def test_header_lines_replaced_added_and_removed(self):
        self.script(
            {"headers": {"Row-Count-Sent": "9", "Row-Count": None, "Extra": "x y"}}, command="EXECUTE-STATEMENT"
        )
        reply = self.execute()
        self.assertEqual(reply.field("Row-Count-Sent"), "9")
        self.assertNotIn("row-count", reply.fields)
        self.assertEqual(reply.field("Extra"), "x y")
        self.assertTrue(reply.raw.endswith(b"Statement-ID: 1\r\nExtra: x y\r\n\r\n"), reply.raw)
        # The page is sent as it was.
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 4), [[0, "x"], [1, "y"], [2, "z"], [3, "w"]])
        self.script({"headers": {"Row-Count-Sent": "1"}}, command="FETCH-RESULT")
        page = self.client_.fetch(reply.number("Statement-ID"), 2, 3)
        self.assertEqual(page.field("Row-Count-Sent"), "1")
        self.assertEqual(self.client_.read_rows(["VK_LONG", "VK_STRING"], 2), [[2, "z"], [3, "w"]])
        # An error reply keeps its lines.
        self.script({"headers": {"Error-Code": "1"}}, command="NOP")
        self.assertEqual(self.client_.call("NOP").field("Error-Code"), "3001")

    def test_a_scripted_update_count(self):
        self.script({"update_count": 2**32 + 5}, command="EXECUTE-STATEMENT")
        reply = self.client_.execute("delete from t where a > 1")
        self.assertTrue(reply.ok, reply.raw)
        self.assertEqual(self.client_.read_exact(8), struct.pack("<q", 2**32 + 5))
        self.assertEqual(self.control.sql("select count(*) from t"), [[2]])

    def test_page_scripts_leave_the_update_counts_alone(self):
        self.script({"error_cells": [[0, 1, 9]]}, command="EXECUTE-STATEMENT")
        reply = self.client_.execute("delete from t where a > 1")
        self.assertTrue(reply.ok, reply.raw)
        self.assertEqual(self.client_.read_exact(8), struct.pack("<q", 2))


if __name__ == "__main__":
    import unittest

    unittest.main()
