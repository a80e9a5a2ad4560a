"""Statements executed for real on SQLite: one database per server, one SQLite connection per client session,
and the results described in the server's types."""

import dataclasses
import itertools
import os
import re
import shutil
import sqlite3
import tempfile
import threading

from . import catalog, sqltext, values

_probe_numbers = itertools.count(1)


class SqlError(Exception):
    """A statement that SQLite refused; `code` is SQLite's primary result code, `kind` what a refusal of
    SQLITE_ERROR names: "syntax", "table" (no such table), "column" (no such column), or None."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code
        self.kind = _error_kind(message) if code == sqlite3.SQLITE_ERROR else None


# SQLite tells these refusals apart only by their messages.
_ERROR_KINDS = (
    ("syntax", re.compile(r"syntax error|incomplete input|unrecognized token")),
    ("table", re.compile(r"^no such table\b")),
    ("column", re.compile(r"^no such column\b")),
)


def _error_kind(message):
    for kind, pattern in _ERROR_KINDS:
        if pattern.search(message):
            return kind
    return None


def _sql_error(error):
    code = getattr(error, "sqlite_errorcode", None)
    return SqlError(str(error), (code & 0xFF) if isinstance(code, int) else 1)


def _deny_attach(action, *_):
    # SQL from a client may not attach other database files (which would let it create files anywhere).
    return sqlite3.SQLITE_DENY if action in (sqlite3.SQLITE_ATTACH, sqlite3.SQLITE_DETACH) else sqlite3.SQLITE_OK


@dataclasses.dataclass
class Column:
    alias: str
    type_name: str
    updatable: bool = False


@dataclasses.dataclass
class Result:
    """One result of an executed text: a row set (columns and rows) or an update count."""

    columns: list = None
    rows: list = None
    update_count: int = 0
    # The key of each row (sent as the bookmark column of an updatable result), or None.
    keys: list = None
    # The table whose rows an updatable result holds, or None.
    table: "KeyedTable" = None

    @property
    def is_row_set(self):
        return self.columns is not None

    @property
    def row_count(self):
        return len(self.rows) if self.is_row_set else 0

    @property
    def updatable(self):
        return self.is_row_set and any(column.updatable for column in self.columns)


@dataclasses.dataclass
class KeyedTable:
    """The rowid table whose rows a result holds: `key` is the name that reaches its rowid (rowid, _rowid_ or
    oid, whichever no column hides), `sources` the table column each result column shows (None for anything
    else), `added` the keys of the rows that BULK-MODIFY added to it since."""

    schema: str
    name: str
    key: str
    sources: list
    added: set = dataclasses.field(default_factory=set)


class RowKeyError(Exception):
    """A row key that names no row (any more), or a new key that does not fit the 32 bits of a bookmark."""


_KEY_NAMES = ("rowid", "_rowid_", "oid")
KEY_RANGE = (-(2**31), 2**31 - 1)


def quote_name(name):
    return '"%s"' % name.replace('"', '""')


class Database:
    """The server's database: a file, or for ":memory:" a private temporary file in WAL mode that every session
    shares and that is removed when the server stops (so sessions see each other's commits and wait for each
    other's locks as clients of one server do)."""

    def __init__(self, path, busy_timeout):
        self.busy_timeout = busy_timeout
        self._folder = None
        if path == ":memory:":
            self._folder = tempfile.mkdtemp(prefix="orvane-test-db-")
            path = os.path.join(self._folder, "database.sqlite")
        self._target = "file:%s" % path.replace("%", "%25").replace("?", "%3f").replace("#", "%23")
        self._lock = threading.Lock()
        try:
            # Kept open for the life of the server: it runs the control channel's SQL.
            self._keeper = self.connect(for_client=False)
            if self._folder is not None:
                self._keeper.execute("PRAGMA journal_mode=WAL")
        except BaseException:
            if self._folder is not None:
                shutil.rmtree(self._folder, ignore_errors=True)
            raise

    def connect(self, for_client=True):
        connection = sqlite3.connect(
            self._target, uri=True, isolation_level=None, timeout=self.busy_timeout, check_same_thread=False
        )
        if for_client:
            connection.set_authorizer(_deny_attach)
        return connection

    def control_sql(self, sql, params):
        """Runs set-up SQL for a test: one statement with parameters, or a script of several without.
        Returns (column names or None, rows, rows changed)."""
        with self._lock:
            try:
                if params is None and len(sqltext.split_commands(sql)) > 1:
                    before = self._keeper.total_changes
                    self._keeper.executescript(sql)
                    return None, [], self._keeper.total_changes - before
                cursor = self._keeper.execute(sql, params or [])
                if cursor.description is None:
                    return None, [], cursor.rowcount
                return [d[0] for d in cursor.description], cursor.fetchall(), -1
            except sqlite3.Error as error:
                raise _sql_error(error) from None

    def run_script(self, sql):
        """Runs an SQL script of several statements (a database's set-up); raises sqlite3.Error when SQLite
        refuses one, with the statements before it applied."""
        with self._lock:
            self._keeper.executescript(sql)

    def close(self):
        with self._lock:
            self._keeper.close()
            if self._folder is not None:
                shutil.rmtree(self._folder, ignore_errors=True)
                self._folder = None


class SessionEngine:
    """The SQL side of one client session."""

    def __init__(self, database, implicit_transactions, max_rows):
        self._database = database
        self.implicit_transactions = implicit_transactions
        self._max_rows = max_rows
        # Whether queries of the rows of one table give updatable results (with their row keys).
        self.updatable_results = False
        self._connection = database.connect()
        catalog.install(self._connection)

    def close(self):
        try:
            if self._connection.in_transaction:
                self._connection.execute("ROLLBACK")
        except sqlite3.Error:
            pass
        self._connection.close()

    # -- types -----------------------------------------------------------------------------------------------

    def _view_columns(self, command):
        """(name, declared type) of each result column of a query, read from a temporary view over it (markers
        become NULL, since views take no parameters); None when the text cannot be a view."""
        name = "_orvane_probe_%d" % next(_probe_numbers)
        try:
            self._connection.execute(
                "CREATE TEMP VIEW [%s] AS %s" % (name, sqltext.replace_markers(command, "NULL"))
            )
        except sqlite3.Error:
            return None
        try:
            return [(row[1], row[2]) for row in self._connection.execute("PRAGMA temp.table_info([%s])" % name)]
        finally:
            self._connection.execute("DROP VIEW temp.[%s]" % name)

    def _declared_types(self, command, count):
        columns = self._view_columns(command)
        return [c[1] for c in columns] if columns is not None and len(columns) == count else [None] * count

    def _columns(self, command, description, rows):
        declared = self._declared_types(command, len(description))
        columns = []
        for index, (entry, declaration) in enumerate(zip(description, declared)):
            type_name = values.declared_type(declaration)
            if type_name is None:
                type_name = values.runtime_type(row[index] for row in rows)
            columns.append(Column(entry[0], type_name))
        return columns

    def column_type(self, text):
        """A function giving the declared server type of a column of any table that the text names."""
        tables = []
        for name in sqltext.table_names(text):
            try:
                info = self._connection.execute("PRAGMA table_info([%s])" % name.replace("]", "]]")).fetchall()
            except sqlite3.Error:
                continue
            if info:
                tables.append({row[1].lower(): row[2] for row in info})

        def lookup(column):
            for table in tables:
                if column.lower() in table:
                    return values.declared_type(table[column.lower()])
            return None

        return lookup

    # -- statements ------------------------------------------------------------------------------------------

    def _open_implicit_transaction(self, command):
        if (
            self.implicit_transactions
            and not self._connection.in_transaction
            and sqltext.leading_keyword(command) not in ("BEGIN", "START")
        ):
            self._connection.execute("BEGIN")

    def _run(self, command, params):
        try:
            self._open_implicit_transaction(command)
            keyed = self._keyed_query(command) if self.updatable_results else None
            cursor = self._connection.execute(keyed[0] if keyed else command, params)
            if cursor.description is None:
                return Result(update_count=max(cursor.rowcount, 0))
            rows = cursor.fetchmany(self._max_rows + 1)
            if len(rows) > self._max_rows:
                cursor.close()
                raise SqlError("result of more than %d rows" % self._max_rows, sqlite3.SQLITE_TOOBIG)
            if keyed:
                return self._keyed_result(command, keyed[1], cursor.description, rows)
            return Result(columns=self._columns(command, cursor.description, rows), rows=rows)
        except (sqlite3.Error, sqlite3.Warning) as error:
            raise _sql_error(error) from None

    def start_transaction(self):
        """START TRANSACTION: a transaction of SQLite's own (BEGIN), refused while one is open."""
        try:
            self._connection.execute("BEGIN")
        except sqlite3.Error as error:
            raise _sql_error(error) from None
        return Result(update_count=0)

    def end_transaction(self, kind):
        """COMMIT or ROLLBACK; without an open transaction there is nothing to end, which is no error."""
        try:
            if self._connection.in_transaction:
                self._connection.execute(kind)
        except sqlite3.Error as error:
            raise _sql_error(error) from None
        return Result(update_count=0)

    def execute(self, text, params):
        """Executes every command of a text (its ODBC escape clauses read as SQLite's SQL) with its share of the
        parameters; returns one Result each."""
        results = []
        offset = 0
        commands = sqltext.split_commands(sqltext.translate_escapes(text))
        if not commands:
            raise SqlError("empty statement", 21)
        for command, count in commands:
            share = params[offset : offset + count]
            offset += count
            kind = sqltext.transaction_end(command)
            if kind:
                results.append(self.end_transaction(kind))
            elif sqltext.transaction_start(command):
                results.append(self.start_transaction())
            else:
                results.append(self._run(command, share))
        return results

    def describe(self, text):
        """The result shapes of a text without executing it: row sets get their columns (a query is run for its
        first row only; other row-producing statements inside a savepoint that is rolled back); everything
        else is an update count."""
        shapes = []
        commands = sqltext.split_commands(sqltext.translate_escapes(text))
        if not commands:
            raise SqlError("empty statement", 21)
        for command, count in commands:
            nulls = [None] * count
            if sqltext.transaction_end(command) or sqltext.transaction_start(command):
                shapes.append(Result(update_count=0))
                continue
            try:
                program = self._connection.execute("EXPLAIN " + command, nulls).fetchall()
                if not any(row[1] == "ResultRow" for row in program):
                    shapes.append(Result(update_count=0))
                    continue
                if sqltext.leading_keyword(command) in ("SELECT", "VALUES"):
                    try:
                        cursor = self._connection.execute(command, nulls)
                        first = cursor.fetchmany(1)
                        description = cursor.description
                        cursor.close()
                    except sqlite3.Error:
                        # NULL in place of a parameter can fail a query (LIMIT ?): describe it from a view.
                        columns = self._view_columns(command)
                        if columns is None:
                            raise
                        shapes.append(
                            self._with_updatability(
                                command,
                                Result(
                                    columns=[Column(n, values.declared_type(d) or values.STRING) for n, d in columns],
                                    rows=[],
                                ),
                            )
                        )
                        continue
                else:
                    self._connection.execute("SAVEPOINT _orvane_describe")
                    try:
                        cursor = self._connection.execute(command, nulls)
                        first = cursor.fetchmany(1)
                        description = cursor.description
                        cursor.close()
                    finally:
                        self._connection.execute("ROLLBACK TO _orvane_describe")
                        self._connection.execute("RELEASE _orvane_describe")
            except (sqlite3.Error, sqlite3.Warning) as error:
                raise _sql_error(error) from None
            shapes.append(
                self._with_updatability(command, Result(columns=self._columns(command, description, first), rows=[]))
            )
        return shapes

    def parameter_types(self, text):
        """The guessed server type of each marker of the text."""
        text = sqltext.translate_escapes(text)
        count = len(sqltext.marker_positions(text))
        guesses = sqltext.guess_parameter_types(text, self.column_type(text))
        return guesses if len(guesses) == count else [values.STRING] * count

    # -- updatable results and BULK-MODIFY --------------------------------------------------------------------

    def _rowid_table(self, schema, name):
        """(schema, name, columns, key name) of a rowid table of main or temp as SQLite resolves the name (temp
        first); columns are (name, writable) in the order of "*" (generated columns are not writable). None
        for a view, a virtual table, a table without rowid or an unknown name."""
        for candidate in [schema] if schema else ["temp", "main"]:
            if candidate.lower() not in ("main", "temp"):
                return None
            found = self._connection.execute(
                "SELECT name, type, sql FROM %s.sqlite_master WHERE name = ? COLLATE NOCASE" % candidate, (name,)
            ).fetchone()
            if found is None:
                continue
            if found[1] != "table" or (found[2] or "").upper().startswith("CREATE VIRTUAL"):
                return None
            table = "%s.%s" % (candidate, quote_name(found[0]))
            columns = [
                (row[1], row[6] == 0)
                for row in self._connection.execute("PRAGMA %s.table_xinfo(%s)" % (candidate, quote_name(found[0])))
                if row[6] != 1
            ]
            names = {column.lower() for column, _ in columns}
            key = next((k for k in _KEY_NAMES if k not in names), None)
            if key is None:
                return None
            try:
                self._connection.execute("SELECT %s FROM %s LIMIT 0" % (key, table)).fetchall()
            except sqlite3.Error:
                return None  # WITHOUT ROWID
            return candidate, found[0], columns, key
        return None

    def _keyed_query(self, command):
        """(the command with the row key as a leading column, KeyedTable) for a query of the rows of one rowid
        table, else None."""
        shape = sqltext.table_query(command)
        if shape is None:
            return None
        found = self._rowid_table(shape.schema, shape.table)
        if found is None:
            return None
        schema, name, columns, key = found
        qualifier = shape.alias or shape.table
        writable = {column.lower(): column for column, can in columns if can}
        sources = []
        for item in shape.items:
            if item[0] == "star":
                if item[1] is not None and item[1].lower() != qualifier.lower():
                    return None
                sources.extend(column if can else None for column, can in columns)
            elif item[0] == "column" and (item[1] is None or item[1].lower() == qualifier.lower()):
                sources.append(writable.get(item[2].lower()))
            else:
                sources.append(None)
        text = "%s %s.%s,%s" % (command[: shape.key_at], quote_name(qualifier), key, command[shape.key_at :])
        return text, KeyedTable(schema, name, key, sources)

    def _keyed_result(self, command, table, description, rows):
        """The result of a keyed query: its leading column becomes the row keys. Updatable when the keys fit
        a bookmark's 32 bits and a column shows a column of the table."""
        keys = [row[0] for row in rows]
        rows = [row[1:] for row in rows]
        columns = self._columns(command, description[1:], rows)
        low, high = KEY_RANGE
        if len(table.sources) == len(columns) and all(isinstance(k, int) and low <= k <= high for k in keys):
            for column, source in zip(columns, table.sources):
                column.updatable = source is not None
            if any(source is not None for source in table.sources):
                return Result(columns=columns, rows=rows, keys=keys, table=table)
        for column in columns:
            column.updatable = False
        return Result(columns=columns, rows=rows)

    def _with_updatability(self, command, shape):
        """A described row set with the columns marked that an execution would make updatable."""
        keyed = self._keyed_query(command) if self.updatable_results else None
        if keyed is not None and len(keyed[1].sources) == len(shape.columns):
            for column, source in zip(shape.columns, keyed[1].sources):
                column.updatable = source is not None
        return shape

    def modify(self, table, operations):
        """Applies the rows of a BULK-MODIFY to a table, all of them or (on the first failure) none:
        operations are ("update", key, [(column, value)...]), ("add", None, [...]) or ("delete", key, []),
        values already in their SQLite form. Returns the keys of the added rows, in order. Raises RowKeyError
        for a key whose row is gone and SqlError when SQLite refuses a change."""
        target = "%s.%s" % (table.schema, quote_name(table.name))
        connection = self._connection
        added, deleted = [], []
        try:
            self._open_implicit_transaction("")
            connection.execute("SAVEPOINT _orvane_bulk")
            try:
                for operation, key, entries in operations:
                    names = ", ".join(quote_name(column) for column, _ in entries)
                    values_ = [value for _, value in entries]
                    if operation == "add":
                        if entries:
                            marks = ", ".join("?" * len(entries))
                            cursor = connection.execute(
                                "INSERT INTO %s (%s) VALUES (%s)" % (target, names, marks), values_
                            )
                        else:
                            cursor = connection.execute("INSERT INTO %s DEFAULT VALUES" % target)
                        low, high = KEY_RANGE
                        if not low <= cursor.lastrowid <= high:
                            raise RowKeyError("the new row key %d does not fit 32 bits." % cursor.lastrowid)
                        added.append(cursor.lastrowid)
                        continue
                    if operation == "delete":
                        sql, arguments = "DELETE FROM %s WHERE %s = ?" % (target, table.key), [key]
                        deleted.append(key)
                    elif entries:
                        assignments = ", ".join("%s = ?" % quote_name(column) for column, _ in entries)
                        sql = "UPDATE %s SET %s WHERE %s = ?" % (target, assignments, table.key)
                        arguments = values_ + [key]
                    else:
                        sql, arguments = "SELECT 1 FROM %s WHERE %s = ?" % (target, table.key), [key]
                    cursor = connection.execute(sql, arguments)
                    found = cursor.fetchone() is not None if cursor.description else cursor.rowcount == 1
                    if not found:
                        raise RowKeyError("%d names no row of %s any more." % (key, table.name))
            except BaseException:
                connection.execute("ROLLBACK TO _orvane_bulk")
                connection.execute("RELEASE _orvane_bulk")
                raise
            connection.execute("RELEASE _orvane_bulk")
        except (sqlite3.Error, sqlite3.Warning) as error:
            raise _sql_error(error) from None
        table.added.difference_update(deleted)
        table.added.update(added)
        return added
