"""The system tables that the client's catalog functions query, as temporary views of each session's connection
over SQLite's own catalog (sqlite_master and the table_xinfo and foreign_key_list pragmas).

Each view is a UNION ALL of the rows that the SQL function _orvane_catalog(view) computes (a JSON array of
rows, read with json_each) and of an empty table of this connection whose columns carry the declared types:
SQLite takes the declared type of a compound view's column from its last arm, so the server announces the
types below for the columns of a catalog query. Names compare without case (as SQLite's identifiers do).
"""

import json
import re
import sqlite3

from . import values

_NAME = "VARCHAR COLLATE NOCASE"

# The views and their columns (name, declared type), in order.
SYSTEM_TABLES = {
    "_user_tables": [("table_name", _NAME), ("temporary", "BOOLEAN")],
    "_user_views": [("view_name", _NAME)],
    "_USER_COLUMNS": [
        ("TABLE_ID", "BIGINT"),
        ("TABLE_NAME", _NAME),
        ("COLUMN_NAME", _NAME),
        ("COLUMN_ID", "INT32"),
        ("DATA_TYPE", "INT32"),
        ("DATA_LENGTH", "INT32"),
        ("NULLABLE", "BOOLEAN"),
    ],
    "_USER_VIEW_COLUMNS": [
        ("VIEW_NAME", _NAME),
        ("COLUMN_NAME", _NAME),
        ("COLUMN_ID", "INT32"),
        ("DATA_TYPE", "INT32"),
        ("DATA_LENGTH", "INT32"),
        ("NULLABLE", "BOOLEAN"),
    ],
    "_USER_CONSTRAINTS": [
        ("CONSTRAINT_ID", "BIGINT"),
        ("CONSTRAINT_TYPE", "VARCHAR"),
        ("TABLE_NAME", _NAME),
        ("RELATED_TABLE_ID", "BIGINT"),
        ("RELATED_TABLE_NAME", _NAME),
        ("CONSTRAINT_NAME", _NAME),
    ],
    "_USER_CONS_COLUMNS": [
        ("CONSTRAINT_ID", "BIGINT"),
        ("TABLE_NAME", _NAME),
        ("COLUMN_NAME", _NAME),
        ("COLUMN_ID", "INT32"),
        ("RELATED_COLUMN_NAME", _NAME),
        ("RELATED_COLUMN_ID", "INT32"),
    ],
}

# The numeric DATA_TYPE of each server type (the client maps these codes to its SQL types).
TYPE_CODES = {
    values.BOOLEAN: 1,
    values.BYTE: 2,
    values.WORD: 3,
    values.LONG: 4,
    values.LONG8: 5,
    values.REAL: 6,
    values.FLOAT: 7,
    values.TIME: 8,
    values.DURATION: 9,
    values.STRING: 10,
    values.BLOB: 11,
    values.IMAGE: 12,
    values.UUID: 13,
    values.TEXT: 14,
}

# DATA_LENGTH of the fixed-size types: the bytes of their stream form (decimals as the 8-byte double the client
# reads them into).
_FIXED_LENGTHS = {
    values.BOOLEAN: 2,
    values.BYTE: 2,
    values.WORD: 2,
    values.LONG: 4,
    values.LONG8: 8,
    values.REAL: 8,
    values.FLOAT: 8,
    values.TIME: 8,
    values.DURATION: 8,
    values.UUID: 16,
}
_LONGEST = 2**31 - 1
_DECLARED_SIZE = re.compile(r"\(\s*(\d+)")
# The name of a primary key in a table's CREATE TABLE text: "CONSTRAINT name PRIMARY KEY", the name bare or quoted.
_PRIMARY_KEY_NAME = re.compile(
    r'\bCONSTRAINT\s+("(?:[^"]|"")+"|\[[^\]]+\]|`[^`]+`|\w+)\s+PRIMARY\s+KEY\b', re.IGNORECASE
)

# Internal objects of this server (the typed tables here, the engine's probe views) carry this prefix.
INTERNAL_PREFIX = "_orvane_"


def _quote(name):
    return '"%s"' % name.replace('"', '""')


def column_type(declaration):
    """(DATA_TYPE, DATA_LENGTH) of a declared column type. A column without a known declared type is a text
    (VK_STRING, the type of a column of NULLs). Texts count two bytes per declared character (65534 without a
    length), blobs their declared length (2^31 - 1 without)."""
    type_name = values.declared_type(declaration) or values.STRING
    if type_name in _FIXED_LENGTHS:
        return TYPE_CODES[type_name], _FIXED_LENGTHS[type_name]
    size = _DECLARED_SIZE.search(declaration or "")
    size = int(size.group(1)) if size else None
    if type_name in (values.STRING, values.TEXT):
        return TYPE_CODES[type_name], min(2 * size, _LONGEST) if size else 65534
    return TYPE_CODES[type_name], min(size, _LONGEST) if size else _LONGEST


class _Catalog:
    """One walk over the schema of a connection: tables and views of main and temp (without SQLite's own and
    this server's), numbered in the order of the walk."""

    def __init__(self, connection):
        self._connection = connection
        self.tables = []  # (id, schema, name)
        self.views = []  # (schema, name)
        for schema in ("main", "temp"):
            listed = connection.execute(
                "SELECT type, name FROM %s.sqlite_master WHERE type IN ('table', 'view') ORDER BY rowid" % schema
            ).fetchall()
            for kind, name in listed:
                if name.lower().startswith("sqlite_") or name.lower().startswith(INTERNAL_PREFIX):
                    continue
                if schema == "temp" and name in SYSTEM_TABLES:
                    continue
                if kind == "table":
                    self.tables.append((len(self.tables) + 1, schema, name))
                else:
                    self.views.append((schema, name))

    def columns(self, schema, name):
        """(cid, name, declared type, notnull, pk) of each column; none for a view SQLite cannot read."""
        try:
            rows = self._connection.execute("PRAGMA %s.table_xinfo(%s)" % (schema, _quote(name))).fetchall()
        except sqlite3.Error:
            return []
        return [(row[0], row[1], row[2], row[3], row[5]) for row in rows if row[6] != 1]

    def foreign_keys(self, schema, name):
        """{id: [(seq, parent, from, to), ...]} of a table."""
        keys = {}
        for row in self._connection.execute("PRAGMA %s.foreign_key_list(%s)" % (schema, _quote(name))):
            keys.setdefault(row[0], []).append((row[1], row[2], row[3], row[4]))
        return {number: sorted(columns) for number, columns in sorted(keys.items())}

    def primary_key_name(self, schema, name):
        """The name the table's CREATE TABLE text gives its primary key, else "PK_" and the table's name."""
        row = self._connection.execute(
            "SELECT sql FROM %s.sqlite_master WHERE type = 'table' AND name = ?" % schema, (name,)
        ).fetchone()
        found = _PRIMARY_KEY_NAME.search(row[0] or "") if row else None
        if not found:
            return "PK_" + name
        token = found.group(1)
        if token[0] in '"[`':
            token = token[1:-1].replace('""', '"') if token[0] == '"' else token[1:-1]
        return token

    def find_table(self, name, schema):
        """The table of that name (without case), preferring the schema given."""
        matches = [entry for entry in self.tables if entry[2].lower() == name.lower()]
        matches.sort(key=lambda entry: entry[1] != schema)
        return matches[0] if matches else None


def _column_rows(column_list):
    """(position from 1, name, DATA_TYPE, DATA_LENGTH, NULLABLE) of each column."""
    primary = [column for column in column_list if column[4] > 0]
    rows = []
    for position, (_, name, declaration, notnull, pk) in enumerate(column_list, start=1):
        rowid_alias = pk == 1 and len(primary) == 1 and (declaration or "").strip().upper() == "INTEGER"
        code, length = column_type(declaration)
        rows.append((position, name, code, length, 0 if notnull or rowid_alias else 1))
    return rows


def _user_tables(catalog):
    return [[name, 1 if schema == "temp" else 0] for _, schema, name in catalog.tables]


def _user_views(catalog):
    return [[name] for _, name in catalog.views]


def _user_columns(catalog):
    rows = []
    for table_id, schema, name in catalog.tables:
        for column in _column_rows(catalog.columns(schema, name)):
            rows.append([table_id, name, column[1], column[0], column[2], column[3], column[4]])
    return rows


def _user_view_columns(catalog):
    rows = []
    for schema, name in catalog.views:
        for column in _column_rows(catalog.columns(schema, name)):
            rows.append([name, column[1], column[0], column[2], column[3], column[4]])
    return rows


def _positions(column_list):
    """{name without case: place from 1} of a table's columns."""
    return {column[1].lower(): place for place, column in enumerate(column_list, start=1)}


def _primary_key(column_list):
    """The names of the primary-key columns, in key order."""
    return [column[1] for column in sorted(column_list, key=lambda column: column[4]) if column[4] > 0]


def _constraints(catalog):
    """(constraint row, its column rows) of every primary key (a constraint of a table on itself) and every
    foreign key (of the referencing table on the referenced one). COLUMN_ID is a column's place in its key,
    RELATED_COLUMN_ID the related column's place in its table (its COLUMN_ID in _USER_COLUMNS). A primary key is
    named as its table's text names it ("PK_" and the table's name without a name); a foreign key "FK_", its table's
    name and its number in the table."""
    found = []
    for table_id, schema, name in catalog.tables:
        column_list = catalog.columns(schema, name)
        positions = _positions(column_list)
        primary = _primary_key(column_list)
        if primary:
            columns = [[name, column, seq, column, positions[column.lower()]] for seq, column in enumerate(primary, 1)]
            found.append(([len(found) + 1, "P", name, table_id, name, catalog.primary_key_name(schema, name)], columns))
        for number, key in enumerate(catalog.foreign_keys(schema, name).values(), start=1):
            parent = catalog.find_table(key[0][1], schema)
            parent_columns = catalog.columns(parent[1], parent[2]) if parent else []
            parent_positions, parent_primary = _positions(parent_columns), _primary_key(parent_columns)
            constraint = [
                len(found) + 1,
                "R",
                name,
                parent[0] if parent else None,
                parent[2] if parent else key[0][1],
                "FK_%s_%d" % (name, number),
            ]
            columns = []
            for seq, _, child, related in key:
                if related is None and seq < len(parent_primary):
                    related = parent_primary[seq]  # REFERENCES parent: its primary key
                position = parent_positions.get(related.lower()) if related is not None else None
                columns.append([name, child, seq + 1, related, position])
            found.append((constraint, columns))
    return found


def _user_constraints(catalog):
    return [constraint for constraint, _ in _constraints(catalog)]


def _user_cons_columns(catalog):
    return [[constraint[0]] + column for constraint, columns in _constraints(catalog) for column in columns]


_ROWS = {
    "_user_tables": _user_tables,
    "_user_views": _user_views,
    "_USER_COLUMNS": _user_columns,
    "_USER_VIEW_COLUMNS": _user_view_columns,
    "_USER_CONSTRAINTS": _user_constraints,
    "_USER_CONS_COLUMNS": _user_cons_columns,
}


def install(connection):
    """Creates the system views on a new connection (temporary objects: every session has its own)."""

    def rows(view):
        return json.dumps(_ROWS[view](_Catalog(connection)))

    connection.create_function("_orvane_catalog", 1, rows, deterministic=True)
    for view, columns in SYSTEM_TABLES.items():
        typed = _quote(INTERNAL_PREFIX + "types" + view.lower())
        names = ", ".join(_quote(column) for column, _ in columns)
        connection.execute(
            "CREATE TEMP TABLE %s (%s)" % (typed, ", ".join("%s %s" % (_quote(c), t) for c, t in columns))
        )
        computed = ", ".join(
            "(j.value ->> %d)%s AS %s" % (i, " COLLATE NOCASE" if t == _NAME else "", _quote(c))
            for i, (c, t) in enumerate(columns)
        )
        connection.execute(
            "CREATE TEMP VIEW %s AS SELECT %s FROM json_each(_orvane_catalog('%s')) AS j"
            " UNION ALL SELECT %s FROM temp.%s" % (_quote(view), computed, view, names, typed)
        )
