"""Reading statement texts the way the client reads them: parameter markers, commands, transaction ends, and a
guess at the type each parameter marker stands for."""

import dataclasses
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


_TRANSACTION_START = re.compile(r"^\s*START\s+TRANSACTION\s*;?\s*$", re.IGNORECASE)


def transaction_start(text):
    """Whether the text is only the standard statement that opens a transaction, "START TRANSACTION"."""
    return _TRANSACTION_START.match(text) is not None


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
# ODBC escape clauses

_ESCAPE_KEYWORD = re.compile(r"\s*(\?\s*=\s*call|call|fn|oj|escape|ts|d|t)(?![A-Za-z0-9_])", re.IGNORECASE)
_FUNCTION = re.compile(r"\s*([A-Za-z_][A-Za-z_0-9]*)\s*(?:\((.*)\))?\s*$", re.DOTALL)

_TRUNCATED_INTEGER = "CAST(%s AS INTEGER)"
# The scalar functions of the {fn ...} clause as SQLite writes them: a template of the arguments, or a function of
# the argument list; a function not listed keeps its name.
_SCALAR_FUNCTIONS = {
    # Strings.
    "ASCII": "unicode(%s)",
    "CHAR": "char(%s)",
    "CONCAT": "(%s || %s)",
    "LCASE": "lower(%s)",
    "UCASE": "upper(%s)",
    "LEFT": "substr(%s, 1, %s)",
    "RIGHT": "substr(%s, -(%s))",
    "LENGTH": "length(rtrim(%s))",
    "CHAR_LENGTH": "length(%s)",
    "CHARACTER_LENGTH": "length(%s)",
    "OCTET_LENGTH": "length(CAST(%s AS BLOB))",
    "LTRIM": "ltrim(%s)",
    "RTRIM": "rtrim(%s)",
    "REPLACE": "replace(%s, %s, %s)",
    "SPACE": "printf('%%*s', %s, '')",
    "LOCATE": lambda a: "instr(%s, %s)" % (a[1], a[0])
    if len(a) == 2
    else "(CASE WHEN instr(substr(%s, %s), %s) > 0 THEN instr(substr(%s, %s), %s) + (%s) - 1 ELSE 0 END)"
    % (a[1], a[2], a[0], a[1], a[2], a[0], a[2]),
    "SUBSTRING": lambda a: "substr(%s)" % ", ".join(a),
    # Numbers.
    "ABS": "abs(%s)",
    "ACOS": "acos(%s)",
    "ASIN": "asin(%s)",
    "ATAN": "atan(%s)",
    "ATAN2": "atan2(%s, %s)",
    "CEILING": "ceil(%s)",
    "COS": "cos(%s)",
    "COT": "(1.0 / tan(%s))",
    "DEGREES": "degrees(%s)",
    "EXP": "exp(%s)",
    "FLOOR": "floor(%s)",
    "LOG": "ln(%s)",
    "LOG10": "log10(%s)",
    "MOD": "((%s) %% (%s))",
    "PI": "pi()",
    "POWER": "power(%s, %s)",
    "RADIANS": "radians(%s)",
    "RAND": "(abs(random()) / 9223372036854775807.0)",
    "ROUND": "round(%s, %s)",
    "SIGN": "sign(%s)",
    "SIN": "sin(%s)",
    "SQRT": "sqrt(%s)",
    "TAN": "tan(%s)",
    "TRUNCATE": "(" + _TRUNCATED_INTEGER % "(%s) * power(10, %s)" + " / power(10, %s))",
    # Dates and times, of the texts the dates are kept as.
    "NOW": "datetime('now')",
    "CURDATE": "date('now')",
    "CURRENT_DATE": "date('now')",
    "CURTIME": "time('now')",
    "CURRENT_TIME": "time('now')",
    "CURRENT_TIMESTAMP": "datetime('now')",
    "YEAR": _TRUNCATED_INTEGER % "strftime('%%Y', %s)",
    "MONTH": _TRUNCATED_INTEGER % "strftime('%%m', %s)",
    "DAYOFMONTH": _TRUNCATED_INTEGER % "strftime('%%d', %s)",
    "DAYOFYEAR": _TRUNCATED_INTEGER % "strftime('%%j', %s)",
    "DAYOFWEEK": "(" + _TRUNCATED_INTEGER % "strftime('%%w', %s)" + " + 1)",
    "QUARTER": "((" + _TRUNCATED_INTEGER % "strftime('%%m', %s)" + " + 2) / 3)",
    "WEEK": "(" + _TRUNCATED_INTEGER % "strftime('%%W', %s)" + " + 1)",
    "HOUR": _TRUNCATED_INTEGER % "strftime('%%H', %s)",
    "MINUTE": _TRUNCATED_INTEGER % "strftime('%%M', %s)",
    "SECOND": _TRUNCATED_INTEGER % "strftime('%%S', %s)",
    # The system.
    "IFNULL": "ifnull(%s, %s)",
    "DATABASE": "'main'",
}

# The SQLite types that CONVERT's ODBC types become.
_CONVERT_TYPES = {
    "SQL_BIT": "INTEGER",
    "SQL_TINYINT": "INTEGER",
    "SQL_SMALLINT": "INTEGER",
    "SQL_INTEGER": "INTEGER",
    "SQL_BIGINT": "INTEGER",
    "SQL_REAL": "REAL",
    "SQL_FLOAT": "REAL",
    "SQL_DOUBLE": "REAL",
    "SQL_NUMERIC": "NUMERIC",
    "SQL_DECIMAL": "NUMERIC",
    "SQL_CHAR": "TEXT",
    "SQL_VARCHAR": "TEXT",
    "SQL_LONGVARCHAR": "TEXT",
    "SQL_WCHAR": "TEXT",
    "SQL_WVARCHAR": "TEXT",
    "SQL_WLONGVARCHAR": "TEXT",
    "SQL_BINARY": "BLOB",
    "SQL_VARBINARY": "BLOB",
    "SQL_LONGVARBINARY": "BLOB",
}


def _outside_flags(text):
    return [outside for _, _, outside in _scan(text)]


def _split_arguments(text):
    """The arguments of a call, split at the commas outside parentheses and literals."""
    if not text.strip():
        return []
    flags = _outside_flags(text)
    arguments, depth, start = [], 0, 0
    for position, character in enumerate(text):
        if not flags[position]:
            continue
        if character == "(":
            depth += 1
        elif character == ")":
            depth -= 1
        elif character == "," and depth == 0:
            arguments.append(text[start:position].strip())
            start = position + 1
    arguments.append(text[start:].strip())
    return arguments


def _scalar_function(text):
    match = _FUNCTION.match(text)
    if not match:
        return None
    name, arguments = match.group(1), _split_arguments(match.group(2) or "")
    upper = name.upper()
    if upper == "CONVERT" and len(arguments) == 2 and arguments[1].upper() in _CONVERT_TYPES:
        return "CAST(%s AS %s)" % (arguments[0], _CONVERT_TYPES[arguments[1].upper()])
    translation = _SCALAR_FUNCTIONS.get(upper)
    if callable(translation):
        return translation(arguments)
    if translation is not None and translation.count("%s") == len(arguments):
        return translation % tuple(arguments)
    return "%s(%s)" % (name, ", ".join(arguments))


def _escape_clause(inner):
    """The SQL of one escape clause, its text between the braces given; None for no clause this server reads."""
    match = _ESCAPE_KEYWORD.match(inner)
    if not match:
        return None
    keyword = re.sub(r"\s+", "", match.group(1)).lower()
    rest = translate_escapes(inner[match.end() :]).strip()
    if keyword in ("d", "t", "ts", "oj"):
        return rest
    if keyword == "escape":
        return "ESCAPE " + rest
    if keyword == "call":
        return "SELECT " + (rest if "(" in rest else rest + "()")
    if keyword == "fn":
        return _scalar_function(rest)
    return None  # "?= call": no output parameters here


def translate_escapes(text):
    """The text with the ODBC escape clauses an application sends read as SQLite's SQL: {d '...'}, {t '...'} and
    {ts '...'} as their literals, {fn ...} as the scalar function, {oj ...} as its join, {escape '...'} as an ESCAPE
    clause and {call p(...)} as a SELECT of the function p. Braces inside literals, and clauses this server does not
    read, stay as they are; the parameter markers stay where they were."""
    if "{" not in text:
        return text
    flags = _outside_flags(text)
    out, position = [], 0
    while position < len(text):
        character = text[position]
        if character != "{" or not flags[position]:
            out.append(character)
            position += 1
            continue
        depth, end = 0, None
        for at in range(position, len(text)):
            if not flags[at]:
                continue
            if text[at] == "{":
                depth += 1
            elif text[at] == "}":
                depth -= 1
                if depth == 0:
                    end = at
                    break
        clause = _escape_clause(text[position + 1 : end]) if end is not None else None
        if clause is None:
            out.append(character)
            position += 1
            continue
        out.append(clause)
        position = end + 1
    return "".join(out)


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


def _positioned_tokens(text):
    """(kind, text, start, end) of every token; quoted and bracketed names are of kind "name", without their
    quotes."""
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
        start, end = match.start(kind), match.end(kind)
        if kind in ("bracket", "dquote", "bquote"):
            tokens.append(("name", token[1:-1], start, end))
        else:
            tokens.append((kind, token, start, end))
    return tokens


def _tokens(text):
    return [token[:2] for token in _positioned_tokens(text)]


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


# ---------------------------------------------------------------------------------------------------------------
# Queries of the rows of one table (the row sets that BULK-MODIFY can change)

_AGGREGATES = {
    "AVG", "COUNT", "GROUP_CONCAT", "JSON_GROUP_ARRAY", "JSON_GROUP_OBJECT", "MAX", "MIN", "STRING_AGG", "SUM",
    "TOTAL",
}  # fmt: skip
# Words that end a FROM clause of one table (anything else after the table and its alias is a join or worse).
_AFTER_TABLE = {"WHERE", "ORDER", "LIMIT"}
# Words that, outside parentheses, make a query something other than a selection of rows of one table.
_NOT_ONE_TABLE = {"GROUP", "HAVING", "WINDOW", "UNION", "INTERSECT", "EXCEPT", "JOIN", "OVER"}


@dataclasses.dataclass
class TableQuery:
    """A query that selects rows of one table: "SELECT [ALL] items FROM [schema.]table [[AS] alias]", then only
    WHERE, ORDER BY and LIMIT. `key_at` is the position right after SELECT (or ALL), where a leading result
    column can go. Each item is ("star", qualifier or None), ("column", qualifier or None, name) or
    ("expression",)."""

    key_at: int
    schema: str
    table: str
    alias: str
    items: list


def _has_comment(text):
    return any(outside and text[position : position + 2] in ("--", "/*") for position, _, outside in _scan(text))


def _select_item(tokens):
    """The shape of one item of a select list (tokens without the separating commas)."""
    if len(tokens) >= 2 and tokens[-2][0] == "word" and tokens[-2][1].upper() == "AS":
        tokens = tokens[:-2]
    elif len(tokens) in (2, 4) and _is_name(tokens[-1]) and _is_name(tokens[-2]):
        tokens = tokens[:-1]  # "column alias" or "qualifier.column alias"
    shape = [token[0] if token[0] != "word" else "name" for token in tokens]
    values_ = [token[1] for token in tokens]
    if shape == ["op"] and values_ == ["*"]:
        return ("star", None)
    if shape == ["name", "op", "op"] and values_[1:] == [".", "*"]:
        return ("star", values_[0])
    if shape == ["name"]:
        return ("column", None, values_[0])
    if shape == ["name", "op", "name"] and values_[1] == ".":
        return ("column", values_[0], values_[2])
    return ("expression",)


def table_query(text):
    """The TableQuery of a text that selects rows of one table, or None for anything else (joins, compounds,
    grouping, aggregates, DISTINCT, windows, WITH, comments)."""
    if _has_comment(text):
        return None
    tokens = _positioned_tokens(text)
    while tokens and tokens[-1][:2] == ("op", ";"):
        tokens.pop()
    words = [token[1].upper() if token[0] == "word" else None for token in tokens]
    if not tokens or words[0] != "SELECT":
        return None
    start = 1
    if len(tokens) > 1 and words[1] == "ALL":
        start = 2
    key_at = tokens[start - 1][3]
    depths, depth = [], 0
    for token in tokens:
        if token[:2] == ("op", ")"):
            depth -= 1
        depths.append(depth)
        if token[:2] == ("op", "("):
            depth += 1
    outside = [i for i in range(len(tokens)) if depths[i] == 0]
    if any(words[i] in _NOT_ONE_TABLE or words[i] == "DISTINCT" for i in outside):
        return None
    from_at = next((i for i in outside if i >= start and words[i] == "FROM"), None)
    if from_at is None:
        return None
    # The select list: items split at commas outside parentheses; no aggregate call outside them.
    items, current = [], []
    for i in range(start, from_at):
        token = tokens[i]
        if depths[i] == 0 and words[i] in _AGGREGATES and i + 1 < from_at and tokens[i + 1][:2] == ("op", "("):
            return None
        if depths[i] == 0 and token[:2] == ("op", ","):
            items.append(current)
            current = []
        else:
            current.append(token[:2] if depths[i] == 0 else ("nested", token[1]))
    items.append(current)
    if not all(items):
        return None
    # FROM [schema.]table [[AS] alias], then the end or WHERE, ORDER BY, LIMIT.
    rest = tokens[from_at + 1 :]
    if not rest or not _is_name(rest[0][:2]):
        return None
    schema, table, position = None, rest[0][1], 1
    if len(rest) >= 3 and rest[1][:2] == ("op", ".") and _is_name(rest[2][:2]):
        schema, table, position = table, rest[2][1], 3
    alias = None
    if position < len(rest) and rest[position][0] == "word" and rest[position][1].upper() == "AS":
        position += 1
        if position >= len(rest) or not _is_name(rest[position][:2]):
            return None
        alias, position = rest[position][1], position + 1
    elif position < len(rest) and _is_name(rest[position][:2]) and rest[position][1].upper() not in _AFTER_TABLE:
        alias, position = rest[position][1], position + 1
    if position < len(rest) and (rest[position][0] != "word" or rest[position][1].upper() not in _AFTER_TABLE):
        return None
    return TableQuery(key_at, schema, table, alias, [_select_item(item) for item in items])
