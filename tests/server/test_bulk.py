"""Updatable results and BULK-MODIFY: row keys in the row stream, update, add (the new keys back), delete, and the
refusals, with the bytes both ways."""

import struct

from clientcodec import error_bytes, text_form
from servertest import ServerTestCase

TABLE = (
    "create table items (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, qty SMALLINT);"
    " insert into items values (1, 'one', 5), (2, 'two', null)"
)
QUERY = "select name, qty from items order by id"
TYPES = ["VK_STRING", "VK_WORD"]
# The page of QUERY: per row "1" and the row key, then the two columns.
PAGE_HEX = (
    "31 01 00 00 00 31 FD FF FF FF 6F 00 6E 00 65 00 31 05 00"  # key 1, "one", 5
    " 31 02 00 00 00 31 FD FF FF FF 74 00 77 00 6F 00 30"  # key 2, "two", NULL
)


def hex_bytes(text):
    return bytes.fromhex(text)


class BulkTestCase(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql(TABLE)
        self.assertTrue(self.control("set", updatable_results=True)["ok"])

    def open(self, client, sql=QUERY, rows=2, types=TYPES):
        """Executes a query, reads its first page (with the row keys) and returns the statement ID."""
        reply = client.execute(sql)
        self.assertTrue(reply.ok, reply.raw)
        client.read_rows(types, rows, bookmark=reply.field("Column-Updateability").startswith("Y"))
        return reply.number("Statement-ID")

    def bulk(self, client, statement, rows, payload, index=0):
        lines = ["STATEMENT-ID: %d" % statement, "COMMAND-INDEX: %d" % index, "ROW-COUNT : %d" % rows]
        return client.call("BULK-MODIFY", lines, payload)

    def items(self):
        return self.control.sql("select id, name, qty from items order by id")


class UpdatableResultTest(BulkTestCase):
    def test_a_query_of_one_tables_rows_sends_its_row_keys(self):
        client = self.client()
        reply = client.execute(QUERY)
        self.assertEqual(reply.field("Column-Updateability"), "Y Y")
        self.assertEqual(client.read_exact(len(hex_bytes(PAGE_HEX))), hex_bytes(PAGE_HEX))
        # A later page carries the keys as well.
        page = client.fetch(reply.number("Statement-ID"), 1, 1)
        self.assertEqual(page.raw, b"0.2 OK\r\nRow-Count-Sent: 1\r\n\r\n")
        self.assertEqual(client.read_rows(TYPES, 1, bookmark=True), [[2, "two", None]])

    def test_which_row_sets_are_updatable(self):
        self.control.sql(
            "create table other (x INTEGER); create view names as select name from items;"
            " create table plain (k TEXT PRIMARY KEY, v INTEGER) without rowid; insert into plain values ('a', 1);"
            " insert into other values (1)"
        )
        client = self.client()
        rows = [
            ("columns, aliases and expressions", "select i.name as n, qty * 2, [qty] q from items i", "Y N Y"),
            ("every column", "select * from items where id > 0 limit 5", "Y Y Y"),
            ("no column of the table", "select 1 + 1 from items", "N"),
            ("a join", "select name, x from items, other", "N N"),
            ("grouped", "select qty from items group by qty", "N"),
            ("an aggregate", "select max(qty) from items", "N"),
            ("distinct", "select distinct name from items", "N"),
            ("a compound", "select name from items union all select name from items", "N"),
            ("a view", "select name from names", "N"),
            ("a table without rowid", "select v from plain", "N"),
            ("a common table expression", "with n as (select name from items) select name from n", "N"),
        ]
        for name, sql, expected in rows:
            with self.subTest(name):
                reply = client.execute(sql)
                self.assertEqual(reply.field("Column-Updateability"), expected)
                updatable = "Y" in expected.split()
                # An updatable page starts with "1" and a key; a read-only one with the first column.
                count = reply.number("Row-Count")
                client.read_rows(reply.tokens("Column-Types"), count, bookmark=updatable)
                self.assertEqual(client.prepare(sql).field("Column-Updateability"), expected)

    def test_keys_beyond_32_bits_leave_a_result_read_only(self):
        self.control.sql("insert into items values (2147483648, 'far', 1)")
        client = self.client()
        reply = client.execute(QUERY)
        self.assertEqual(reply.field("Column-Updateability"), "N N")
        self.assertEqual(client.read_rows(TYPES, 3), [["one", 5], ["two", None], ["far", 1]])

    def test_the_setting_applies_to_sessions_that_log_in_after_it(self):
        self.assertTrue(self.control("set", updatable_results=False)["ok"])
        before = self.client()
        self.assertTrue(self.control("set", updatable_results=True)["ok"])
        self.assertEqual(before.execute(QUERY).field("Column-Updateability"), "N N")
        self.assertEqual(self.client(number=1).execute(QUERY).field("Column-Updateability"), "Y Y")
        self.assertFalse(self.control("set", updatable_results="yes")["ok"])


class BulkModifyTest(BulkTestCase):
    def test_update_add_and_delete(self):
        client = self.client()
        statement = self.open(client)
        # Row key 1: column 1 (index 0) becomes "uno", column 2 (index 1) NULL.
        update = hex_bytes("31 01 00 00 00 02 00 00 00 31 FD FF FF FF 75 00 6E 00 6F 00 01 00 30")
        self.assertEqual(self.bulk(client, statement, 1, update).raw, b"0.2 OK\r\n\r\n")
        # Two rows added: "three" and 7, then "four" alone; their new keys follow the header.
        add = hex_bytes(
            "32 02 00 00 00 31 FB FF FF FF 74 00 68 00 72 00 65 00 65 00 01 00 31 07 00"
            " 32 01 00 00 00 31 FC FF FF FF 66 00 6F 00 75 00 72 00"
        )
        reply = self.bulk(client, statement, 2, add)
        self.assertEqual(reply.raw, b"0.3 OK\r\n\r\n")
        self.assertEqual(client.read_exact(8), hex_bytes("03 00 00 00 04 00 00 00"))
        # A key handed back by an add names its row from then on; a delete carries the key alone.
        self.assertTrue(self.bulk(client, statement, 1, b"1" + struct.pack("<ihh", 4, 1, 1) + b"1\x09\x00").ok)
        self.assertEqual(self.bulk(client, statement, 1, hex_bytes("33 02 00 00 00")).raw, b"0.5 OK\r\n\r\n")
        self.assertEqual(self.items(), [[1, "uno", None], [3, "three", 7], [4, "four", 9]])
        recorded = self.control.requests(since=0)
        self.assertEqual([r["body_hex"] for r in recorded if r["command"] == "BULK-MODIFY"][:2], [
            update.hex().upper(), add.hex().upper()
        ])  # fmt: skip
        # The statement stays the snapshot it was: its rows and keys as executed.
        self.assertTrue(client.fetch(statement, 0, 1).ok)
        self.assertEqual(client.read_exact(len(hex_bytes(PAGE_HEX))), hex_bytes(PAGE_HEX))

    def test_every_row_of_a_request_or_none(self):
        client = self.client()
        statement = self.open(client)
        first = b"1" + struct.pack("<ihh", 1, 1, 1) + b"1\x06\x00"
        second = b"1" + struct.pack("<ihh", 2, 1, 0) + b"0"  # name is NOT NULL
        reply = self.bulk(client, statement, 2, first + second)
        self.assertEqual(reply.raw, error_bytes("0.2", 3119, "NOT NULL constraint failed: items.name"))
        self.assertEqual(self.items(), [[1, "one", 5], [2, "two", None]])

    def test_changes_join_an_implicit_transaction(self):
        self.assertTrue(self.control("set", transactions="implicit")["ok"])
        client = self.client()
        statement = self.open(client)
        self.assertTrue(self.bulk(client, statement, 1, hex_bytes("33 01 00 00 00")).ok)
        self.assertEqual(len(self.items()), 2)  # not committed yet
        reply = client.execute("ROLLBACK")
        self.assertTrue(reply.ok)
        client.read_exact(8)
        self.assertEqual(len(self.items()), 2)
        self.assertTrue(self.bulk(client, statement, 1, hex_bytes("33 01 00 00 00")).ok)
        client.execute("COMMIT")
        client.read_exact(8)
        self.assertEqual(self.items(), [[2, "two", None]])

    def test_refusals(self):
        self.control.sql("create table other (x INTEGER); insert into other values (1)")
        client = self.client()
        statement = self.open(client)
        joined = self.open(client, "select name, x from items, other", 2, ["VK_STRING", "VK_LONG"])
        expression = self.open(client, "select name, qty * 2 as twice from items", 2, ["VK_STRING", "VK_LONG8"])
        self.assertTrue(self.bulk(client, statement, 1, hex_bytes("33 02 00 00 00")).ok)
        update = lambda key, *entries: b"1" + struct.pack("<ih", key, len(entries)) + b"".join(entries)  # noqa: E731
        rows = [
            (
                "several tables", joined, 1, hex_bytes("33 01 00 00 00"),
                3031, "Not updatable: the row set at command index 0 is not the rows of one table.",
            ),
            (
                "an expression column", expression, 1, update(1, b"\x01\x00" + b"1" + struct.pack("<q", 4)),
                3031, "Not updatable: row 1: column 2 (twice) shows no column of items.",
            ),
            ("a key of no row", statement, 1, update(99), 3032, "Bad row key: row 1: 99 is no row of the row set."),
            (
                "a deleted row", statement, 1, hex_bytes("33 02 00 00 00"),
                3032, "Bad row key: 2 names no row of items any more.",
            ),
            (
                "more entries than columns", statement, 1, b"1" + struct.pack("<ih", 1, 3),
                3030, "Bad bulk data: row 1: 3 column entries for a row set of 2 columns.",
            ),
            (
                "a column outside the row set", statement, 1, b"1" + struct.pack("<ihh", 1, 1, 2),
                3030, "Bad bulk data: row 1: column 3 outside the 2 columns.",
            ),
            (
                "a column twice", statement, 1, b"1" + struct.pack("<ihh", 1, 2, 1) + b"0\x01\x00",
                3030, "Bad bulk data: row 1: column 2 given twice.",
            ),
            (
                "a status byte", statement, 1, b"2" + struct.pack("<hh", 1, 0) + b"7",
                3030, "Bad bulk data: row 1: status byte 0x37 of column 1.",
            ),
            ("an operation byte", statement, 1, b"4", 3030, "Bad bulk data: row 1: operation byte 0x34."),
            (
                "a position row", statement, 1, b"5",
                3030, "Bad bulk data: row 1: a position row (5) cannot be read: its column entries carry no count.",
            ),
            ("an unknown statement", statement + 10, 1, b"", 3020, "Unknown statement ID %d." % (statement + 10)),
        ]  # fmt: skip
        for name, target, count, payload, code, description in rows:
            with self.subTest(name):
                reply = self.bulk(client, target, count, payload)
                self.assertEqual(reply.fields, {"error-code": str(code), "error-description": description})
        self.assertEqual(self.items(), [[1, "one", 5]])
        # Each refusal came after exactly its bytes: the session goes on in step.
        self.assertEqual(self.bulk(client, statement, 0, b"").raw, ("0.%d OK\r\n\r\n" % (client.counter - 1)).encode())

    def test_refused_headers_and_results(self):
        self.control.sql("create table big (a INTEGER PRIMARY KEY); insert into big values (2147483647)")
        self.assertTrue(self.control("set", param_wait=0.2)["ok"])
        client = self.client()
        statement = self.open(client, "select name, qty from items; delete from items where id > 5", 2)
        client.read_exact(8)  # the update count of the second command
        keyed = self.open(client, "select a from big", 1, ["VK_LONG"])
        rows = [
            (
                "no row count", ["STATEMENT-ID: %d" % statement, "COMMAND-INDEX: 0"], b"",
                3006, "Missing header: ROW-COUNT.",
            ),
            (
                "an update count", ["STATEMENT-ID: %d" % statement, "COMMAND-INDEX: 1", "ROW-COUNT: 0"], b"",
                3021, "No row set at command index 1.",
            ),
            (
                "rows that never come", ["STATEMENT-ID: %d" % statement, "COMMAND-INDEX: 0", "ROW-COUNT: 2"], b"",
                3030, "Bad bulk data: nothing arrived of ROW-COUNT 2.",
            ),
            (
                "a new key beyond 32 bits", ["STATEMENT-ID: %d" % keyed, "COMMAND-INDEX: 0", "ROW-COUNT: 1"],
                hex_bytes("32 00 00"), 3032, "Bad row key: the new row key 2147483648 does not fit 32 bits.",
            ),
        ]  # fmt: skip
        for name, lines, payload, code, description in rows:
            with self.subTest(name):
                reply = client.call("BULK-MODIFY", lines, payload)
                self.assertEqual(reply.fields, {"error-code": str(code), "error-description": description})
        self.assertEqual(self.control.sql("select count(*) from big"), [[1]])
        stranger = self.client(login=False, number=1)
        reply = stranger.call("BULK-MODIFY", ["STATEMENT-ID: 1", "COMMAND-INDEX: 0", "ROW-COUNT: 0"])
        self.assertEqual(reply.raw, error_bytes("1.0", 3005, "Not logged in."))


if __name__ == "__main__":
    import unittest

    unittest.main()
