"""The system tables of the client's catalog functions, read with the exact query texts the client sends."""

from servertest import ServerTestCase

SCHEMA = """
create table "O'Brien" (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, notes TEXT);
create table orders (no INT32, line SMALLINT, customer INTEGER REFERENCES "O'Brien", primary key (no, line));
create table parts (part UUID, no INT32, line SMALLINT, foreign key (no, line) references orders);
create table kinds (
    b BOOLEAN, t TINYINT, w SMALLINT, l INTEGER, l8 BIGINT, r DOUBLE, f DECIMAL(10,2), at TIMESTAMP, span TIME,
    s VARCHAR(40), x TEXT, bl BLOB, im IMAGE, u UUID, none, odd FOO(3), bb VARBINARY(16));
create view "O'Brien names" as select name, upper(name) as loud from "O'Brien";
create table gone (a);
create view broken as select a from gone;
drop table gone;
"""

TABLES = "select [table_name],[temporary] from [_user_tables]"
VIEWS = "select [view_name] from [_user_views]"
COLUMNS = "select [TABLE_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[COLUMN_ID],[DATA_LENGTH] from [_USER_COLUMNS]"
VIEW_COLUMNS = "select [VIEW_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[DATA_LENGTH] from [_USER_VIEW_COLUMNS]"
PRIMARY_KEYS = (
    "select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
    "[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID],[_USER_CONSTRAINTS].[CONSTRAINT_NAME] from [_USER_CONSTRAINTS],"
    "[_USER_CONS_COLUMNS] where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=%s and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]"
    "=[_USER_CONSTRAINTS].[CONSTRAINT_ID] and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='P') order by "
    "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]"
)
FOREIGN_KEYS = (
    "select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
    "[_USER_CONS_COLUMNS].[TABLE_NAME],[_USER_CONS_COLUMNS].[COLUMN_NAME],[_USER_CONS_COLUMNS].[COLUMN_ID] from "
    "[_USER_CONS_COLUMNS],[_USER_CONSTRAINTS] where ([_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS]."
    "[CONSTRAINT_ID]%s) order by %s[_USER_CONS_COLUMNS].[COLUMN_ID]"
)
SPECIAL_COLUMNS = (
    "select [_USER_COLUMNS].[DATA_TYPE],[_USER_COLUMNS].[COLUMN_NAME],[_USER_COLUMNS].[COLUMN_ID] from "
    "[_USER_COLUMNS],[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS] where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=%s"
    " and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID] and [_USER_COLUMNS].[COLUMN_ID]"
    "=[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID] and [_USER_COLUMNS].[TABLE_ID]=[_USER_CONSTRAINTS].[RELATED_TABLE_ID]"
    "%s ) order by [_USER_COLUMNS].[COLUMN_ID]"
)
NO_NULLS = " and [_USER_COLUMNS].[NULLABLE]=cast(0 as Boolean)"

S, L, B = "VK_STRING", "VK_LONG", "VK_BOOLEAN"


class CatalogTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.control.sql(SCHEMA)
        self.client_ = self.client()

    def rows(self, sql, types):
        """The rows of a catalog query, which is prepared and executed as the client does; both describe the
        columns with these types."""
        client = self.client_
        prepared = client.prepare(sql)
        self.assertEqual(prepared.tokens("Column-Types"), types, prepared.raw)
        reply = client.execute(sql)
        self.assertEqual(reply.tokens("Column-Types"), types, reply.raw)
        return [tuple(row) for row in client.read_rows(types, reply.number("Row-Count"))]

    def run_sql(self, sql):
        reply = self.client_.execute(sql)
        self.assertTrue(reply.ok, reply.raw)
        self.client_.read_exact(8)

    def test_tables_and_views(self):
        self.run_sql("create temp table scratch (a)")
        reply = self.client_.execute(TABLES + " where [table_name]='O''Brien'")
        self.assertEqual(reply.tokens("Column-Aliases"), ["[table_name]", "[temporary]"])
        self.assertEqual(self.client_.read_rows([S, B], 1), [["O'Brien", False]])
        rows = [
            ("a name with a quote", TABLES + " where [table_name]='O''Brien'", [S, B], [("O'Brien", False)]),
            ("a name in other case", TABLES + " where [table_name]='ORDERS'", [S, B], [("orders", False)]),
            (
                "every table, temporary ones flagged",
                TABLES + " order by [table_name]",
                [S, B],
                [("kinds", False), ("O'Brien", False), ("orders", False), ("parts", False), ("scratch", True)],
            ),
            ("no such table", TABLES + " where [table_name]='O''Brien names'", [S, B], []),
            ("a view", VIEWS + " where [view_name]='O''Brien names'", [S], [("O'Brien names",)]),
            ("every view", VIEWS + " order by [view_name]", [S], [("broken",), ("O'Brien names",)]),
        ]
        for name, sql, types, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.rows(sql, types), expected)
        # The views follow the schema as it changes.
        self.run_sql("drop table parts")
        names = [row[0] for row in self.rows(TABLES + " order by [table_name]", [S, B])]
        self.assertEqual(names, ["kinds", "O'Brien", "orders", "scratch"])

    def test_columns_of_tables(self):
        types = [S, S, L, B, L, L]
        kinds = self.rows(COLUMNS + " where [TABLE_NAME]='kinds' order by [COLUMN_ID]", types)
        expected = [
            ("b", 1, 2), ("t", 2, 2), ("w", 3, 2), ("l", 4, 4), ("l8", 5, 8), ("r", 6, 8), ("f", 7, 8), ("at", 8, 8),
            ("span", 9, 8), ("s", 10, 80), ("x", 14, 65534), ("bl", 11, 2**31 - 1), ("im", 12, 2**31 - 1),
            ("u", 13, 16), ("none", 10, 65534), ("odd", 10, 6), ("bb", 11, 16),
        ]  # fmt: skip
        self.assertEqual(
            kinds, [("kinds", name, code, True, n, length) for n, (name, code, length) in enumerate(expected, 1)]
        )
        self.assertEqual(
            self.rows(COLUMNS + " where [TABLE_NAME]='O''Brien' order by [COLUMN_ID]", types),
            [
                ("O'Brien", "id", 4, False, 1, 4),
                ("O'Brien", "name", 10, False, 2, 80),
                ("O'Brien", "notes", 14, True, 3, 65534),
            ],
        )
        every = self.rows(COLUMNS + " order by [TABLE_NAME],[COLUMN_ID]", types)
        self.assertEqual(
            [(row[0], row[4]) for row in every],
            [("kinds", n) for n in range(1, 18)] + [("O'Brien", n) for n in range(1, 4)]
            + [("orders", n) for n in range(1, 4)] + [("parts", n) for n in range(1, 4)],
        )  # fmt: skip
        self.assertEqual(self.rows(COLUMNS + " where [TABLE_NAME]='O''Brien names' order by [COLUMN_ID]", types), [])

    def test_columns_of_views(self):
        types = [S, S, L, B, L]
        self.assertEqual(
            self.rows(VIEW_COLUMNS + " where [VIEW_NAME]='O''Brien names'", types),
            [("O'Brien names", "name", 10, True, 80), ("O'Brien names", "loud", 10, True, 65534)],
        )
        # A view that SQLite can no longer read has no columns; the others are still listed.
        self.assertEqual(
            [row[:2] for row in self.rows(VIEW_COLUMNS + " order by [VIEW_NAME]", types)],
            [("O'Brien names", "name"), ("O'Brien names", "loud")],
        )

    def test_primary_keys(self):
        # The table's own key, named as its definition names it ("PK_" and the table's name without a name); a
        # foreign key into the table is no key of its own.
        self.control.sql('create table named (a INTEGER CONSTRAINT [my key] PRIMARY KEY)')
        rows = [
            ("a key of two columns", "'orders'", [("orders", "no", 1, "PK_orders"), ("orders", "line", 2, "PK_orders")]),
            ("a name with a quote", "'O''Brien'", [("O'Brien", "id", 1, "PK_O'Brien")]),
            ("a named key", "'named'", [("named", "a", 1, "my key")]),
            ("no key", "'kinds'", []),
        ]  # fmt: skip
        for name, literal, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.rows(PRIMARY_KEYS % literal, [S, S, L, S]), expected)

    def test_foreign_keys_are_named_by_their_table(self):
        rows = self.rows(
            "select [TABLE_NAME],[CONSTRAINT_TYPE],[CONSTRAINT_NAME] from [_USER_CONSTRAINTS] where [TABLE_NAME]='parts'",
            [S, "VK_STRING", S],
        )
        self.assertEqual(rows, [("parts", "R", "FK_parts_1")])

    def test_foreign_keys(self):
        fk, pk = " and [_USER_CONS_COLUMNS].[TABLE_NAME]=", " and [_USER_CONSTRAINTS].[RELATED_TABLE_NAME]="
        by_pk, by_fk = "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],", "[_USER_CONS_COLUMNS].[TABLE_NAME],"
        brien, orders = ("O'Brien", "id", "O'Brien", "id", 1), ("O'Brien", "id", "orders", "customer", 1)
        # "references orders" names its primary key: (no, line).
        parts = [("orders", "no", "parts", "no", 1), ("orders", "line", "parts", "line", 2)]
        own = [("orders", "no", "orders", "no", 1), ("orders", "line", "orders", "line", 2)]
        rows = [
            ("of a table", fk + "'parts'", by_pk, parts),
            ("into a table (its primary key as a key into itself)", pk + "'O''Brien'", by_fk, [brien, orders]),
            ("from one table into another", fk + "'orders'" + pk + "'O''Brien'", "", [orders]),
            ("all", "", by_pk + by_fk, [brien, orders] + own + parts),
        ]
        for name, conditions, order, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.rows(FOREIGN_KEYS % (conditions, order), [S, S, S, S, L]), expected)

    def test_special_columns(self):
        # SQLite lets the columns of a primary key that is no INTEGER PRIMARY KEY hold NULL, so they are nullable.
        rows = [
            ("a key of two columns", "'orders'", "", [(4, "no", 1), (4, "no", 1), (3, "line", 2), (3, "line", 2)]),
            ("not nullable only", "'orders'", NO_NULLS, []),
            ("an INTEGER PRIMARY KEY", "'O''Brien'", NO_NULLS, [(4, "id", 1), (4, "id", 1)]),
        ]
        for name, literal, nullable, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.rows(SPECIAL_COLUMNS % (literal, nullable), [L, S, L]), expected)


if __name__ == "__main__":
    import unittest

    unittest.main()
