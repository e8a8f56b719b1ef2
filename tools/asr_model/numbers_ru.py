"""Russian cardinal numbers 0..999 written as words, and the phrase lists built from them."""

ONES = ["ноль", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять",
        "десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать",
        "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"]
TENS = ["", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят",
        "восемьдесят", "девяносто"]
HUNDREDS = ["", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот",
            "восемьсот", "девятьсот"]


def number_words(n):
    """243 -> "двести сорок три"; 0 -> "ноль"."""
    if not 0 <= n <= 999:
        raise ValueError(f"number out of range: {n}")
    if n == 0:
        return ONES[0]
    words = []
    if n >= 100:
        words.append(HUNDREDS[n // 100])
    rest = n % 100
    if rest >= 20:
        words.append(TENS[rest // 10])
        if rest % 10:
            words.append(ONES[rest % 10])
    elif rest:
        words.append(ONES[rest])
    return " ".join(words)


def phrase_text(numbers):
    return " ".join(number_words(n) for n in numbers)


def words_to_digits(text):
    """The inverse of phrase_text, read left to right: each number takes a hundreds word, a tens
    word and a ones word, each optional but in that order (a teen or ten-to-nineteen word fills
    tens and ones); the first word that cannot continue it starts the next number.
    "триста шестьдесят три шестьсот семь" -> "363 607"; words that are no number stay. Zero is
    a number of its own (the test recordings hold none)."""
    hundreds = {w: 100 * i for i, w in enumerate(HUNDREDS) if w}
    tens = {w: 10 * i for i, w in enumerate(TENS) if w}
    ones = {w: i for i, w in enumerate(ONES)}
    out, value, slot = [], None, 0  # slot: 1 after hundreds, 2 after tens, 3 after ones

    def close():
        nonlocal value, slot
        if value is not None:
            out.append(str(value))
        value, slot = None, 0

    for w in text.split():
        if w in hundreds:
            kind, v = 1, hundreds[w]
        elif w in tens:
            kind, v = 2, tens[w]
        elif w in ones:
            kind, v = (3, ones[w]) if ones[w] < 10 else (2.5, ones[w])
        else:
            close()
            out.append(w)
            continue
        # Zero is a number of its own; a teen takes both the tens and the ones slot.
        if value is not None and (kind <= slot or (kind == 2.5 and slot >= 2) or v == 0 or value == 0):
            close()
        value = v if value is None else value + v
        slot = 3 if kind == 2.5 else kind
        if v == 0:
            close()
    close()
    return " ".join(out)
