"""PREPARE-STATEMENT, EXECUTE-STATEMENT, FETCH-RESULT, CLOSE-STATEMENT and transactions, executed on SQLite."""

import base64
import decimal
import struct
import time

from clientcodec import b64, error_bytes, parameters
from servertest import ServerTestCase

D = decimal.Decimal
UUID_BYTES = bytes.fromhex("6F9619FF8B86D011B42D00C04FC964FF")

TABLE = (
    "create table items (id INTEGER, flag BOOLEAN, small TINYINT, word SMALLINT, big BIGINT, ratio DOUBLE,"
    " price DECIMAL(10,2), at TIMESTAMP, day DATE, span TIME, name VARCHAR(40), notes TEXT, data BLOB, tag UUID)"
)
TYPES = [
    "VK_LONG", "VK_BOOLEAN", "VK_BYTE", "VK_WORD", "VK_LONG8", "VK_REAL", "VK_FLOAT", "VK_TIME", "VK_TIME",
    "VK_DURATION", "VK_STRING", "VK_TEXT", "VK_BLOB", "VK_UUID",
]  # fmt: skip


class PrepareTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql(TABLE)
        self.control.sql("insert into items (id, name) values (1, 'one')")

    def test_prepare_describes_columns_and_parameters_without_a_binary_part(self):
        client = self.client()
        # Nothing bound yet: one status byte 0x00 (not sent) per marker.
        sql = "select id, name as [the name], price from items where id = ? and at < ?"
        reply = client.prepare(sql, (None, b"\0\0"))
        self.assertTrue(reply.ok, reply.raw)
        aliases = base64.b64encode(b'[id] [the name] [price]').decode()
        self.assertEqual(
            reply.raw.decode(),
            "0.1 OK\r\nResult-Type: Row-Set\r\nColumn-Count: 3\r\nColumn-Types: VK_LONG VK_STRING VK_FLOAT\r\n"
            "Column-Aliases-Base64: %s\r\nColumn-Updateability: N N N\r\nParameter-Types: VK_LONG VK_TIME\r\n\r\n"
            % aliases,
        )
        self.assertEqual(reply.tokens("Column-Aliases"), ["[id]", "[the name]", "[price]"])
        # Nothing follows the header: the next reply comes right after it.
        self.assertEqual(client.call("LOGOUT").raw, b"0.2 OK\r\n\r\n")

    def test_parameter_types_only_when_asked(self):
        client = self.client()
        reply = client.prepare("select * from items where id = ?", (None, b"\0"), describe=False)
        self.assertIsNone(reply.field("Parameter-Types"))
        reply = client.prepare("select 1")
        self.assertIsNone(reply.field("Parameter-Types"))

    def test_prepare_changes_nothing(self):
        client = self.client()
        rows = [
            ("insert", "insert into items (id) values (2)", "Update-Count", "1"),
            ("delete", "delete from items", "Update-Count", "1"),
            ("insert returning rows", "insert into items (id) values (3) returning id", "Row-Set", "1"),
            ("two commands", "update items set id = 9; select name from items", "Update-Count Row-Set", "1 1"),
        ]
        for name, sql, kinds, counts in rows:
            with self.subTest(name):
                reply = client.prepare(sql)
                self.assertEqual((reply.field("Result-Type"), reply.field("Column-Count")), (kinds, counts))
        self.assertEqual(self.control.sql("select id, name from items"), [[1, "one"]])

    def test_a_query_that_null_parameters_fail_is_described_from_its_columns(self):
        client = self.client()
        reply = client.prepare("select id, name from items limit ?", (None, b"0"))
        self.assertEqual(
            [reply.field(f) for f in ("Result-Type", "Column-Types", "Parameter-Types")],
            ["Row-Set", "VK_LONG VK_STRING", "VK_STRING"],
        )

    def test_texts_sqlite_refuses_get_the_code_of_their_kind(self):
        self.control.sql("create table keyed (k INTEGER PRIMARY KEY)")
        client = self.client()
        rows = [
            ("select * from nowhere", 3301, "no such table: nowhere"),
            ("select missing from keyed", 3302, "no such column: missing"),
            ("selec 1", 3300, 'near "selec": syntax error'),
            ("select (1", 3300, "incomplete input"),
            ("select 1 union select 1, 2", 3101, "SELECTs to the left and right of UNION do not have the same number of result columns"),
        ]
        for number, (sql, code, description) in enumerate(rows, start=1):
            with self.subTest(sql=sql):
                self.assertEqual(client.prepare(sql).raw, error_bytes("0.%d" % number, code, description))


class ExecuteTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql(TABLE)

    def test_exact_reply_of_a_small_query(self):
        client = self.client()
        reply = client.execute("select 1 as a, 'ab' as b, null as c")
        aliases = base64.b64encode(b"[a] [b] [c]").decode()
        self.assertEqual(
            reply.raw.decode(),
            "0.1 OK\r\nResult-Type: Row-Set\r\nColumn-Count: 3\r\nColumn-Types: VK_LONG8 VK_STRING VK_STRING\r\n"
            "Column-Aliases-Base64: %s\r\nColumn-Updateability: N N N\r\nRow-Count: 1\r\nRow-Count-Sent: 1\r\n"
            "Statement-ID: 1\r\n\r\n" % aliases,
        )
        page = client.read_exact(9 + 9 + 1)
        self.assertEqual(page.hex(" ").upper(), "31 01 00 00 00 00 00 00 00 31 FE FF FF FF 61 00 62 00 30")

    def test_parameters_of_every_type_are_stored_and_read_back(self):
        client = self.client()
        values = [
            7, True, -5, 300, 2**40, 2.5, "12.34", (2024, 1, 5, 45296789), (1999, 12, 31, 0), 3723004, "héllo",
            "\U0001F600 notes", b"\x0a\xff", UUID_BYTES,
        ]  # fmt: skip
        wire_types = [t if t != "VK_STRING" else "VK_TEXT" for t in TYPES]
        reply = client.execute(
            "insert into items values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            parameters(*zip(wire_types, values)),
        )
        self.assertTrue(reply.ok, reply.raw)
        self.assertEqual(client.read_exact(8), struct.pack("<q", 1))
        self.assertEqual(
            self.control.sql("select * from items"),
            [
                [
                    7, 1, -5, 300, 2**40, 2.5, 12.34, "2024-01-05 12:34:56.789", "1999-12-31", "01:02:03.004",
                    "héllo", "\U0001F600 notes", {"$hex": "0AFF"}, "6F9619FF8B86D011B42D00C04FC964FF",
                ]
            ],
        )  # fmt: skip
        reply = client.execute("select * from items")
        self.assertEqual(reply.tokens("Column-Types"), TYPES)
        expected = [
            7, True, -5, 300, 2**40, 2.5, D("12.34"), (2024, 1, 5, 45296789), (1999, 12, 31, 0), 3723004,
            "héllo", "\U0001F600 notes", b"\x0a\xff", UUID_BYTES,
        ]  # fmt: skip
        self.assertEqual(client.read_rows(TYPES, 1), [expected])

    def test_a_decimal_into_a_double_column_is_stored_as_its_nearest_double(self):
        # Decimals of every digit of a double, which SQLite's reading of their texts would store as other doubles;
        # into a text column the same decimal keeps its digits.
        client = self.client()
        self.control.sql("create table reals (r DOUBLE, t TEXT)")
        for text in ("-2.2606631148481385e-299", "1.829402849984213e-298", "5e-324", "0.30000000000000004"):
            with self.subTest(text):
                self.control.sql("delete from reals")
                reply = client.execute(
                    "insert into reals (r, t) values (?, ?)", parameters(("VK_FLOAT", text), ("VK_FLOAT", text))
                )
                self.assertTrue(reply.ok, reply.raw)
                self.assertEqual(client.read_exact(8), struct.pack("<q", 1))
                reply = client.execute("select r, t from reals")
                self.assertTrue(reply.ok, reply.raw)
                [[real, digits]] = client.read_rows(["VK_REAL", "VK_TEXT"], 1)
                self.assertEqual(struct.pack("<d", real), struct.pack("<d", float(text)))
                self.assertEqual(D(digits), D(text))

    def test_null_and_unsent_parameters_are_bound_as_null(self):
        client = self.client()
        _, body = parameters(("VK_LONG", 4))
        reply = client.execute(
            "insert into items (id, name, notes) values (?, ?, ?)", ("PARAMETER-TYPES: VK_LONG", body + b"0\x00")
        )
        self.assertTrue(reply.ok, reply.raw)
        client.read_exact(8)
        self.assertEqual(self.control.sql("select id, name, notes from items"), [[4, None, None]])

    def test_markers_without_status_bytes(self):
        self.assertTrue(self.control("set", param_wait=0.2)["ok"])
        client = self.client()
        started = time.monotonic()
        reply = client.execute("insert into items (id, name) values (?, ?)")
        self.assertGreaterEqual(time.monotonic() - started, 0.2)
        self.assertEqual(reply.raw, error_bytes("0.1", 3010, "Parameter data missing: no status byte for 2 markers."))
        # A client that sends nothing when no parameter is bound: NULLs, but only without PARAMETER-TYPES.
        self.assertTrue(self.control("set", missing_parameters="null")["ok"])
        reply = client.execute("insert into items (id, name) values (?, ?)")
        self.assertTrue(reply.ok, reply.raw)
        client.read_exact(8)
        self.assertEqual(self.control.sql("select id, name from items"), [[None, None]])
        reply = client.execute("insert into items (id) values (?)", ("PARAMETER-TYPES: VK_LONG", b""))
        self.assertEqual(reply.field("Error-Code"), "3010")
        self.assertFalse(self.control("set", missing_parameters="maybe")["ok"])

    def test_bad_parameter_data_is_refused(self):
        rows = [
            ("value without a type name", None, b"1" + struct.pack("<i", 1), "value 1 has no PARAMETER-TYPES name"),
            ("type without a value class", "VK_UNKNOWN", b"1\x00\x00", "no value class for type VK_UNKNOWN"),
            ("status byte", "VK_LONG", b"7", "status byte 0x37 of value 1"),
            ("more names than values", "VK_LONG VK_LONG", b"1" + struct.pack("<i", 1), None),
            ("malformed value", "VK_TEXT", b"1" + struct.pack("<i", 3), None),
        ]
        for number, (name, types, body, text) in enumerate(rows):
            with self.subTest(name):
                client = self.client(number=number)
                lines = ["STATEMENT-BASE64: " + b64("select ?"), "OUTPUT-MODE: RELEASE", "FIRST-PAGE-SIZE: 10"]
                if types:
                    lines.append("PARAMETER-TYPES: " + types)
                reply = client.call("EXECUTE-STATEMENT", lines, body)
                self.assertEqual((reply.status, reply.field("Error-Code")), ("ERROR", "3010"))
                if text:
                    self.assertEqual(reply.field("Error-Description"), "Bad parameters: %s." % text)

    def test_update_counts(self):
        client = self.client()
        rows = [
            ("insert of three rows", "insert into items (id) values (1), (2), (3)", 3),
            ("update of two", "update items set name = 'x' where id > 1", 2),
            ("update of none", "update items set name = 'y' where id > 9", 0),
            ("definition", "create table other (a)", 0),
        ]
        for name, sql, count in rows:
            with self.subTest(name):
                reply = client.execute(sql)
                self.assertEqual(
                    [
                        reply.field(name)
                        for name in ("Result-Type", "Column-Count", "Column-Types", "Row-Count", "Statement-ID")
                    ],
                    ["Update-Count", "1", "VK_LONG8", "0", "0"],
                )
                self.assertEqual(client.read_exact(8), struct.pack("<q", count))

    def test_several_commands_in_one_text(self):
        self.control.sql("insert into items (id, name) values (1, 'a'), (2, 'b')")
        client = self.client()
        text = "select id from items order by id; update items set id = id + 10; select name from items"
        reply = client.execute(text)
        self.assertEqual(reply.field("Result-Type"), "Row-Set Update-Count Row-Set")
        self.assertEqual(reply.field("Column-Count"), "1 1 1")
        self.assertEqual(reply.field("Column-Types"), "VK_LONG VK_LONG8 VK_STRING")
        self.assertEqual(reply.field("Row-Count"), "2 0 2")
        self.assertEqual(client.read_rows(["VK_LONG"], 2), [[1], [2]])
        # The later update count follows the first page.
        self.assertEqual(client.read_exact(8), struct.pack("<q", 2))
        statement = reply.number("Statement-ID")
        page = client.fetch(statement, 0, 1, command_index=2)
        self.assertTrue(page.ok, page.raw)
        self.assertEqual(client.read_rows(["VK_STRING"], 2), [["a"], ["b"]])
        self.assertEqual(client.fetch(statement, 0, 0, command_index=1).field("Error-Code"), "3021")

    def test_sql_errors_carry_sqlite_codes(self):
        self.control.sql("create table keyed (k INTEGER PRIMARY KEY)")
        client = self.client()
        self.assertEqual(client.execute("insert into keyed values (1)").status, "OK")
        client.read_exact(8)
        reply = client.execute("insert into keyed values (1)")
        self.assertEqual(reply.raw, error_bytes("0.2", 3119, "UNIQUE constraint failed: keyed.k"))

    def test_stored_values_that_do_not_fit_their_column_become_error_cells(self):
        self.control.sql("insert into items (id, day, small) values ('abc', '0000-00-00', 1000)")
        client = self.client()
        client.execute("select id, day, small from items")
        self.assertEqual(
            client.read_rows(["VK_LONG", "VK_TIME", "VK_BYTE"], 1), [[("error", 3200), (0, 0, 0, 0), ("error", 3200)]]
        )

    def test_aliases_are_plain_when_the_login_did_not_ask_for_base64(self):
        client = self.client(login=False)
        login = client.call(
            "LOGIN",
            ["USER-NAME-BASE64: " + b64("u"), "USER-PASSWORD-BASE64: ", "PROTOCOL-VERSION: 0.1a"],
        )
        self.assertTrue(login.ok, login.raw)
        reply = client.execute('select 1 as [a b], 2 as "x]y", 3 as [é]')
        self.assertEqual(reply.field("Column-Aliases"), '[a b] "x]y" [é]')
        self.assertEqual(reply.tokens("Column-Aliases"), ["[a b]", '"x]y"', "[é]"])

    def test_first_page_size_and_its_refusals(self):
        self.control.sql("insert into items (id) values (1), (2), (3)")
        client = self.client()
        reply = client.execute("select id from items", page_size=0)
        self.assertEqual((reply.field("Row-Count"), reply.field("Row-Count-Sent")), ("3", "0"))
        reply = client.execute("select id from items", page_size="lots")
        self.assertEqual(reply.raw, error_bytes("0.2", 3007, "Invalid header value: FIRST-PAGE-SIZE is not a number."))
        reply = client.call("EXECUTE-STATEMENT", ["STATEMENT-BASE64: " + b64("select 1")])
        self.assertEqual(reply.raw, error_bytes("0.3", 3006, "Missing header: OUTPUT-MODE."))


class ResultLimitTest(ServerTestCase):
    server_options = {"max_result_rows": 3}

    def test_a_result_beyond_the_row_limit_is_refused(self):
        client = self.client()
        self.assertTrue(client.execute("values (1), (2), (3)").ok)
        client.read_rows(["VK_LONG8"], 3)
        reply = client.execute("values (1), (2), (3), (4)")
        self.assertEqual(reply.raw, error_bytes("0.2", 3118, "result of more than 3 rows"))


class FetchTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql("create table n (v INTEGER)")
        self.control.sql(
            "with recursive c(x) as (values(0) union all select x + 1 from c where x < 24)"
            " insert into n select x from c"
        )
        self.client_ = self.client()
        reply = self.client_.execute("select v from n order by v", page_size=10)
        self.assertEqual((reply.field("Row-Count"), reply.field("Row-Count-Sent")), ("25", "10"))
        self.assertEqual(self.client_.read_rows(["VK_LONG"], 10), [[v] for v in range(10)])
        self.statement = reply.number("Statement-ID")

    def test_pages_hold_rows_first_to_last_inclusive(self):
        client = self.client_
        for first, last in ((10, 19), (20, 24), (0, 0), (3, 7)):
            with self.subTest(first=first, last=last):
                reply = client.fetch(self.statement, first, last)
                expected = "0.%d OK\r\nRow-Count-Sent: %d\r\n\r\n" % (client.counter - 1, last - first + 1)
                self.assertEqual(reply.raw, expected.encode())
                self.assertEqual(client.read_rows(["VK_LONG"], last - first + 1), [[v] for v in range(first, last + 1)])

    def test_refused_pages(self):
        client = self.client_
        rows = [
            ("negative first row", (self.statement, -1, 3, 0), 3022),
            ("first after last", (self.statement, 5, 4, 0), 3022),
            ("last beyond the result", (self.statement, 20, 25, 0), 3022),
            ("unknown statement", (self.statement + 7, 0, 0, 0), 3020),
            ("command index beyond the results", (self.statement, 0, 0, 1), 3021),
        ]
        for name, arguments, code in rows:
            with self.subTest(name):
                self.assertEqual(client.fetch(*arguments).field("Error-Code"), str(code))

    def test_closing_a_statement(self):
        client = self.client_
        close = ["STATEMENT-ID: %d" % self.statement]
        self.assertEqual(client.call("CLOSE-STATEMENT", close).raw, ("0.%d OK\r\n\r\n" % (client.counter - 1)).encode())
        self.assertEqual(client.fetch(self.statement, 0, 0).field("Error-Code"), "3020")
        self.assertEqual(client.call("CLOSE-STATEMENT", close).field("Error-Code"), "3020")
        self.assertEqual(self.control("sessions")["sessions"][0]["statements"], [])

    def test_statements_are_snapshots(self):
        self.control.sql("delete from n")
        reply = self.client_.fetch(self.statement, 20, 24)
        self.assertTrue(reply.ok)
        self.assertEqual(self.client_.read_rows(["VK_LONG"], 5), [[v] for v in range(20, 25)])


class TransactionTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql("create table t (a INTEGER)")

    def end(self, client, kind):
        reply = client.call("EXECUTE-STATEMENT", ["STATEMENT-BASE64: " + b64(kind), "OUTPUT-MODE: RELEASE"])
        self.assertTrue(reply.ok, reply.raw)
        self.assertEqual(client.read_exact(8), struct.pack("<q", 0))

    def insert(self, client, value):
        self.assertTrue(client.execute("insert into t values (%d)" % value).ok)
        client.read_exact(8)

    def test_autocommit_by_default_and_ending_no_transaction_is_no_error(self):
        client = self.client()
        self.insert(client, 1)
        self.end(client, "ROLLBACK")
        self.end(client, "COMMIT")
        self.assertEqual(self.control.sql("select a from t"), [[1]])

    def test_start_transaction_opens_a_transaction_that_only_its_end_ends(self):
        client, other = self.client(), self.client(number=1)
        self.end(client, "START TRANSACTION")
        self.insert(client, 1)
        reply = other.execute("select count(*) from t")
        self.assertEqual(other.read_rows(reply.tokens("Column-Types"), 1), [[0]], "not seen before the commit")
        # One transaction at a time.
        self.assertEqual(
            client.execute("start transaction").raw,
            error_bytes("0.3", 3101, "cannot start a transaction within a transaction"),
        )
        self.end(client, "ROLLBACK")
        self.assertEqual(self.control.sql("select a from t"), [])
        self.end(client, "START TRANSACTION")
        self.insert(client, 2)
        self.end(client, "COMMIT")
        self.assertEqual(self.control.sql("select a from t"), [[2]])
        # Prepared, it is described as an update count and opens nothing.
        self.assertEqual(client.prepare("START TRANSACTION").field("Result-Type"), "Update-Count")
        self.insert(client, 3)
        self.assertEqual(self.control.sql("select a from t order by a"), [[2], [3]])

    def test_implicit_transactions_end_with_commit_or_rollback(self):
        self.assertTrue(self.control("set", transactions="implicit")["ok"])
        client, other = self.client(), self.client(number=1)
        self.insert(client, 1)
        reply = other.execute("select count(*) from t")
        self.assertEqual(other.read_rows(reply.tokens("Column-Types"), 1), [[0]])
        self.end(client, "ROLLBACK")
        self.insert(client, 2)
        self.end(client, "COMMIT")
        self.insert(client, 3)
        client.call("QUIT")
        self.assertTrue(self.control("wait_session_closed", session=1, timeout_ms=5000)["ok"])
        self.assertEqual(self.control.sql("select a from t"), [[2]])


if __name__ == "__main__":
    import unittest

    unittest.main()
