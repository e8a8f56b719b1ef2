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
