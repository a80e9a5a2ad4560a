"""One client session: the request loop and the commands of the protocol."""

import base64
import binascii
import decimal
import ssl
import struct
import threading
import traceback

from . import bulk, engine, sqltext, values, wire

PROTOCOL_VERSION = "0.1a"

# Error codes of this server (README.md lists them). The probe's 3001 is fixed by the protocol.
UNKNOWN_COMMAND = 3001
MALFORMED_REQUEST = 3002
UNSUPPORTED_VERSION = 3003
LOGIN_FAILED = 3004
NOT_LOGGED_IN = 3005
MISSING_HEADER = 3006
BAD_HEADER_VALUE = 3007
ALREADY_LOGGED_IN = 3008
BAD_PARAMETERS = 3010
UNKNOWN_STATEMENT = 3020
BAD_COMMAND_INDEX = 3021
BAD_ROW_RANGE = 3022
TOO_MANY_STATEMENTS = 3023
BAD_BULK_DATA = 3030
NOT_UPDATABLE = 3031
BAD_ROW_KEY = 3032
SQL_ERROR_BASE = 3100  # plus SQLite's primary result code (3119: a constraint failed)
# Refusals of SQLITE_ERROR that clients tell apart.
SYNTAX_ERROR = 3300
UNKNOWN_TABLE = 3301
UNKNOWN_COLUMN = 3302
_SQL_ERROR_KINDS = {"syntax": SYNTAX_ERROR, "table": UNKNOWN_TABLE, "column": UNKNOWN_COLUMN}
INTERNAL_ERROR = 3999

# How a page ended (Session.page).
COMPLETE, ENDED, TRUNCATED = "complete", "ended", "truncated"


class Fault(Exception):
    """A request that the server refuses with an error reply."""

    def __init__(self, code, description):
        super().__init__(description)
        self.code = code
        self.description = description


def _decode_base64_text(value, name):
    try:
        return base64.b64decode(value, validate=True).decode("utf-8")
    except (binascii.Error, ValueError):
        raise Fault(BAD_HEADER_VALUE, "Invalid header value: %s is not Base64 of UTF-8 text." % name) from None


def _number(request, name, low=0):
    value = request.header(name)
    if value is None:
        raise Fault(MISSING_HEADER, "Missing header: %s." % name)
    try:
        number = int(value)
    except ValueError:
        raise Fault(BAD_HEADER_VALUE, "Invalid header value: %s is not a number." % name) from None
    if number < low:
        raise Fault(BAD_HEADER_VALUE, "Invalid header value: %s below %d." % (name, low))
    return number


def _quote_alias(alias):
    """A column name as one token of a header list: bracketed, or quoted when it holds a right bracket."""
    for opening, closing in (("[", "]"), ('"', '"'), ("'", "'")):
        if closing not in alias:
            return opening + alias + closing
    return "[" + alias.replace("]", "") + "]"


def _update_count(count):
    return struct.pack("<q", count)


class Cursor:
    """The results of one execution that a client may still fetch from (a server statement)."""

    def __init__(self, results):
        self.results = results


class Session(threading.Thread):
    """Serves one accepted connection until the client quits, closes or stays idle beyond the time-out."""

    def __init__(self, server, sock, number):
        super().__init__(name="session-%d" % number, daemon=True)
        self.server = server
        self.number = number
        self._sock = sock
        self.connection = None
        self.engine = None
        self.logged_in = False
        self.user = None
        self.base64_text = False
        self.cursors = {}
        self.closed = False
        self._quit = False

    @property
    def config(self):
        return self.server.config

    # -- the loop --------------------------------------------------------------------------------------------

    def run(self):
        try:
            sock = self._sock
            if self.server.tls_context is not None:
                sock.settimeout(self.config.read_timeout)
                try:
                    sock = self.server.tls_context.wrap_socket(sock, server_side=True)
                except (OSError, ssl.SSLError) as error:
                    self.server.debug("session %d: TLS handshake failed: %s" % (self.number, error))
                    self._sock.close()
                    return
                sock.settimeout(None)
            self.connection = wire.Connection(sock, self.server.stop_event)
            while not self._quit and not self.connection.closed:
                if not self._serve_one():
                    break
        except Exception:  # a fault of the server itself: keep it visible, end this session only
            self.server.log("session %d: internal error\n%s" % (self.number, traceback.format_exc()))
        finally:
            self._end()

    def _end(self):
        self.cursors.clear()
        if self.engine is not None:
            self.engine.close()
            self.engine = None
        if self.connection is not None:
            self.connection.close()
        else:
            self._sock.close()
        self.server.session_ended(self)

    def _serve_one(self):
        """Reads and answers one request; False when the session ends."""
        config = self.config
        try:
            raw = self.connection.read_header(config.idle_timeout, config.read_timeout, config.max_header_bytes)
        except wire.HeaderTooLarge:
            self.server.record_partial(self.number, self.connection.partial(), "header too large")
            self._send(
                wire.error_reply("", MALFORMED_REQUEST, "Malformed request: header too large."), {}, final=True
            )
            return False
        except (wire.ReadTimeout, wire.PeerClosed) as error:
            partial = self.connection.partial()
            if partial:
                self.server.record_partial(self.number, partial, type(error).__name__)
            return False
        if raw is None:
            return False
        request = wire.parse_request(raw)
        try:
            self._handle(request)
        except wire.PeerClosed:
            return False
        return True

    def _handle(self, request):
        command = request.command.upper()
        fault = Fault(*request.fault) if request.fault else None
        statement = None
        handler = _COMMANDS.get(command)
        if fault is None and handler is not None:
            try:
                statement = handler.read(self, request)
            except Fault as error:
                fault = error
            except wire.ReadTimeout:
                fault = Fault(BAD_PARAMETERS, "Parameter data missing: nothing arrived within the time-out.")
            except wire.PeerClosed:
                self.server.record(self.number, request, statement)
                raise
        self.server.record(self.number, request, statement)
        action = self.server.take_action(command, self.number, statement)

        if action.get("silence"):
            return  # read and recorded, neither executed nor answered
        reply_id = request.id_token
        wrong_id = action.get("wrong_id")
        if wrong_id:
            reply_id = wrong_id if isinstance(wrong_id, str) else _neighbour_id(request.id_token)
        truncated = False
        try:
            if "error" in action:
                error = action["error"]
                reply = wire.error_reply(reply_id, error["code"], error.get("description", "Scripted error."))
            elif fault is not None:
                reply = wire.error_reply(reply_id, fault.code, fault.description)
            elif handler is None:
                reply = wire.error_reply(reply_id, UNKNOWN_COMMAND, "Unknown command.")
            else:
                reply, truncated = handler.answer(self, request, statement, reply_id, action)
        except Fault as error:
            reply = wire.error_reply(reply_id, error.code, error.description)
        except engine.SqlError as error:
            reply = wire.error_reply(reply_id, sql_error_code(error), str(error))
        except Exception:
            self.server.log("session %d: internal error\n%s" % (self.number, traceback.format_exc()))
            reply = wire.error_reply(reply_id, INTERNAL_ERROR, "Internal server error.")
        if "headers" in action:
            reply = _with_headers(reply, action["headers"])
        self._send(reply, action, final=self._quit)
        if truncated and not self.connection.closed:
            self.connection.hold(action.get("hold_ms", 0) / 1000.0)
            self.connection.close()

    def _send(self, reply, action, final=False):
        try:
            self.connection.send(
                reply,
                delay=action.get("delay_ms", 0) / 1000.0,
                chunk=action.get("chunk"),
                chunk_pause=action.get("chunk_pause_ms", 0) / 1000.0,
                close_after=action.get("close_after"),
            )
        except wire.PeerClosed:
            self.connection.close()
        if final:
            self.connection.close()

    # -- reading request bodies ------------------------------------------------------------------------------

    def read_parameters(self, request, text):
        """The parameter values that follow a statement request: one status byte per marker of the text ("1"
        and a value of the next type named by PARAMETER-TYPES, "0" NULL, 0x00 not sent, bound as NULL). The
        first status byte must arrive within the parameter wait; when none does, the request is refused, or
        (missing_parameters "null", for a client that sends nothing when no parameter is bound) every
        parameter is NULL."""
        markers = len(sqltext.marker_positions(text))
        names_line = request.header("PARAMETER-TYPES")
        names = names_line.split() if names_line else []
        if markers == 0:
            if names:
                raise Fault(BAD_PARAMETERS, "Bad parameters: PARAMETER-TYPES for a text without markers.")
            return []
        if not self.connection.data_within(self.config.param_wait):
            if names_line is None and self.config.missing_parameters == "null":
                return [None] * markers
            raise Fault(BAD_PARAMETERS, "Parameter data missing: no status byte for %d markers." % markers)
        parameters = []
        pending = list(names)
        limit = self.config.max_value_bytes
        read = self.body_reader(request)
        for number in range(1, markers + 1):
            status = read(1)[0]
            if status == 0x31:
                if not pending:
                    raise Fault(BAD_PARAMETERS, "Bad parameters: value %d has no PARAMETER-TYPES name." % number)
                name = pending.pop(0).upper()
                if name not in values.KNOWN_TYPES:
                    raise Fault(BAD_PARAMETERS, "Bad parameters: no value class for type %s." % name)
                try:
                    parameters.append(values.decode_value(name, read, limit))
                except values.WireError as error:
                    raise Fault(BAD_PARAMETERS, "Bad parameters: value %d: %s." % (number, error)) from None
            elif status in (0x30, 0x00):
                parameters.append(None)
            else:
                raise Fault(BAD_PARAMETERS, "Bad parameters: status byte 0x%02X of value %d." % (status, number))
        if pending:
            raise Fault(BAD_PARAMETERS, "Bad parameters: PARAMETER-TYPES names more values than were sent.")
        # A decimal or a text is bound as its column's type takes it (values.parameter_to_sqlite): the columns are
        # looked up only for a statement with one among its values.
        columns = [None] * markers
        if self.engine is not None and any(isinstance(value, (decimal.Decimal, str)) for value in parameters):
            guessed = self.engine.parameter_types(text)
            columns = guessed if len(guessed) == markers else columns
        return [
            None if value is None else values.parameter_to_sqlite(value, column)
            for value, column in zip(parameters, columns)
        ]

    def body_reader(self, request):
        """A function reading exactly n bytes of the request's body (each piece within the read time-out, at most
        the value limit); the bytes are also recorded."""
        limit = self.config.max_value_bytes

        def read(count):
            if count > limit:
                raise values.WireError("value of %d bytes above the limit" % count)
            return self.connection.read_exact(count, self.config.read_timeout, request.body)

        return read

    def read_statement(self, request):
        encoded = request.header("STATEMENT-BASE64")
        if encoded is None:
            raise Fault(MISSING_HEADER, "Missing header: STATEMENT-BASE64.")
        text = _decode_base64_text(encoded, "STATEMENT-BASE64")
        request.parameters = self.read_parameters(request, text)
        return text

    # -- replies ---------------------------------------------------------------------------------------------

    def require_login(self):
        if not self.logged_in:
            raise Fault(NOT_LOGGED_IN, "Not logged in.")

    def row_set(self, statement_id, index):
        """The row set at a command index of an open statement; refused with 3020 or 3021 when there is none."""
        cursor = self.cursors.get(statement_id)
        if cursor is None:
            raise Fault(UNKNOWN_STATEMENT, "Unknown statement ID %d." % statement_id)
        if not 0 <= index < len(cursor.results) or not cursor.results[index].is_row_set:
            raise Fault(BAD_COMMAND_INDEX, "No row set at command index %d." % index)
        return cursor.results[index]

    def result_lines(self, results):
        kinds, counts, types, aliases, updatable = [], [], [], [], []
        for result in results:
            if result.is_row_set:
                kinds.append("Row-Set")
                counts.append(str(len(result.columns)))
                for column in result.columns:
                    types.append(column.type_name)
                    aliases.append(_quote_alias(column.alias))
                    updatable.append("Y" if column.updatable else "N")
            else:
                kinds.append("Update-Count")
                counts.append("1")
                types.append(values.LONG8)
                aliases.append("[Update-Count]")
                updatable.append("N")
        alias_text = " ".join(aliases)
        if self.base64_text:
            alias_line = "Column-Aliases-Base64: " + base64.b64encode(alias_text.encode("utf-8")).decode("ascii")
        else:
            alias_line = "Column-Aliases: " + alias_text.replace("\r", " ").replace("\n", " ")
        return [
            "Result-Type: " + " ".join(kinds),
            "Column-Count: " + " ".join(counts),
            "Column-Types: " + " ".join(types),
            alias_line,
            "Column-Updateability: " + " ".join(updatable),
        ]

    def page(self, result, first, last, action):
        """The row stream of rows first..last of a row set, as the action scripts it: (bytes, outcome), the
        outcome COMPLETE, ENDED (a stop or a bad status byte ended the page where it stands) or TRUNCATED
        (truncate_rows sent only that many rows; the connection is to be closed)."""
        cells = {(row, column): code for row, column, code in action.get("error_cells", [])}
        forms = {(row, column): bytes.fromhex(form) for row, column, form in action.get("form_cells", [])}
        stop = action.get("stop")
        bad = action.get("bad_status")
        keep = action.get("truncate_rows")
        chunks = []
        first_column = 0 if result.updatable else 1
        for index in range(first, last + 1):
            if keep is not None and index - first >= keep:
                return b"".join(chunks), TRUNCATED
            row = result.rows[index]
            for column in range(first_column, len(result.columns) + 1):
                if stop is not None and (stop[0], stop[1]) == (index, column):
                    chunks.append(b"\xff" + struct.pack("<i", stop[2]))
                    return b"".join(chunks), ENDED
                if bad is not None and (bad[0], bad[1]) == (index, column):
                    chunks.append(bytes([bad[2]]))
                    return b"".join(chunks), ENDED
                if (index, column) in cells:
                    chunks.append(b"2" + struct.pack("<i", cells[(index, column)]))
                elif (index, column) in forms:
                    chunks.append(b"1" + forms[(index, column)])
                elif column == 0:
                    chunks.append(b"1" + struct.pack("<i", result.keys[index]))
                else:
                    chunks.append(values.encode_cell(result.columns[column - 1].type_name, row[column - 1]))
        return b"".join(chunks), COMPLETE


def sql_error_code(error):
    """The error code of a statement SQLite refused."""
    return _SQL_ERROR_KINDS.get(error.kind, SQL_ERROR_BASE + error.code)


def _with_headers(reply, headers):
    """An OK reply with header lines replaced (a value), added after the others (a name it lacks) or removed
    (None); the bytes after its header stay as they were. Any other reply is left as it is."""
    header, separator, body = reply.partition(b"\r\n\r\n")
    lines = header.decode("utf-8").split("\r\n")
    if not separator or not lines[0].endswith(" OK"):
        return reply
    kept, done = [lines[0]], set()
    for line in lines[1:]:
        name = line.partition(":")[0].strip()
        if name in headers:
            done.add(name)
            if headers[name] is None:
                continue
            line = "%s: %s" % (name, headers[name])
        kept.append(line)
    kept += ["%s: %s" % (name, value) for name, value in headers.items() if name not in done and value is not None]
    return "\r\n".join(kept).encode("utf-8") + separator + body


def _neighbour_id(id_token):
    """Another request ID of the same connection: the request number minus one (plus one for number 0)."""
    connection, dot, counter = id_token.rpartition(".")
    if not dot or not counter.isdigit():
        return id_token + "0"
    number = int(counter)
    return "%s.%d" % (connection, number - 1 if number > 0 else 1)


# ---------------------------------------------------------------------------------------------------------------
# Commands: each reads its request body (returning the statement text, if any) and answers.


class _Command:
    def read(self, session, request):
        return None

    def answer(self, session, request, statement, reply_id, action):
        raise NotImplementedError


class _Login(_Command):
    def read(self, session, request):
        for name in ("USER-NAME-BASE64", "USER-PASSWORD-BASE64"):
            if request.header(name) is None:
                raise Fault(MISSING_HEADER, "Missing header: %s." % name)
        request.user = _decode_base64_text(request.header("USER-NAME-BASE64"), "USER-NAME-BASE64")
        request.password = _decode_base64_text(request.header("USER-PASSWORD-BASE64"), "USER-PASSWORD-BASE64")
        return None

    def answer(self, session, request, statement, reply_id, action):
        if session.logged_in:
            raise Fault(ALREADY_LOGGED_IN, "Already logged in.")
        if request.header("PROTOCOL-VERSION") != PROTOCOL_VERSION:
            raise Fault(UNSUPPORTED_VERSION, "Unsupported protocol version.")
        if not session.server.check_credentials(request.user, request.password):
            raise Fault(LOGIN_FAILED, "Login failed.")
        session.engine = engine.SessionEngine(
            session.server.database, session.server.implicit_transactions(), session.config.max_result_rows
        )
        session.engine.updatable_results = session.config.updatable_results
        session.logged_in = True
        session.user = request.user
        session.base64_text = (request.header("REPLY-WITH-BASE64-TEXT") or "").upper() == "Y"
        return wire.ok_reply(reply_id), False


class _Logout(_Command):
    def answer(self, session, request, statement, reply_id, action):
        session.cursors.clear()
        if session.engine is not None:
            session.engine.close()
            session.engine = None
        session.logged_in = False
        return wire.ok_reply(reply_id), False


class _Quit(_Logout):
    def answer(self, session, request, statement, reply_id, action):
        reply = super().answer(session, request, statement, reply_id, action)
        session._quit = True
        return reply


class _Prepare(_Command):
    def read(self, session, request):
        return session.read_statement(request)

    def answer(self, session, request, statement, reply_id, action):
        session.require_login()
        shapes = session.engine.describe(statement)
        lines = session.result_lines(shapes)
        if (request.header("DESCRIBE-PARAMETERS") or "").upper() == "Y":
            types = session.engine.parameter_types(statement)
            if types:
                lines.append("Parameter-Types: " + " ".join(types))
        return wire.ok_reply(reply_id, lines), False


def _require_release(request):
    mode = request.header("OUTPUT-MODE")
    if mode is None:
        raise Fault(MISSING_HEADER, "Missing header: OUTPUT-MODE.")
    if mode.upper() != "RELEASE":
        raise Fault(BAD_HEADER_VALUE, "Invalid header value: OUTPUT-MODE %s." % mode)


class _Execute(_Command):
    def read(self, session, request):
        return session.read_statement(request)

    def answer(self, session, request, statement, reply_id, action):
        session.require_login()
        _require_release(request)
        page_size = session.config.default_page_size
        if request.header("FIRST-PAGE-SIZE"):
            page_size = _number(request, "FIRST-PAGE-SIZE")
        if len(session.cursors) >= session.config.max_statements:
            raise Fault(TOO_MANY_STATEMENTS, "Too many open statements.")
        results = session.engine.execute(statement, request.parameters)
        statement_id = 0
        if any(result.is_row_set for result in results):
            statement_id = session.server.next_statement_id()
            session.cursors[statement_id] = Cursor(results)
        first = results[0]
        sent = min(page_size, first.row_count)
        lines = session.result_lines(results)
        lines.append("Row-Count: " + " ".join(str(result.row_count) for result in results))
        lines.append("Row-Count-Sent: %d" % sent)
        lines.append("Statement-ID: %d" % statement_id)
        body, outcome = b"", COMPLETE
        if first.is_row_set:
            if sent > 0:
                body, outcome = session.page(first, 0, sent - 1, action)
        else:
            body = _update_count(action.get("update_count", first.update_count))
        if outcome == COMPLETE:
            # Later update counts follow the first result's bytes, in order.
            body += b"".join(_update_count(r.update_count) for r in results[1:] if not r.is_row_set)
        return wire.ok_reply(reply_id, lines) + body, outcome == TRUNCATED


class _Fetch(_Command):
    def answer(self, session, request, statement, reply_id, action):
        session.require_login()
        statement_id = _number(request, "STATEMENT-ID")
        index = _number(request, "COMMAND-INDEX", low=-(2**31))
        first = _number(request, "FIRST-ROW-INDEX", low=-(2**31))
        last = _number(request, "LAST-ROW-INDEX", low=-(2**31))
        _require_release(request)
        result = session.row_set(statement_id, index)
        if not 0 <= first <= last < result.row_count:
            raise Fault(
                BAD_ROW_RANGE, "Rows %d to %d are outside the %d rows of the result." % (first, last, result.row_count)
            )
        body, outcome = session.page(result, first, last, action)
        return wire.ok_reply(reply_id, ["Row-Count-Sent: %d" % (last - first + 1)]) + body, outcome == TRUNCATED


class _Close(_Command):
    def answer(self, session, request, statement, reply_id, action):
        session.require_login()
        statement_id = _number(request, "STATEMENT-ID")
        if session.cursors.pop(statement_id, None) is None:
            raise Fault(UNKNOWN_STATEMENT, "Unknown statement ID %d." % statement_id)
        return wire.ok_reply(reply_id), False


class _BulkModify(_Command):
    """Changes rows of an updatable row set: its payload is read with the types of the row set's columns, so
    the statement must be known before a byte of it is read."""

    @staticmethod
    def _row_set(session, request):
        index = _number(request, "COMMAND-INDEX", low=-(2**31))
        return session.row_set(_number(request, "STATEMENT-ID"), index), index

    def read(self, session, request):
        session.require_login()
        count = _number(request, "ROW-COUNT")
        if count > session.config.max_result_rows:
            raise Fault(BAD_HEADER_VALUE, "Invalid header value: ROW-COUNT above %d." % session.config.max_result_rows)
        result, _ = self._row_set(session, request)
        if count and not session.connection.data_within(session.config.param_wait):
            raise Fault(BAD_BULK_DATA, "Bad bulk data: nothing arrived of ROW-COUNT %d." % count)
        types = [column.type_name for column in result.columns]
        try:
            request.parameters = bulk.read_rows(
                session.body_reader(request), count, types, session.config.max_value_bytes
            )
        except bulk.PayloadError as error:
            raise Fault(BAD_BULK_DATA, "Bad bulk data: %s." % error) from None
        except wire.ReadTimeout:
            raise Fault(BAD_BULK_DATA, "Bad bulk data: the rows stopped after %d bytes." % len(request.body)) from None
        return None

    def answer(self, session, request, statement, reply_id, action):
        result, index = self._row_set(session, request)
        table = result.table
        if table is None or not result.updatable:
            raise Fault(
                NOT_UPDATABLE, "Not updatable: the row set at command index %d is not the rows of one table." % index
            )
        known = set(result.keys) | table.added
        operations = []
        for number, row in enumerate(request.parameters, start=1):
            if row.operation != "add" and row.key not in known:
                raise Fault(BAD_ROW_KEY, "Bad row key: row %d: %d is no row of the row set." % (number, row.key))
            entries = []
            for column, value in row.entries:
                source = table.sources[column]
                if source is None:
                    raise Fault(
                        NOT_UPDATABLE,
                        "Not updatable: row %d: column %d (%s) shows no column of %s."
                        % (number, column + 1, result.columns[column].alias, table.name),
                    )
                entries.append((source, None if value is None else values.parameter_to_sqlite(value)))
            operations.append((row.operation, row.key, entries))
        try:
            keys = session.engine.modify(table, operations)
        except engine.RowKeyError as error:
            raise Fault(BAD_ROW_KEY, "Bad row key: %s" % error) from None
        # The keys of added rows follow the header, in order (the client stores them as bookmarks).
        return wire.ok_reply(reply_id) + b"".join(struct.pack("<i", key) for key in keys), False


_COMMANDS = {
    "LOGIN": _Login(),
    "LOGOUT": _Logout(),
    "QUIT": _Quit(),
    "PREPARE-STATEMENT": _Prepare(),
    "EXECUTE-STATEMENT": _Execute(),
    "FETCH-RESULT": _Fetch(),
    "CLOSE-STATEMENT": _Close(),
    "BULK-MODIFY": _BulkModify(),
}
