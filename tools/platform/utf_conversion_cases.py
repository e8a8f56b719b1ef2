#!/usr/bin/python3
"""Writes reference cases for the runtime's UTF-8 <-> UTF-16 converter.

Python's codecs are the independent reference: decoding with
errors="replace" substitutes U+FFFD for each maximal ill-formed subpart of
UTF-8, and for each unpaired surrogate of UTF-16.

Output (platform/korvel/tests/data/):
  utf8_to_utf16.txt  lines "<utf-8 bytes hex> <utf-16 units hex, 4 digits each>"
  utf16_to_utf8.txt  lines "<utf-16 units hex> <utf-8 bytes hex>"
An empty field is written as "-". Deterministic (fixed seed).
"""
import os
import random
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "platform", "korvel", "tests", "data")


def units_hex(text):
    data = text.encode("utf-16-le", errors="surrogatepass")
    units = struct.unpack("<%dH" % (len(data) // 2), data)
    return "".join("%04X" % u for u in units) or "-"


def bytes_hex(data):
    return data.hex().upper() or "-"


def utf8_cases(rng):
    fixed = [
        b"", b"plain ascii", "Привет, мир".encode(), "\U0001F600".encode(),
        "a\U00010348b\u20ac\u00e9".encode(), b"\x00inner nul",
        b"\x80", b"\xbf\x80", b"\xc0\xaf", b"\xc1\xbf", b"\xc2", b"\xc2\x41",
        b"\xe0\x80\xaf", b"\xe0\xa0", b"\xed\xa0\x80", b"\xed\x9f\xbf",
        b"\xef\xbf\xbf", b"\xf0\x8f\xbf\xbf", b"\xf0\x9f\x98", b"\xf0\x9f\x98\x41",
        b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xff\xfe",
        b"\xe2\x82", b"\xe2\x82\xac\xe2",
    ]
    cases = list(fixed)
    alphabet = [chr(c) for c in range(0x20, 0x7F)] + [chr(c) for c in range(0x410, 0x450)] + [
        "\u00e9", "\u20ac", "\U0001F600", "\U00010348", "\uffff", "\U0010FFFF"]
    for _ in range(60):
        cases.append("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 24))).encode())
    for _ in range(120):
        cases.append(bytes(rng.choice(
            [rng.randint(0, 255), rng.randint(0x80, 0xBF), rng.randint(0xC0, 0xF7)])
            for _ in range(rng.randint(1, 12))))
    return [(bytes_hex(c), units_hex(c.decode("utf-8", errors="replace"))) for c in cases]


def utf16_cases(rng):
    fixed = [[], [0x41], [0x41F, 0x440], [0xD83D, 0xDE00], [0xD83D], [0xDE00],
             [0xDE00, 0xD83D], [0xD83D, 0x41], [0x41, 0xDBFF, 0xDFFF, 0x42], [0xFFFF],
             [0xD800, 0xD800, 0xDC00], [0x7F, 0x80, 0x7FF, 0x800]]
    cases = list(fixed)
    pool = [0x41, 0x7A, 0x430, 0x44F, 0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00,
            0xFFFD, 0x0]
    for _ in range(120):
        cases.append([rng.choice(pool) for _ in range(rng.randint(1, 10))])
    rows = []
    for units in cases:
        data = struct.pack("<%dH" % len(units), *units)
        text = data.decode("utf-16-le", errors="replace")
        rows.append(("".join("%04X" % u for u in units) or "-", bytes_hex(text.encode("utf-8"))))
    return rows


def write(name, rows):
    with open(os.path.join(OUT, name), "w") as f:
        for a, b in rows:
            f.write("%s %s\n" % (a, b))


def main():
    rng = random.Random(20261215)
    write("utf8_to_utf16.txt", utf8_cases(rng))
    write("utf16_to_utf8.txt", utf16_cases(rng))


if __name__ == "__main__":
    main()
