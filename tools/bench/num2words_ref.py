#!/usr/bin/python3
"""Plain-Python peer of the numbers-to-words benchmark (sonaro/text/bench/num2words_bench.cc):
the same spelling rules over the same dictionary (sonaro/text/tests/data/num2words_ru.json) and
the same 10000 numbers, timed on one thread. Prints numbers per second and the total length of
the spelled texts in UTF-8 bytes, which must equal the benchmark's text_bytes.

    /usr/bin/python3 tools/bench/num2words_ref.py
"""

import json
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DICT = os.path.join(HERE, "..", "..", "sonaro", "text", "tests", "data", "num2words_ru.json")


def load(path):
    with open(path, encoding="utf-8") as f:
        doc = json.loads("".join(line.rstrip("\n") for line in f))
    units = {int(k): v for k, v in doc["UNITS"].items()}
    orders = {int(k): (1 if v["GENDER"] == "MALE" else 0, v["NAMES"]) for k, v in doc["ORDERS"].items()}
    return units, orders


def plural_form(n):
    if n % 10 == 1 and n % 100 != 11:
        return 0
    if n % 10 in (2, 3, 4) and not 10 <= n % 100 < 20:
        return 1
    return 2


def spell_group(units, g, gender):
    if g == 0:
        return "", 2
    words = []
    h, r = divmod(g, 100)
    if h:
        words.append(units[100 * h])
    if r < 10 or r > 19:
        if r // 10:
            words.append(units[10 * (r // 10)])
        u = g % 10
        if u:
            variants = [v for v in units[u].split(";") if v]
            words.append(variants[gender] if len(variants) >= 2 and gender < len(variants) else units[u])
    else:
        words.append(units[r])
    return " ".join(words), plural_form(g)


def spell_number(units, orders, value):
    """Cardinal, order-zero gender on: each word followed by a blank, highest order first."""
    if value == 0:
        return units[0] + " "
    n, e, words = value, 0, []
    while n > 0:
        gender, names = orders[e]
        n, g = divmod(n, 1000)
        s, f = spell_group(units, g, gender)
        if not s and e > 0:
            words.append(s)
        else:
            words.append(names[f] if f < len(names) else "")
            words.append(s)
        e += 3
    return "".join(w + " " for w in reversed(words))


def bench_numbers(count):
    x, out = 20, []
    for i in range(count):
        x = (x * 1103515245 + 12345) % 2147483648
        out.append(str(x >> (i % 31)))
    return out


def main():
    units, orders = load(DICT)
    numbers = bench_numbers(10000)

    def run():
        return sum(len(spell_number(units, orders, int(t)).encode("utf-8")) for t in numbers)

    chars = run()
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < 1.0:
        run()
        runs += 1
    elapsed = (time.perf_counter() - start) / runs
    print(f"python num2words, 10000 numbers: {elapsed * 1e3:8.2f} ms  {len(numbers) / elapsed:10.0f} numbers/s  "
          f"text_bytes {chars}")


if __name__ == "__main__":
    main()
