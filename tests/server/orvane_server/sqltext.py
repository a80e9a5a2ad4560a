"""Reading statement texts the way the client reads them: parameter markers, commands, transaction ends, and a
guess at the type each parameter marker stands for."""

import re

from . import values


def _scan(text):
    """Yields (position, character, outside) for every character: outside is True when the character stands
    outside every literal. Literals are opened by a double quote, a single quote (closed by the same character)
    or a left square bracket (closed by a right one); outside a literal a backslash makes the next character
    count for nothing."""
    closing = None
    escaped = False
    for position, character in enumerate(text):
        if closing is not None:
            yield position, character, False
            if character == closing:
                closing = None
            continue
        if escaped:
            escaped = False
            yield position, character, False
            continue
        yield position, character, True
        if character == "\\":
            escaped = True
        elif character in "\"'":
            closing = character
        elif character == "[":
            closing = "]"


def marker_positions(text):
    """Positions of the parameter markers "?" outside literals."""
    return [position for position, character, outside in _scan(text) if outside and character == "?"]


def replace_markers(text, replacement):
    positions = marker_positions(text)
    pieces = []
    start = 0
    for position in positions:
        pieces.append(text[start:position])
        pieces.append(replacement)
        start = position + 1
    pieces.append(text[start:])
    return "".join(pieces)


def split_commands(text):
    """The commands of a text, split at semicolons outside literals; blank commands are dropped. Each is given
    with its number of markers."""
    commands = []
    start = 0
    for position, character, outside in _scan(text):
        if outside and character == ";":
            commands.append(text[start:position])
            start = position + 1
    commands.append(text[start:])
    return [(command.strip(), len(marker_positions(command))) for command in commands if command.strip()]


_TRANSACTION_END = re.compile(r"^\s*(COMMIT|END|ROLLBACK)(\s+(WORK|TRANSACTION))?\s*;?\s*$", re.IGNORECASE)


def transaction_end(text):
    """"COMMIT" or "ROLLBACK" when the text is only that (optionally with WORK or TRANSACTION), else None."""
    match = _TRANSACTION_END.match(text)
    if not match:
        return None
    return "ROLLBACK" if match.group(1).upper() == "ROLLBACK" else "COMMIT"


_COMMENT_OR_SPACE = re.compile(r"(\s+|--[^\n]*(\n|$)|/\*.*?(\*/|$)|\()", re.DOTALL)


def leading_keyword(text):
    """The first word of a statement, upper-cased, after blanks, comments and opening parentheses."""
    position = 0
    while True:
        match = _COMMENT_OR_SPACE.match(text, position)
        if not match or match.end() == position:
            break
        position = match.end()
    match = re.match(r"[A-Za-z_]+", text[position:])
    return match.group(0).upper() if match else ""


# ---------------------------------------------------------------------------------------------------------------
# Parameter types

_TOKEN = re.compile(
    r"""\s*(?:
        (?P<bracket>\[[^\]]*\]) | (?P<dquote>"(?:[^"]|"")*") | (?P<bquote>`(?:[^`]|``)*`) |
        (?P<string>'(?:[^']|'')*') | (?P<marker>\?) | (?P<word>[A-Za-z_][A-Za-z_0-9$]*) |
        (?P<number>\d+(?:\.\d*)?) | (?P<op><=|>=|<>|!=|==|\|\||[=<>(),.;*+\-/%]) | (?P<other>\S)
    )""",
    re.VERBOSE,
)

_COMPARISONS = {"=", "==", "<>", "!=", "<", ">", "<=", ">=", "LIKE", "GLOB"}


def _tokens(text):
    tokens = []
    position = 0
    while position < len(text):
        match = _TOKEN.match(text, position)
        if not match or match.end() == position:
            break
        position = match.end()
        kind = match.lastgroup
        if kind is None:
            continue
        token = match.group(kind)
        if kind in ("bracket", "dquote", "bquote"):
            tokens.append(("name", token[1:-1]))
        elif kind == "word":
            tokens.append(("word", token))
        else:
            tokens.append((kind, token))
    return tokens


def _is_name(token):
    return token[0] in ("name", "word")


def _column_before(tokens, index):
    """The column name of "name op" or "qualifier.name op" ending just before tokens[index]."""
    if index >= 1 and _is_name(tokens[index - 1]):
        return tokens[index - 1][1]
    return None


def guess_parameter_types(text, column_type):
    """One server type per marker of the text. `column_type(name)` gives the declared server type of a column
    of the tables the text names (or None). Markers compared with a column, set to a column or inserted into
    one take its type; the others are VK_STRING."""
    tokens = _tokens(text)
    guesses = {}
    markers = [i for i, token in enumerate(tokens) if token[0] == "marker"]

    # INSERT INTO t (a, b, ...) VALUES (?, ?, ...): markers map to the listed columns by position.
    words = [token[1].upper() if token[0] == "word" else None for token in tokens]
    if "INSERT" in words and "VALUES" in words:
        first = words.index("VALUES")
        open_list = next((i for i in range(first) if tokens[i] == ("op", "(")), None)
        if open_list is not None:
            names = []
            i = open_list + 1
            while i < first and tokens[i] != ("op", ")"):
                if _is_name(tokens[i]):
                    names.append(tokens[i][1])
                i += 1
            depth, slot = 0, 0
            for i in range(first + 1, len(tokens)):
                token = tokens[i]
                if token == ("op", "("):
                    depth += 1
                    if depth == 1:
                        slot = 0
                elif token == ("op", ")"):
                    depth -= 1
                elif token == ("op", ",") and depth == 1:
                    slot += 1
                elif token[0] == "marker" and depth == 1 and slot < len(names):
                    guesses[i] = names[slot]

    for i in markers:
        if i in guesses:
            continue
        previous = tokens[i - 1] if i >= 1 else None
        following = tokens[i + 1] if i + 1 < len(tokens) else None
        name = None
        if previous is not None and previous[1].upper() in _COMPARISONS:
            name = _column_before(tokens, i - 1)
        elif following is not None and following[1].upper() in _COMPARISONS and i + 2 < len(tokens):
            if _is_name(tokens[i + 2]):
                name = tokens[i + 2][1]
        else:
            # "name BETWEEN ? AND ?" and "name IN (?, ?)"
            j = i - 1
            while j >= 0 and tokens[j][0] in ("marker", "op") and tokens[j][1] in ("?", ",", "("):
                j -= 1
            if j >= 0 and tokens[j][0] == "word" and tokens[j][1].upper() == "AND":
                j -= 2  # the lower bound of BETWEEN
            if j >= 1 and tokens[j][0] == "word" and tokens[j][1].upper() in ("IN", "BETWEEN"):
                name = _column_before(tokens, j)
        if name is not None:
            guesses[i] = name

    return [column_type(guesses[i]) or values.STRING if i in guesses else values.STRING for i in markers]


def table_names(text):
    """Every name the text mentions, as candidate tables for the parameter guess."""
    return [token[1] for token in _tokens(text) if _is_name(token)]
