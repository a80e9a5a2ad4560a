"""The control channel: one JSON object per line in, one JSON object per line out (README.md, "Control")."""

import hmac
import json
import math

from . import engine, scripts

MAX_LINE = 16 << 20
IDLE_TIMEOUT = 300.0


class ControlError(Exception):
    pass


def _from_json(value):
    if isinstance(value, dict):
        if set(value) == {"$hex"} and isinstance(value["$hex"], str):
            try:
                return bytes.fromhex(value["$hex"])
            except ValueError:
                raise ControlError("$hex is not hexadecimal") from None
        raise ControlError("a parameter object must be {\"$hex\": ...}")
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, list):
        raise ControlError("a parameter is a scalar")
    return value


def _to_json(value):
    if isinstance(value, bytes):
        return {"$hex": value.hex().upper()}
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    return value


def _record_json(entry):
    return {
        "index": entry["index"],
        "session": entry["session"],
        "id": entry["id"],
        "command": entry["command"],
        "statement": entry["statement"],
        "header": entry["header"].decode("utf-8", "replace"),
        "header_hex": entry["header"].hex().upper(),
        "body_hex": entry["body"].hex().upper(),
        "incomplete": entry["incomplete"],
    }


def _timeout(request):
    value = request.get("timeout_ms", 10_000)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
        raise ControlError("timeout_ms is a number of milliseconds")
    return min(value, 600_000) / 1000.0


def handle(server, request):
    """The reply object of one control request (the token is already checked)."""
    op = request.get("op")
    if op == "ping":
        return {"ok": True}
    if op == "sql":
        sql = request.get("sql")
        params = request.get("params")
        if not isinstance(sql, str):
            raise ControlError("sql is a text")
        if params is not None:
            if not isinstance(params, list):
                raise ControlError("params is a list")
            params = [_from_json(p) for p in params]
        try:
            columns, rows, changes = server.database.control_sql(sql, params)
        except engine.SqlError as error:
            return {"ok": False, "error": str(error), "sqlite_code": error.code}
        return {
            "ok": True,
            "columns": columns,
            "rows": [[_to_json(v) for v in row] for row in rows],
            "changes": changes,
        }
    if op == "requests":
        since = request.get("since", 0)
        number = request.get("session")
        entries, following = server.records(since, number)
        return {"ok": True, "requests": [_record_json(e) for e in entries], "next": following}
    if op == "clear_requests":
        server.clear_records()
        return {"ok": True}
    if op == "script":
        try:
            script = scripts.Script.from_json(request.get("match"), request.get("action"), request.get("times", 1))
        except scripts.ScriptError as error:
            raise ControlError(str(error)) from None
        with server._state:
            number = server.scripts.add(script)
        return {"ok": True, "script": number}
    if op == "scripts":
        with server._state:
            return {"ok": True, "scripts": server.scripts.pending()}
    if op == "clear_scripts":
        with server._state:
            server.scripts.clear()
        return {"ok": True}
    if op == "set":
        credentials = ()
        if "credentials" in request:
            given = request["credentials"]
            well_formed = isinstance(given, dict) and all(isinstance(given.get(k), str) for k in ("user", "password"))
            if given is not None and not well_formed:
                raise ControlError("credentials is null or {\"user\": ..., \"password\": ...}")
            credentials = None if given is None else (given["user"], given["password"])
        try:
            server.configure(
                transactions=request.get("transactions"),
                credentials=credentials,
                param_wait=request.get("param_wait"),
                missing_parameters=request.get("missing_parameters"),
                default_page_size=request.get("default_page_size"),
                updatable_results=request.get("updatable_results"),
            )
        except (TypeError, ValueError) as error:
            raise ControlError(str(error)) from None
        return {"ok": True}
    if op == "sessions":
        return {"ok": True, "sessions": server.sessions()}
    if op == "wait_requests":
        count = request.get("count")
        if isinstance(count, bool) or not isinstance(count, int):
            raise ControlError("count is the number of requests to wait for")
        reached = server.wait(lambda: server.request_count() >= count, _timeout(request))
        return {"ok": reached} if reached else {"ok": False, "error": "timeout"}
    if op == "wait_session_closed":
        number = request.get("session")
        if isinstance(number, bool) or not isinstance(number, int):
            raise ControlError("session is a session number")
        reached = server.wait(lambda: server.session_closed(number), _timeout(request))
        return {"ok": reached} if reached else {"ok": False, "error": "timeout"}
    if op == "shutdown":
        server.stop_event.set()
        return {"ok": True}
    raise ControlError("unknown op %r" % (op,))


def serve(server, sock):
    """Answers control requests on one connection until the client closes it or stays idle too long."""
    sock.settimeout(IDLE_TIMEOUT)
    buffer = bytearray()
    try:
        while not server.stop_event.is_set():
            end = buffer.find(b"\n")
            if end < 0:
                if len(buffer) > MAX_LINE:
                    _reply(sock, {"ok": False, "error": "request line too long"})
                    return
                data = sock.recv(65536)
                if not data:
                    return
                buffer += data
                continue
            line = bytes(buffer[:end])
            del buffer[: end + 1]
            if not line.strip():
                continue
            try:
                request = json.loads(line)
                if not isinstance(request, dict):
                    raise ControlError("a request is a JSON object")
            except (ValueError, ControlError) as error:
                _reply(sock, {"ok": False, "error": "bad request: %s" % error})
                continue
            token = request.get("token")
            if not isinstance(token, str) or not hmac.compare_digest(token.encode(), server.token.encode()):
                _reply(sock, {"ok": False, "error": "bad token"})
                return
            try:
                reply = handle(server, request)
            except ControlError as error:
                reply = {"ok": False, "error": str(error)}
            _reply(sock, reply)
    except OSError:
        pass
    finally:
        sock.close()


def _reply(sock, reply):
    sock.sendall(json.dumps(reply, separators=(",", ":")).encode("utf-8") + b"\n")
