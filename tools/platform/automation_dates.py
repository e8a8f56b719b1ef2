#!/usr/bin/python3
"""Reference automation dates: days since 1899-12-30 with the time of day as
the fraction, which counts forward from midnight also before the epoch.
Computed with Python's datetime, independently of the C++ code. Writes a C++
table to stdout; platform/com/tests/automation_dates.inc is its output."""
import datetime

EPOCH = datetime.datetime(1899, 12, 30)
CASES = [
    (1899, 12, 30, 0, 0, 0), (1899, 12, 31, 0, 0, 0), (1900, 1, 1, 12, 0, 0),
    (1899, 12, 29, 6, 0, 0), (1899, 12, 28, 18, 30, 0), (1900, 2, 28, 23, 59, 59),
    (1900, 3, 1, 0, 0, 1), (1970, 1, 1, 0, 0, 0), (2000, 2, 29, 13, 14, 15),
    (2001, 3, 1, 0, 0, 0), (2026, 12, 16, 6, 49, 50), (100, 1, 1, 0, 0, 0),
    (9999, 12, 31, 23, 59, 59), (1600, 2, 29, 8, 0, 0), (1800, 6, 15, 21, 45, 30),
]

def automation_exact(t):
    midnight = datetime.datetime(t.year, t.month, t.day)
    days = (midnight - EPOCH).days
    frac = (t - midnight).seconds / 86400.0
    return days + frac if days >= 0 else days - frac

print("// Made by tools/platform/automation_dates.py; do not edit.")
print("// year, month, day, hour, minute, second, day of week (0 Sunday), date")
for c in CASES:
    t = datetime.datetime(*c)
    dow = (t.weekday() + 1) % 7
    print("{%d, %d, %d, %d, %d, %d, %d, %.17g}," % (c + (dow, automation_exact(t))))
