"""The payload of a BULK-MODIFY request: per row an operation byte, the row key (update, delete), the number of
column entries (update, add) and the entries (update, add): the column's index (its number minus 1) and "1" with
the value's stream form or "0" for NULL. Every number little-endian. The values carry no type: each is read in
the form of its column's type in the row set."""

import dataclasses
import struct

from . import values

UPDATE, ADD, DELETE, POSITION = 0x31, 0x32, 0x33, 0x35
_NAMES = {UPDATE: "update", ADD: "add", DELETE: "delete"}


class PayloadError(Exception):
    """Bytes that do not form the rows of a BULK-MODIFY of that row set."""


@dataclasses.dataclass
class BulkRow:
    operation: str  # "update", "add" or "delete"
    key: int = None  # the row key of an update or a delete
    entries: list = dataclasses.field(default_factory=list)  # (column index from 0, decoded value or None)


def read_rows(read, count, column_types, limit):
    """Reads `count` rows for a row set whose columns have these server types. `read(n)` returns exactly n
    bytes (or raises); values above `limit` bytes are refused. Raises PayloadError."""
    rows = []
    for number in range(1, count + 1):
        operation = read(1)[0]
        if operation == POSITION:
            raise PayloadError("row %d: a position row (5) cannot be read: its column entries carry no count" % number)
        if operation not in _NAMES:
            raise PayloadError("row %d: operation byte 0x%02X" % (number, operation))
        row = BulkRow(_NAMES[operation])
        if operation in (UPDATE, DELETE):
            row.key = struct.unpack("<i", read(4))[0]
        if operation in (UPDATE, ADD):
            entries = struct.unpack("<h", read(2))[0]
            if not 0 <= entries <= len(column_types):
                raise PayloadError(
                    "row %d: %d column entries for a row set of %d columns" % (number, entries, len(column_types))
                )
            seen = set()
            for _ in range(entries):
                index = struct.unpack("<h", read(2))[0]
                if not 0 <= index < len(column_types):
                    raise PayloadError(
                        "row %d: column %d outside the %d columns" % (number, index + 1, len(column_types))
                    )
                if index in seen:
                    raise PayloadError("row %d: column %d given twice" % (number, index + 1))
                seen.add(index)
                status = read(1)[0]
                if status == 0x30:
                    row.entries.append((index, None))
                elif status == 0x31:
                    try:
                        row.entries.append((index, values.decode_value(column_types[index], read, limit)))
                    except values.WireError as error:
                        raise PayloadError("row %d: column %d: %s" % (number, index + 1, error)) from None
                else:
                    raise PayloadError("row %d: status byte 0x%02X of column %d" % (number, status, index + 1))
        rows.append(row)
    return rows
