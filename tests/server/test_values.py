"""The value kinds' stream forms pinned as literal bytes, their bounded reading, and the coercions between
SQLite values and the server's types."""

import decimal
import struct
import unittest

import clientcodec
from orvane_server import values
from orvane_server.values import Duration, Instant, Uuid

D = decimal.Decimal
UUID_BYTES = bytes.fromhex("6F9619FF8B86D011B42D00C04FC964FF")

# (row name, server type, native value, stream form)
STREAM_FORMS = [
    ("text ab", values.STRING, "ab", "FE FF FF FF 61 00 62 00"),
    ("empty text", values.TEXT, "", "00 00 00 00"),
    ("supplementary character", values.STRING, "\U0001F600", "FE FF FF FF 3D D8 00 DE"),
    ("Boolean true", values.BOOLEAN, True, "01 00"),
    ("Boolean false", values.BOOLEAN, False, "00 00"),
    ("byte -1 sign-extended", values.BYTE, -1, "FF FF"),
    ("word", values.WORD, -2, "FE FF"),
    ("long", values.LONG, 0x12345678, "78 56 34 12"),
    ("long long", values.LONG8, -2, "FE FF FF FF FF FF FF FF"),
    ("real", values.REAL, 1.5, "00 00 00 00 00 00 F8 3F"),
    ("decimal 123", values.FLOAT, D("123"), "03 00 00 00 01 03 00 00 00 0C 1E 00"),
    ("decimal 0", values.FLOAT, D("0"), "00 00 00 00 00 01 00 00 00 00"),
    ("decimal -0.5", values.FLOAT, D("-0.5"), "00 00 00 00 FF 01 00 00 00 32"),
    ("decimal 0.005", values.FLOAT, D("0.005"), "FE FF FF FF 01 01 00 00 00 32"),
    ("decimal -12.50 keeps no trailing zero", values.FLOAT, D("-12.50"), "02 00 00 00 FF 03 00 00 00 0C 32 00"),
    ("decimal 1E+2", values.FLOAT, D("1E+2"), "03 00 00 00 01 01 00 00 00 0A"),
    ("time", values.TIME, Instant(2024, 1, 5, 45296789), "E8 07 01 05 95 2C B3 02"),
    ("zero date", values.TIME, Instant(0, 0, 0, 0), "00 00 00 00 00 00 00 00"),
    ("duration 1:02:03.004", values.DURATION, Duration(3723004), "FC CE 38 00 00 00 00 00"),
    ("blob", values.BLOB, b"\x0a\xff\x00", "03 00 00 00 0A FF 00"),
    ("empty image", values.IMAGE, b"", "00 00 00 00"),
    ("UUID", values.UUID, Uuid(UUID_BYTES), "6F 96 19 FF 8B 86 D0 11 B4 2D 00 C0 4F C9 64 FF"),
]


def reader(data):
    """A read(n) over bytes that fails on a short read, as a closed connection would."""
    view = memoryview(data)
    position = [0]

    def read(count):
        if position[0] + count > len(view):
            raise EOFError("short read")
        chunk = bytes(view[position[0] : position[0] + count])
        position[0] += count
        return chunk

    read.rest = lambda: len(view) - position[0]
    return read


class StreamFormTest(unittest.TestCase):
    def test_each_kind_writes_its_exact_bytes_and_reads_them_back(self):
        for name, type_name, value, form in STREAM_FORMS:
            with self.subTest(name):
                expected = bytes.fromhex(form)
                self.assertEqual(values.encode_value(type_name, value).hex(" ").upper(), expected.hex(" ").upper())
                read = reader(expected)
                self.assertEqual(values.decode_value(type_name, read, 1 << 20), value)
                self.assertEqual(read.rest(), 0)

    def test_the_client_codec_agrees_with_the_server_on_parameter_forms(self):
        rows = [
            ("decimal 123", "VK_FLOAT", "123", D("123")),
            ("decimal -0.001", "VK_FLOAT", "-0.001", D("-0.001")),
            ("decimal of 41 digits", "VK_FLOAT", "1234567890123456789012345678901.0123456789", None),
            ("text with a surrogate pair", "VK_TEXT", "a\U00010348b", "a\U00010348b"),
            ("byte", "VK_BYTE", -128, -128),
        ]
        for name, type_name, given, expected in rows:
            with self.subTest(name):
                form = clientcodec.PARAMETER_FORMS[type_name](given)
                decoded = values.decode_value(type_name, reader(form), 1 << 20)
                self.assertEqual(decoded, expected if expected is not None else D(given))

    def test_cells_carry_a_status_byte(self):
        rows = [
            ("NULL", values.LONG, None, "30"),
            ("value", values.LONG, 7, "31 07 00 00 00"),
            ("value that does not fit is an error cell", values.BYTE, 300, "32 80 0C 00 00"),
            ("text that is no number is an error cell", values.LONG, "abc", "32 80 0C 00 00"),
        ]
        for name, type_name, stored, form in rows:
            with self.subTest(name):
                self.assertEqual(values.encode_cell(type_name, stored).hex(" ").upper(), form)

    def test_malformed_or_oversized_values_are_refused(self):
        rows = [
            ("text in the older positive-length form", values.STRING, "02 00 00 00 02 00 00 00 61 00 62 00 00 00"),
            ("text longer than the limit", values.STRING, "00 F0 FF FF"),
            ("lone surrogate", values.TEXT, "FF FF FF FF 00 D8"),
            ("blob longer than the limit", values.BLOB, "01 10 00 00"),
            ("decimal sign 2", values.FLOAT, "01 00 00 00 02 01 00 00 00 10"),
            ("decimal digit pair above 99", values.FLOAT, "02 00 00 00 01 02 00 00 00 64 00"),
            ("decimal without digits", values.FLOAT, "00 00 00 00 00 00 00 00 00"),
            ("decimal digit count above the limit", values.FLOAT, "00 00 00 00 01 00 20 00 00"),
        ]
        for name, type_name, form in rows:
            with self.subTest(name):
                with self.assertRaises(values.WireError):
                    values.decode_value(type_name, reader(bytes.fromhex(form)), 4096)

    def test_a_short_value_fails_the_read(self):
        with self.assertRaises(EOFError):
            values.decode_value(values.LONG8, reader(b"\x01\x02\x03"), 4096)
        with self.assertRaises(EOFError):
            values.decode_value(values.STRING, reader(bytes.fromhex("FD FF FF FF 61 00")), 4096)


class TextFormTest(unittest.TestCase):
    def test_time_texts(self):
        rows = [
            ("date", "2024-01-05", Instant(2024, 1, 5, 0)),
            ("date and time", "2024-01-05 12:34:56.789", Instant(2024, 1, 5, 45296789)),
            ("fraction beyond milliseconds is cut", "2024-01-05 00:00:00.0019", Instant(2024, 1, 5, 1)),
            ("T and Z", "2024-01-05T12:34:56Z", Instant(2024, 1, 5, 45296000)),
            ("offset moved to UTC across midnight", "2024-03-01 00:30+01:00", Instant(2024, 2, 29, 84600000)),
            ("negative offset across a year", "1999-12-31 23:00:00-02:00", Instant(2000, 1, 1, 3600000)),
            ("zero date", "0000-00-00", Instant(0, 0, 0, 0)),
            ("time of day alone", "12:30", Instant(0, 0, 0, 45000000)),
            ("leap day of 2000", "2000-02-29", Instant(2000, 2, 29, 0)),
        ]
        for name, text, expected in rows:
            with self.subTest(name):
                self.assertEqual(values.parse_time_text(text), expected)
        for bad in ("2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-01-05 24:00:00", "yesterday", ""):
            with self.subTest(bad):
                with self.assertRaises(values.CoercionError):
                    values.parse_time_text(bad)

    def test_stored_time_texts_read_back(self):
        rows = [
            (Instant(2024, 1, 5, 0), "2024-01-05"),
            (Instant(2024, 1, 5, 45296789), "2024-01-05 12:34:56.789"),
            (Instant(2024, 1, 5, 45296000), "2024-01-05 12:34:56"),
            (Instant(0, 0, 0, 0), "0000-00-00"),
            (Instant(0, 0, 0, 3600000), "0000-00-00 01:00:00"),
        ]
        for value, text in rows:
            with self.subTest(text):
                self.assertEqual(values.format_time_text(value), text)
                self.assertEqual(values.parse_time_text(text), value)

    def test_duration_texts(self):
        rows = [("01:02:03.004", 3723004), ("-00:30:00", -1800000), ("100:00:00", 360000000), ("00:00:01.5", 1500)]
        for text, ms in rows:
            with self.subTest(text):
                self.assertEqual(values.parse_duration_text(text), ms)
        self.assertEqual(values.format_duration_text(3723004), "01:02:03.004")
        self.assertEqual(values.format_duration_text(-1800000), "-00:30:00")
        self.assertEqual(values.parse_duration_text("1500"), 1500)
        for bad in ("1:60", "00:00:60", "soon"):
            with self.subTest(bad):
                with self.assertRaises(values.CoercionError):
                    values.parse_duration_text(bad)


class CoercionTest(unittest.TestCase):
    def test_stored_values_take_the_column_type(self):
        rows = [
            ("integer to Boolean", values.BOOLEAN, 5, True),
            ("text true to Boolean", values.BOOLEAN, "TRUE", True),
            ("text 0 to Boolean", values.BOOLEAN, "0", False),
            ("real truncated toward zero", values.LONG, -3.99, -3),
            ("integer text", values.WORD, " 42 ", 42),
            ("byte range", values.BYTE, -128, -128),
            ("integer to real", values.REAL, 3, 3.0),
            ("real to decimal with 15 digits", values.FLOAT, 0.1 + 0.2, D("0.3")),
            ("decimal text kept exact", values.FLOAT, "123.455", D("123.455")),
            ("integer to decimal", values.FLOAT, 10**20, D(10**20)),
            ("time text", values.TIME, "2024-01-05 01:00:00", Instant(2024, 1, 5, 3600000)),
            ("duration from milliseconds", values.DURATION, 1500, Duration(1500)),
            ("duration text", values.DURATION, "01:00:00", Duration(3600000)),
            ("integer to text", values.STRING, -7, "-7"),
            ("real to text as %.14G", values.TEXT, 1e20, "1E+20"),
            ("UTF-8 bytes to text", values.STRING, "é".encode(), "é"),
            ("text to blob as UTF-8", values.BLOB, "é", b"\xc3\xa9"),
            ("UUID from braced text", values.UUID, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", Uuid(UUID_BYTES)),
            ("UUID from 16 bytes", values.UUID, UUID_BYTES, Uuid(UUID_BYTES)),
        ]
        for name, type_name, stored, expected in rows:
            with self.subTest(name):
                self.assertEqual(values.coerce(type_name, stored), expected)

    def test_values_the_type_cannot_hold_are_refused(self):
        rows = [
            ("word out of range", values.WORD, 40000),
            ("long out of range", values.LONG, 2**31),
            ("text that is no integer", values.LONG8, "12abc"),
            ("blob as integer", values.LONG, b"\x01"),
            ("text that is no Boolean", values.BOOLEAN, "maybe"),
            ("text that is no real", values.REAL, "1_000"),
            ("not-a-number text as decimal", values.FLOAT, "NaN"),
            ("integer as time", values.TIME, 1700000000),
            ("invalid date", values.TIME, "2023-02-29"),
            ("bytes that are not UTF-8 as text", values.STRING, b"\xff"),
            ("integer as blob", values.BLOB, 3),
            ("short UUID", values.UUID, "1234"),
        ]
        for name, type_name, stored in rows:
            with self.subTest(name):
                with self.assertRaises(values.CoercionError):
                    values.coerce(type_name, stored)

    def test_parameters_are_bound_as_sqlite_values(self):
        rows = [
            ("Boolean", True, 1),
            ("decimal in plain notation", D("1E+3"), "1000"),
            ("date at midnight", Instant(1999, 12, 31, 0), "1999-12-31"),
            ("timestamp", Instant(2024, 1, 5, 45296789), "2024-01-05 12:34:56.789"),
            ("duration", Duration(3723004), "01:02:03.004"),
            ("UUID", Uuid(UUID_BYTES), "6F9619FF8B86D011B42D00C04FC964FF"),
            ("blob", b"\x00\x01", b"\x00\x01"),
        ]
        for name, value, bound in rows:
            with self.subTest(name):
                self.assertEqual(values.parameter_to_sqlite(value), bound)

    def test_a_decimal_for_a_real_column_is_bound_as_its_nearest_double(self):
        # Texts SQLite reads into other doubles than the nearest, and the smallest and largest doubles.
        for text in ("-2.2606631148481385e-299", "1.829402849984213e-298", "5e-324", "1.7976931348623157e308"):
            with self.subTest(text):
                bound = values.parameter_to_sqlite(D(text), values.REAL)
                self.assertIsInstance(bound, float)
                self.assertEqual(struct.pack("<d", bound), struct.pack("<d", float(text)))
        # So is a text of a number for such a column; a text of no number stays a text.
        bound = values.parameter_to_sqlite("-2.2606631148481385e-299", values.REAL)
        self.assertEqual(struct.pack("<d", bound), struct.pack("<d", -2.2606631148481385e-299))
        self.assertEqual(values.parameter_to_sqlite("abc", values.REAL), "abc")
        # For another column, or one the server cannot tell, the decimal is its plain text, every digit kept.
        self.assertEqual(values.parameter_to_sqlite(D("0.30000000000000004"), values.STRING), "0.30000000000000004")
        self.assertEqual(values.parameter_to_sqlite(D("1E+3")), "1000")

    def test_declared_types_name_server_types(self):
        rows = [
            ("INTEGER", values.LONG),
            ("bigint", values.LONG8),
            ("SMALLINT", values.WORD),
            ("TINYINT", values.BYTE),
            ("BOOLEAN", values.BOOLEAN),
            ("DECIMAL(10, 2)", values.FLOAT),
            ("double  precision", values.REAL),
            ("VARCHAR(20)", values.STRING),
            ("TEXT", values.TEXT),
            ("TIMESTAMP", values.TIME),
            ("DATE", values.TIME),
            ("TIME", values.DURATION),
            ("UUID", values.UUID),
            ("BLOB", values.BLOB),
            ("IMAGE", values.IMAGE),
            ("VK_LONG8", values.LONG8),
            ("", None),
            ("WHATEVER", None),
        ]
        for declaration, expected in rows:
            with self.subTest(declaration):
                self.assertEqual(values.declared_type(declaration), expected)

    def test_undeclared_columns_take_the_class_of_their_first_value(self):
        self.assertEqual(values.runtime_type([None, 3]), values.LONG8)
        self.assertEqual(values.runtime_type([1.5]), values.REAL)
        self.assertEqual(values.runtime_type([b""]), values.BLOB)
        self.assertEqual(values.runtime_type(["x"]), values.STRING)
        self.assertEqual(values.runtime_type([None, None]), values.STRING)


if __name__ == "__main__":
    unittest.main()
