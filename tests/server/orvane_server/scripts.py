"""Scripted misbehaviour: rules that tests install through the control channel, matched against requests."""

import dataclasses
import itertools

# Action fields and their meaning (see README.md, "Misbehaviour scripts").
REPLY_FIELDS = (
    "error",
    "wrong_id",
    "silence",
    "delay_ms",
    "chunk",
    "chunk_pause_ms",
    "close_after",
    "headers",
    "update_count",
)
PAGE_FIELDS = ("error_cells", "form_cells", "stop", "bad_status", "truncate_rows", "hold_ms")
ACTION_FIELDS = REPLY_FIELDS + PAGE_FIELDS

_numbers = itertools.count(1)


class ScriptError(ValueError):
    """A script that cannot be installed."""


def _integer(action, name, low=0):
    value = action.get(name)
    if value is None:
        return
    if isinstance(value, bool) or not isinstance(value, int) or value < low:
        raise ScriptError("%s must be an integer of at least %d" % (name, low))


def _cell(value, name, size):
    if (
        not isinstance(value, list)
        or len(value) != size
        or not all(isinstance(v, int) and not isinstance(v, bool) for v in value)
    ):
        raise ScriptError("%s must be a list of %d integers" % (name, size))


def _code(value, name):
    # The row stream carries a code in 32 bits; one beyond would fail the page half sent.
    if not -(2**31) <= value < 2**31:
        raise ScriptError("%s is a 32-bit integer" % name)


def validate_action(action):
    if not isinstance(action, dict) or not action:
        raise ScriptError("an action is a non-empty object")
    unknown = sorted(set(action) - set(ACTION_FIELDS))
    if unknown:
        raise ScriptError("unknown action fields: %s" % ", ".join(unknown))
    error = action.get("error")
    if error is not None:
        if not isinstance(error, dict) or not isinstance(error.get("code"), int):
            raise ScriptError("error must be an object with an integer code")
        if not isinstance(error.get("description", ""), str):
            raise ScriptError("an error description is a string")
    wrong_id = action.get("wrong_id")
    if wrong_id is not None and not isinstance(wrong_id, (str, bool)):
        raise ScriptError("wrong_id is true or the ID to send")
    headers = action.get("headers")
    if headers is not None:
        if not isinstance(headers, dict) or not all(
            isinstance(name, str) and name and ":" not in name and (value is None or isinstance(value, str))
            for name, value in headers.items()
        ):
            raise ScriptError("headers maps header names to texts, or to null to remove them")
        if any("\r" in value or "\n" in value for value in headers.values() if value is not None):
            raise ScriptError("a header value is one line")
    update_count = action.get("update_count")
    if update_count is not None and (
        isinstance(update_count, bool) or not isinstance(update_count, int) or not -(2**63) <= update_count < 2**63
    ):
        raise ScriptError("update_count is a 64-bit integer")
    for name in ("delay_ms", "chunk_pause_ms", "close_after", "truncate_rows", "hold_ms"):
        _integer(action, name)
    _integer(action, "chunk", low=1)
    cells = action.get("error_cells")
    if cells is not None:
        if not isinstance(cells, list):
            raise ScriptError("error_cells is a list of [row, column, code]")
        for cell in cells:
            _cell(cell, "each error cell", 3)
            _code(cell[2], "an error cell's code")
    forms = action.get("form_cells")
    if forms is not None:
        if not isinstance(forms, list):
            raise ScriptError("form_cells is a list of [row, column, hexadecimal bytes]")
        for cell in forms:
            if not isinstance(cell, list) or len(cell) != 3 or not isinstance(cell[2], str):
                raise ScriptError("each form cell is [row, column, hexadecimal bytes]")
            _cell(cell[:2], "the place of a form cell", 2)
            try:
                bytes.fromhex(cell[2])
            except ValueError:
                raise ScriptError("a form cell's bytes are hexadecimal") from None
    if action.get("stop") is not None:
        _cell(action["stop"], "stop", 3)
        _code(action["stop"][2], "a stop code")
    if action.get("bad_status") is not None:
        _cell(action["bad_status"], "bad_status", 3)
        if not 0 <= action["bad_status"][2] <= 255:
            raise ScriptError("a status byte is 0 to 255")


@dataclasses.dataclass
class Script:
    """A rule: which requests it matches and what it does to them."""

    action: dict
    commands: tuple = None  # upper-case command words, or None for every request
    session: int = None
    contains: str = None  # for statement commands: a text the decoded statement holds
    skip: int = 0  # matching requests to let pass first
    times: int = 1  # requests to act on; None for every one
    number: int = dataclasses.field(default_factory=lambda: next(_numbers))

    @classmethod
    def from_json(cls, match, action, times):
        validate_action(action)
        match = match or {}
        if not isinstance(match, dict):
            raise ScriptError("match is an object")
        unknown = sorted(set(match) - {"command", "session", "statement_contains", "skip"})
        if unknown:
            raise ScriptError("unknown match fields: %s" % ", ".join(unknown))
        commands = match.get("command")
        if isinstance(commands, str):
            commands = (commands,)
        if commands is not None:
            if not isinstance(commands, (list, tuple)) or not all(isinstance(c, str) for c in commands):
                raise ScriptError("command is a command word or a list of them")
            commands = tuple(c.upper() for c in commands)
        session = match.get("session")
        if session is not None and (isinstance(session, bool) or not isinstance(session, int)):
            raise ScriptError("session is a session number")
        contains = match.get("statement_contains")
        if contains is not None and not isinstance(contains, str):
            raise ScriptError("statement_contains is a text")
        skip = match.get("skip", 0)
        if isinstance(skip, bool) or not isinstance(skip, int) or skip < 0:
            raise ScriptError("skip is a count")
        if times is not None and (isinstance(times, bool) or not isinstance(times, int) or times < 1):
            raise ScriptError("times is a positive count, or null for every request")
        return cls(action=action, commands=commands, session=session, contains=contains, skip=skip, times=times)

    def matches(self, command, session, statement):
        if self.commands is not None and command.upper() not in self.commands:
            return False
        if self.session is not None and session != self.session:
            return False
        if self.contains is not None and (statement is None or self.contains not in statement):
            return False
        return True


class ScriptBook:
    """The installed scripts; not thread-safe on its own (the server's lock guards it)."""

    def __init__(self):
        self._scripts = []

    def add(self, script):
        self._scripts.append(script)
        return script.number

    def clear(self):
        self._scripts.clear()

    def pending(self):
        return [
            {"script": s.number, "times": s.times, "skip": s.skip, "action": s.action} for s in self._scripts
        ]

    def take(self, command, session, statement):
        """The merged action of every script that acts on this request (the earlier script wins a field that
        two set); each spends one of its times."""
        merged = {}
        for script in list(self._scripts):
            if not script.matches(command, session, statement):
                continue
            if script.skip > 0:
                script.skip -= 1
                continue
            for name, value in script.action.items():
                merged.setdefault(name, value)
            if script.times is not None:
                script.times -= 1
                if script.times == 0:
                    self._scripts.remove(script)
        return merged
