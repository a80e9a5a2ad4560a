"""Statement texts read as the client reads them: markers, commands, transaction ends and parameter guesses."""

import unittest

from orvane_server import sqltext


class MarkerTest(unittest.TestCase):
    def test_markers_outside_literals_count(self):
        rows = [
            ("bare, quoted, bracketed and bare again", "a=? and b='?' and [c?]=1 and d=?", 2),
            ("double-quoted literal", 'select "?" from t where x=?', 1),
            ("backslash makes the next character count for nothing", r"a=\? and b=?", 1),
            ("a backslash inside a literal escapes nothing", r"a='\' and b=?", 1),
            ("doubled quote closes and reopens", "a='it''s ?' and b=?", 1),
            ("unclosed literal runs to the end", "a=? and b='?", 1),
            ("none", "select 1", 0),
        ]
        for name, text, count in rows:
            with self.subTest(name):
                self.assertEqual(len(sqltext.marker_positions(text)), count)

    def test_replacing_markers_leaves_literals(self):
        self.assertEqual(sqltext.replace_markers("a=? and b='?'", "NULL"), "a=NULL and b='?'")

    def test_commands_split_at_semicolons_outside_literals(self):
        text = "insert into t values (?, ';'); select [a;b] from t where x = ? ; ; "
        self.assertEqual(
            sqltext.split_commands(text),
            [("insert into t values (?, ';')", 1), ("select [a;b] from t where x = ?", 1)],
        )

    def test_transaction_ends(self):
        rows = [
            ("COMMIT", "COMMIT"),
            (" rollback ", "ROLLBACK"),
            ("commit work;", "COMMIT"),
            ("END TRANSACTION", "COMMIT"),
            ("ROLLBACK TO sp", None),
            ("COMMIT; select 1", None),
        ]
        for text, expected in rows:
            with self.subTest(text):
                self.assertEqual(sqltext.transaction_end(text), expected)

    def test_leading_keyword_skips_comments_and_parentheses(self):
        self.assertEqual(sqltext.leading_keyword("  -- note\n /* x */ ((select 1))"), "SELECT")
        self.assertEqual(sqltext.leading_keyword("with x as (select 1) select * from x"), "WITH")
        self.assertEqual(sqltext.leading_keyword(""), "")


class EscapeClauseTest(unittest.TestCase):
    def test_clauses_become_sqlite_sql(self):
        rows = [
            ("a date", "select * from t where d = {d '2024-01-15'}", "select * from t where d = '2024-01-15'"),
            ("a time", "select {t '13:14:15'}", "select '13:14:15'"),
            ("a timestamp", "select {ts '2024-02-29 13:14:15.678'}", "select '2024-02-29 13:14:15.678'"),
            ("a function", "select {fn UCASE(name)} from t", "select upper(name) from t"),
            ("nested, with a marker", "select {fn CONCAT({fn LCASE('A')}, ?)}", "select (lower('A') || ?)"),
            ("arguments with commas inside", "select {fn LEFT(substr('a,b', 1, 3), 2)}",
             "select substr(substr('a,b', 1, 3), 1, 2)"),
            ("a conversion", "select {fn CONVERT(x, SQL_INTEGER)}", "select CAST(x AS INTEGER)"),
            ("a date part", "select {fn YEAR(d)}", "select CAST(strftime('%Y', d) AS INTEGER)"),
            ("a function this server does not translate keeps its name", "select {fn nullif(a, b)}",
             "select nullif(a, b)"),
            ("an outer join", "select * from {oj a LEFT OUTER JOIN b ON a.x = b.x}",
             "select * from a LEFT OUTER JOIN b ON a.x = b.x"),
            ("a LIKE escape", "select 1 where 'a_' like 'a\\_' {escape '\\'}",
             "select 1 where 'a_' like 'a\\_' ESCAPE '\\'"),
            ("a call", "{call abs(?)}", "SELECT abs(?)"),
            ("a call without arguments, blanks and case", "{ CALL random }", "SELECT random()"),
            ("braces in a literal", "select '{d 1}', \"{fn x}\"", "select '{d 1}', \"{fn x}\""),
            ("a call with a result marker is none of these", "{?= call f(?)}", "{?= call f(?)}"),
            ("an unknown clause", "select {vendor x}", "select {vendor x}"),
            ("no brace", "select 1", "select 1"),
        ]  # fmt: skip
        for name, text, expected in rows:
            with self.subTest(name):
                self.assertEqual(sqltext.translate_escapes(text), expected)
                self.assertEqual(len(sqltext.marker_positions(expected)), len(sqltext.marker_positions(text)))


class ParameterGuessTest(unittest.TestCase):
    COLUMNS = {"id": "VK_LONG", "name": "VK_STRING", "at": "VK_TIME", "price": "VK_FLOAT"}

    def guess(self, text):
        return sqltext.guess_parameter_types(text, lambda name: self.COLUMNS.get(name.lower()))

    def test_markers_take_the_type_of_their_column(self):
        rows = [
            ("comparison", "select * from t where id = ? and [at] >= ?", ["VK_LONG", "VK_TIME"]),
            ("qualified column", "select * from t where t.price < ?", ["VK_FLOAT"]),
            ("marker first", "select * from t where ? = id", ["VK_LONG"]),
            ("insert column list", "insert into t (name, id, at) values (?,?,?)", ["VK_STRING", "VK_LONG", "VK_TIME"]),
            ("insert with an expression", "insert into t (id, name) values (abs(?), ?)", ["VK_STRING", "VK_STRING"]),
            ("update", "update t set price = ? where name like ?", ["VK_FLOAT", "VK_STRING"]),
            ("between", "select * from t where id between ? and ?", ["VK_LONG", "VK_LONG"]),
            ("in list", "select * from t where at in (?, ?)", ["VK_TIME", "VK_TIME"]),
            ("unknown column", "select * from t where other = ?", ["VK_STRING"]),
            ("bare marker", "select ?", ["VK_STRING"]),
        ]
        for name, text, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.guess(text), expected)


class TableQueryTest(unittest.TestCase):
    def test_queries_of_the_rows_of_one_table(self):
        column, star = (lambda q, n: ("column", q, n)), (lambda q: ("star", q))
        rows = [
            ("star", "select * from t", 6, None, "t", None, [star(None)]),
            (
                "columns with aliases, ALL, clauses and a semicolon",
                "SELECT ALL a, b AS x, t.c y, d+1 FROM t WHERE a IN (SELECT 1) ORDER BY a, b LIMIT 2;",
                10, None, "t", None, [column(None, "a"), column(None, "b"), column("t", "c"), ("expression",)],
            ),
            (
                "schema, bracketed names and an alias",
                "select i.*, [b c] from main.[my table] as i",
                6, "main", "my table", "i", [star("i"), column(None, "b c")],
            ),
            (
                "nested queries are expressions",
                "select (select count(*) from u) from t where x not in (select y from v union select 1)",
                6, None, "t", None, [("expression",)],
            ),
        ]  # fmt: skip
        for name, text, key_at, schema, table, alias, items in rows:
            with self.subTest(name):
                self.assertEqual(sqltext.table_query(text), sqltext.TableQuery(key_at, schema, table, alias, items))

    def test_anything_else_is_no_table_query(self):
        rows = [
            ("a join", "select a from t join u"),
            ("two tables", "select a from t, u"),
            ("distinct", "select distinct a from t"),
            ("grouped", "select a from t group by a"),
            ("an aggregate", "select count(*) from t"),
            ("a window", "select sum(a) over () from t"),
            ("a compound", "select a from t union select b from u"),
            ("a common table expression", "with x as (select 1) select * from x"),
            ("an index hint", "select a from t indexed by i"),
            ("a table-valued function", "select a from f(1)"),
            ("a comment", "select a from t -- or u"),
            ("no table", "select 1"),
            ("not a query", "delete from t"),
        ]
        for name, text in rows:
            with self.subTest(name):
                self.assertIsNone(sqltext.table_query(text))


if __name__ == "__main__":
    unittest.main()
