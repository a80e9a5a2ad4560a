"""The server's value kinds: their binary stream forms and the coercions between SQLite values and them.

Every number travels little-endian. Reading is bounded: a length that asks for more than the reader's limit
fails with a WireError before anything is allocated.
"""

import dataclasses
import decimal
import math
import re
import struct

BOOLEAN = "VK_BOOLEAN"
BYTE = "VK_BYTE"
WORD = "VK_WORD"
LONG = "VK_LONG"
LONG8 = "VK_LONG8"
REAL = "VK_REAL"
FLOAT = "VK_FLOAT"
TIME = "VK_TIME"
DURATION = "VK_DURATION"
STRING = "VK_STRING"
TEXT = "VK_TEXT"
BLOB = "VK_BLOB"
IMAGE = "VK_IMAGE"
UUID = "VK_UUID"

# Type names a client may announce for a parameter (VK_UNKNOWN names no value class and is refused).
KNOWN_TYPES = (BOOLEAN, BYTE, WORD, LONG, LONG8, REAL, FLOAT, TIME, DURATION, STRING, TEXT, BLOB, IMAGE, UUID)

INTEGER_RANGES = {
    BYTE: (-(2**7), 2**7 - 1),
    WORD: (-(2**15), 2**15 - 1),
    LONG: (-(2**31), 2**31 - 1),
    LONG8: (-(2**63), 2**63 - 1),
}

# Native error code of a row value that cannot be coerced to its column's type (status "2").
CONVERSION_ERROR_CODE = 3200

MS_PER_DAY = 86_400_000


class WireError(Exception):
    """Bytes from the client that do not form the value they should."""


class CoercionError(Exception):
    """A stored value that the column's announced type cannot hold."""


@dataclasses.dataclass(frozen=True)
class Instant:
    """A time value: the date fields and the milliseconds since midnight. All-zero date fields are the zero date."""

    year: int
    month: int
    day: int
    ms: int = 0

    def is_zero_date(self):
        return self.year == 0 and self.month == 0 and self.day == 0


@dataclasses.dataclass(frozen=True)
class Duration:
    """A duration value: a signed count of milliseconds."""

    ms: int


@dataclasses.dataclass(frozen=True)
class Uuid:
    """A UUID value: 16 bytes."""

    data: bytes


# ---------------------------------------------------------------------------------------------------------------
# Writing stream forms


def _decimal_fields(number):
    """(exponent, sign, digits) of a finite Decimal as 0.d1d2...dN x 10^exponent, without leading or trailing
    zero digits; zero gives (0, 0, [0])."""
    if not number.is_finite():
        raise ValueError("a decimal value must be finite")
    negative, digits, exponent = number.as_tuple()
    digits = list(digits)
    while digits and digits[0] == 0:
        digits.pop(0)
    if not digits:
        return 0, 0, [0]
    while digits[-1] == 0:
        digits.pop()
        exponent += 1
    return exponent + len(digits), -1 if negative else 1, digits


def encode_float(number):
    exponent, sign, digits = _decimal_fields(number)
    count = len(digits)
    if not -(2**31) <= exponent < 2**31:
        raise ValueError("decimal exponent out of range")
    pairs = bytearray()
    for k in range(0, count, 2):
        low = digits[k + 1] if k + 1 < count else 0
        pairs.append(10 * digits[k] + low)
    padding = bytes(count - (count + 1) // 2)
    return struct.pack("<ibi", exponent, sign, count) + bytes(pairs) + padding


def encode_string(text):
    units = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<i", -(len(units) // 2)) + units


def encode_value(type_name, value):
    """The stream form of a native value (as coerce() gives it) of a server type."""
    if type_name == BOOLEAN:
        return struct.pack("<h", 1 if value else 0)
    if type_name in (BYTE, WORD):
        return struct.pack("<h", value)
    if type_name == LONG:
        return struct.pack("<i", value)
    if type_name == LONG8:
        return struct.pack("<q", value)
    if type_name == REAL:
        return struct.pack("<d", value)
    if type_name == FLOAT:
        return encode_float(value)
    if type_name == TIME:
        return struct.pack("<hBBi", value.year, value.month, value.day, value.ms)
    if type_name == DURATION:
        return struct.pack("<q", value.ms)
    if type_name in (STRING, TEXT):
        return encode_string(value)
    if type_name in (BLOB, IMAGE):
        return struct.pack("<I", len(value)) + value
    if type_name == UUID:
        return value.data
    raise ValueError("no stream form for type %r" % type_name)


# ---------------------------------------------------------------------------------------------------------------
# Reading stream forms


def decode_value(type_name, read, limit):
    """Reads one value of a server type. `read(n)` returns exactly n bytes (or raises); lengths above `limit`
    bytes are refused."""

    def unpack(fmt):
        return struct.unpack(fmt, read(struct.calcsize(fmt)))

    if type_name == BOOLEAN:
        return unpack("<h")[0] != 0
    if type_name == BYTE:
        low = unpack("<h")[0] & 0xFF
        return low - 256 if low > 127 else low
    if type_name == WORD:
        return unpack("<h")[0]
    if type_name == LONG:
        return unpack("<i")[0]
    if type_name == LONG8:
        return unpack("<q")[0]
    if type_name == REAL:
        return unpack("<d")[0]
    if type_name == FLOAT:
        exponent, sign, count = unpack("<ibi")
        if sign not in (-1, 0, 1):
            raise WireError("decimal sign byte %d is not -1, 0 or 1" % sign)
        if count < 1 or count > limit:
            raise WireError("decimal digit count %d out of bounds" % count)
        data = read(count)
        digits = []
        for byte in data[: (count + 1) // 2]:
            if byte > 99:
                raise WireError("decimal digit pair %d above 99" % byte)
            digits.extend(divmod(byte, 10))
        digits = digits[:count]
        if sign == 0:
            return decimal.Decimal(0)
        return decimal.Decimal((1 if sign < 0 else 0, tuple(digits), exponent - count))
    if type_name == TIME:
        year, month, day, ms = unpack("<hBBi")
        return Instant(year, month, day, ms)
    if type_name == DURATION:
        return Duration(unpack("<q")[0])
    if type_name in (STRING, TEXT):
        length = unpack("<i")[0]
        if length > 0:
            raise WireError("text length %d: only the current form (minus the length) is accepted" % length)
        units = -length
        if 2 * units > limit:
            raise WireError("text of %d units above the limit" % units)
        try:
            return read(2 * units).decode("utf-16-le")
        except UnicodeDecodeError as error:
            raise WireError("text is not valid UTF-16: %s" % error) from None
    if type_name in (BLOB, IMAGE):
        length = unpack("<I")[0]
        if length > limit:
            raise WireError("blob of %d bytes above the limit" % length)
        return read(length)
    if type_name == UUID:
        return Uuid(read(16))
    raise WireError("no value class for type %r" % type_name)


# ---------------------------------------------------------------------------------------------------------------
# Text forms of times and durations (how they are stored in SQLite)

_TIME_TEXT = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$"
)
_TIME_OF_DAY_TEXT = re.compile(r"^(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$")
_DURATION_TEXT = re.compile(r"^(-)?(\d+):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$")
_INTEGER_TEXT = re.compile(r"^[+-]?\d+$")
_NUMBER_TEXT = re.compile(r"^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$")


def _is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _days_in_month(year, month):
    if month == 2:
        return 29 if _is_leap(year) else 28
    return (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)[month - 1]


def _day_number(year, month, day):
    """Days since 0000-03-01 of the proleptic Gregorian calendar (only differences are used)."""
    y = year - 1 if month < 3 else year
    m = month + 9 if month < 3 else month - 3
    return 365 * y + y // 4 - y // 100 + y // 400 + (153 * m + 2) // 5 + day - 1


def _date_of_day_number(number):
    era = number // 146097
    doe = number - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return (y + 1 if m <= 2 else y), m, d


def _fraction_ms(text):
    return int((text or "0")[:3].ljust(3, "0"))


def parse_time_text(text):
    """An Instant from "YYYY-MM-DD[ HH:MM[:SS[.fff]]][Z|+HH:MM]" or "HH:MM[:SS[.fff]]" (zero date); a zone
    offset is taken away so the result is UTC. Raises CoercionError."""
    text = text.strip()
    match = _TIME_OF_DAY_TEXT.match(text)
    if match:
        hour, minute, second = int(match.group(1)), int(match.group(2)), int(match.group(3) or 0)
        if hour > 23 or minute > 59 or second > 59:
            raise CoercionError("time of day %r out of range" % text)
        return Instant(0, 0, 0, ((hour * 60 + minute) * 60 + second) * 1000 + _fraction_ms(match.group(4)))
    match = _TIME_TEXT.match(text)
    if not match:
        raise CoercionError("%r is not a time" % text)
    year, month, day = int(match.group(1)), int(match.group(2)), int(match.group(3))
    hour, minute, second = int(match.group(4) or 0), int(match.group(5) or 0), int(match.group(6) or 0)
    if hour > 23 or minute > 59 or second > 59:
        raise CoercionError("time of day in %r out of range" % text)
    ms = ((hour * 60 + minute) * 60 + second) * 1000 + _fraction_ms(match.group(7))
    if year == 0 and month == 0 and day == 0:
        return Instant(0, 0, 0, ms)
    if not 1 <= month <= 12 or not 1 <= day <= _days_in_month(year, month):
        raise CoercionError("date in %r out of range" % text)
    zone = match.group(8)
    if zone and zone != "Z":
        digits = zone[1:].replace(":", "")
        offset = (int(digits[:2]) * 60 + int(digits[2:])) * 60_000
        total = _day_number(year, month, day) * MS_PER_DAY + ms - (offset if zone[0] == "+" else -offset)
        number, ms = divmod(total, MS_PER_DAY)
        year, month, day = _date_of_day_number(number)
        if not 0 <= year <= 9999:
            raise CoercionError("%r leaves the calendar" % text)
    return Instant(year, month, day, ms)


def format_time_text(value):
    """The stored text of an Instant: the date alone at midnight, else the date and time (milliseconds only when
    not 0); the zero date as 0000-00-00."""
    date = "%04d-%02d-%02d" % (value.year, value.month, value.day)
    if value.ms == 0:
        return date
    seconds, millis = divmod(value.ms, 1000)
    text = "%s %02d:%02d:%02d" % (date, seconds // 3600, seconds // 60 % 60, seconds % 60)
    return text + (".%03d" % millis if millis else "")


def parse_duration_text(text):
    """Milliseconds from "[-]H:MM[:SS[.fff]]" or from an integer count of milliseconds. Raises CoercionError."""
    text = text.strip()
    if _INTEGER_TEXT.match(text):
        return int(text)
    match = _DURATION_TEXT.match(text)
    if not match:
        raise CoercionError("%r is not a duration" % text)
    hours, minutes, seconds = int(match.group(2)), int(match.group(3)), int(match.group(4) or 0)
    if minutes > 59 or seconds > 59:
        raise CoercionError("duration %r out of range" % text)
    ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + _fraction_ms(match.group(5))
    return -ms if match.group(1) else ms


def format_duration_text(ms):
    sign = "-" if ms < 0 else ""
    seconds, millis = divmod(abs(ms), 1000)
    text = "%s%02d:%02d:%02d" % (sign, seconds // 3600, seconds // 60 % 60, seconds % 60)
    return text + (".%03d" % millis if millis else "")


def real_text(number):
    """The text of a real as the system writes it ("%.14G")."""
    return "%.14G" % number


# ---------------------------------------------------------------------------------------------------------------
# SQLite values to server types, and parameters to SQLite values


def _integer(value, type_name):
    if isinstance(value, bool):
        value = int(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise CoercionError("%r is not a number" % value)
        value = int(value)  # toward zero
    elif isinstance(value, str):
        if not _INTEGER_TEXT.match(value.strip()):
            raise CoercionError("%r is not an integer" % value)
        value = int(value.strip())
    elif not isinstance(value, int):
        raise CoercionError("a %s is not an integer" % type(value).__name__)
    low, high = INTEGER_RANGES[type_name]
    if not low <= value <= high:
        raise CoercionError("%d out of the range of %s" % (value, type_name))
    return value


_TRUE_TEXTS = ("true", "t", "yes", "y", "on", "1")
_FALSE_TEXTS = ("false", "f", "no", "n", "off", "0")


def coerce(type_name, value):
    """The native value of a server type for a non-NULL SQLite value (int, float, str or bytes).
    Raises CoercionError when the type cannot hold it."""
    if type_name == BOOLEAN:
        if isinstance(value, (int, float)):
            return value != 0
        if isinstance(value, str) and value.strip().lower() in _TRUE_TEXTS + _FALSE_TEXTS:
            return value.strip().lower() in _TRUE_TEXTS
        raise CoercionError("%r is not a Boolean" % (value,))
    if type_name in INTEGER_RANGES:
        return _integer(value, type_name)
    if type_name == REAL:
        if isinstance(value, (int, float)):
            return float(value)
        if isinstance(value, str) and _NUMBER_TEXT.match(value.strip()):
            return float(value.strip())
        raise CoercionError("%r is not a real" % (value,))
    if type_name == FLOAT:
        if isinstance(value, int):
            return decimal.Decimal(value)
        if isinstance(value, float):
            if not math.isfinite(value):
                raise CoercionError("%r is not a number" % value)
            return decimal.Decimal(format(value, ".15g"))
        if isinstance(value, str) and _NUMBER_TEXT.match(value.strip()):
            return decimal.Decimal(value.strip())
        raise CoercionError("%r is not a decimal" % (value,))
    if type_name == TIME:
        if isinstance(value, str):
            return parse_time_text(value)
        raise CoercionError("a %s is not a time" % type(value).__name__)
    if type_name == DURATION:
        if isinstance(value, int):
            return Duration(value)
        if isinstance(value, float) and math.isfinite(value):
            return Duration(int(value))
        if isinstance(value, str):
            return Duration(parse_duration_text(value))
        raise CoercionError("%r is not a duration" % (value,))
    if type_name in (STRING, TEXT):
        if isinstance(value, str):
            return value
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, int):
            return str(value)
        if isinstance(value, float):
            return real_text(value)
        try:
            return value.decode("utf-8")
        except UnicodeDecodeError:
            raise CoercionError("bytes that are not UTF-8 text") from None
    if type_name in (BLOB, IMAGE):
        if isinstance(value, bytes):
            return value
        if isinstance(value, str):
            return value.encode("utf-8")
        raise CoercionError("a %s is not a blob" % type(value).__name__)
    if type_name == UUID:
        if isinstance(value, bytes) and len(value) == 16:
            return Uuid(value)
        if isinstance(value, str):
            digits = "".join(c for c in value if c in "0123456789abcdefABCDEF")
            if len(digits) == 32:
                return Uuid(bytes.fromhex(digits))
        raise CoercionError("%r is not a UUID" % (value,))
    raise CoercionError("unknown type %r" % type_name)


def encode_cell(type_name, value):
    """The row-stream bytes of one column value: status "0" for NULL, "1" and the stream form, or status "2"
    and the conversion error code when the value does not fit the column's type."""
    if value is None:
        return b"0"
    try:
        return b"1" + encode_value(type_name, coerce(type_name, value))
    except (CoercionError, ValueError, OverflowError, struct.error):
        return b"2" + struct.pack("<i", CONVERSION_ERROR_CODE)


def parameter_to_sqlite(value, column_type=None):
    """The SQLite value a decoded parameter is bound as. `column_type` is the server type of the column the marker
    stands for, when the server can tell it (SQLDescribeParam's guess): a decimal, or a text of a number, for a
    VK_REAL column is bound as its nearest double (correctly rounded), which SQLite stores as it is, where the
    column's affinity would read its text with SQLite's own rounding; any other decimal as its plain text."""
    if isinstance(value, bool):
        return int(value)
    if column_type == REAL and (
        isinstance(value, decimal.Decimal) or (isinstance(value, str) and _NUMBER_TEXT.match(value))
    ):
        return float(value)
    if isinstance(value, decimal.Decimal):
        return format(value, "f")
    if isinstance(value, Instant):
        return format_time_text(value)
    if isinstance(value, Duration):
        return format_duration_text(value.ms)
    if isinstance(value, Uuid):
        return value.data.hex().upper()
    return value


def runtime_type(values):
    """The server type of a column without a declared type, from the storage class of its first non-NULL value:
    integers VK_LONG8, reals VK_REAL, blobs VK_BLOB, texts (and a column of NULLs only) VK_STRING."""
    for value in values:
        if value is None:
            continue
        if isinstance(value, int):
            return LONG8
        if isinstance(value, float):
            return REAL
        if isinstance(value, bytes):
            return BLOB
        return STRING
    return STRING


_DECLARED_RULES = (
    (("BOOL", "BOOLEAN", "BIT"), BOOLEAN),
    (("TINYINT", "BYTE", "INT8"), BYTE),
    (("SMALLINT", "INT16", "WORD", "SHORT"), WORD),
    (("BIGINT", "INT64", "LONG8"), LONG8),
    (("INT", "INTEGER", "INT32", "MEDIUMINT", "LONG"), LONG),
    (("DECIMAL", "NUMERIC", "NUMBER", "MONEY"), FLOAT),
    (("REAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "FLOAT8"), REAL),
    (("DATE", "DATETIME", "TIMESTAMP"), TIME),
    (("TIME", "INTERVAL", "DURATION"), DURATION),
    (("UUID", "GUID"), UUID),
    (("BLOB", "BINARY", "VARBINARY", "BYTEA"), BLOB),
    (("IMAGE", "PICTURE"), IMAGE),
    (("CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "STRING", "CHARACTER", "VARYING CHARACTER"), STRING),
    (("TEXT", "CLOB"), TEXT),
)


def declared_type(declaration):
    """The server type of a declared SQLite column type (its name before any parenthesis, case-insensitive;
    the server's own names are taken as they are), or None when the declaration names none of them."""
    if not declaration:
        return None
    name = " ".join(declaration.split("(")[0].upper().split())
    if name in KNOWN_TYPES:
        return name
    for names, type_name in _DECLARED_RULES:
        if name in names:
            return type_name
    return None
