"""Russian numerals from the grammar: the words, their declension and whole numbers read aloud.

Upper case, Е written for Ё, as the engine's vocabularies spell words. Nothing here follows the
engine's spelling algorithm: cardinal() reads a number the way a grammar book does, so it can
check the engine's output.
"""

CASES = ["nomn", "gent", "datv", "accs", "ablt", "loct"]
GENDERS = ["masc", "femn", "neut"]

ONES = ["НОЛЬ", "ОДИН", "ДВА", "ТРИ", "ЧЕТЫРЕ", "ПЯТЬ", "ШЕСТЬ", "СЕМЬ", "ВОСЕМЬ", "ДЕВЯТЬ",
        "ДЕСЯТЬ", "ОДИННАДЦАТЬ", "ДВЕНАДЦАТЬ", "ТРИНАДЦАТЬ", "ЧЕТЫРНАДЦАТЬ", "ПЯТНАДЦАТЬ",
        "ШЕСТНАДЦАТЬ", "СЕМНАДЦАТЬ", "ВОСЕМНАДЦАТЬ", "ДЕВЯТНАДЦАТЬ"]
TENS = {20: "ДВАДЦАТЬ", 30: "ТРИДЦАТЬ", 40: "СОРОК", 50: "ПЯТЬДЕСЯТ", 60: "ШЕСТЬДЕСЯТ",
        70: "СЕМЬДЕСЯТ", 80: "ВОСЕМЬДЕСЯТ", 90: "ДЕВЯНОСТО"}
HUNDREDS = {100: "СТО", 200: "ДВЕСТИ", 300: "ТРИСТА", 400: "ЧЕТЫРЕСТА", 500: "ПЯТЬСОТ",
            600: "ШЕСТЬСОТ", 700: "СЕМЬСОТ", 800: "ВОСЕМЬСОТ", 900: "ДЕВЯТЬСОТ"}

# Orders of a thousand: grammatical gender and the noun in the forms that follow
# one, two to four, and five or more.
ORDERS = {3: ("femn", ["ТЫСЯЧА", "ТЫСЯЧИ", "ТЫСЯЧ"]),
          6: ("masc", ["МИЛЛИОН", "МИЛЛИОНА", "МИЛЛИОНОВ"]),
          9: ("masc", ["МИЛЛИАРД", "МИЛЛИАРДА", "МИЛЛИАРДОВ"])}

# Ordinal adjectives: 1..19, tens, hundreds, and the orders.
ORDINALS = {1: "ПЕРВЫЙ", 2: "ВТОРОЙ", 3: "ТРЕТИЙ", 4: "ЧЕТВЕРТЫЙ", 5: "ПЯТЫЙ", 6: "ШЕСТОЙ",
            7: "СЕДЬМОЙ", 8: "ВОСЬМОЙ", 9: "ДЕВЯТЫЙ", 10: "ДЕСЯТЫЙ", 11: "ОДИННАДЦАТЫЙ",
            12: "ДВЕНАДЦАТЫЙ", 13: "ТРИНАДЦАТЫЙ", 14: "ЧЕТЫРНАДЦАТЫЙ", 15: "ПЯТНАДЦАТЫЙ",
            16: "ШЕСТНАДЦАТЫЙ", 17: "СЕМНАДЦАТЫЙ", 18: "ВОСЕМНАДЦАТЫЙ", 19: "ДЕВЯТНАДЦАТЫЙ",
            20: "ДВАДЦАТЫЙ", 30: "ТРИДЦАТЫЙ", 40: "СОРОКОВОЙ", 50: "ПЯТИДЕСЯТЫЙ",
            60: "ШЕСТИДЕСЯТЫЙ", 70: "СЕМИДЕСЯТЫЙ", 80: "ВОСЬМИДЕСЯТЫЙ", 90: "ДЕВЯНОСТЫЙ",
            100: "СОТЫЙ", 200: "ДВУХСОТЫЙ", 300: "ТРЕХСОТЫЙ", 400: "ЧЕТЫРЕХСОТЫЙ",
            500: "ПЯТИСОТЫЙ", 600: "ШЕСТИСОТЫЙ", 700: "СЕМИСОТЫЙ", 800: "ВОСЬМИСОТЫЙ",
            900: "ДЕВЯТИСОТЫЙ", 1000: "ТЫСЯЧНЫЙ", 1000000: "МИЛЛИОННЫЙ", 1000000000: "МИЛЛИАРДНЫЙ"}

MONTHS = ["ЯНВАРЬ", "ФЕВРАЛЬ", "МАРТ", "АПРЕЛЬ", "МАЙ", "ИЮНЬ", "ИЮЛЬ", "АВГУСТ", "СЕНТЯБРЬ",
          "ОКТЯБРЬ", "НОЯБРЬ", "ДЕКАБРЬ"]


def _soft_numeral(word):
    """ПЯТЬ, ДЕСЯТЬ, ДВАДЦАТЬ ...: the third declension; ВОСЕМЬ drops its fleeting Е."""
    stem = word[:-1]
    oblique = "ВОСЬМ" if word == "ВОСЕМЬ" else stem
    return {"nomn": word, "gent": oblique + "И", "datv": oblique + "И", "accs": word,
            "ablt": word + "Ю", "loct": oblique + "И"}


def cardinal_cases(n):
    """The six case forms of a cardinal word other than ОДИН and ДВА (inanimate accusative)."""
    if n == 0:
        return dict(zip(CASES, ["НОЛЬ", "НОЛЯ", "НОЛЮ", "НОЛЬ", "НОЛЕМ", "НОЛЕ"]))
    if n == 3:
        return dict(zip(CASES, ["ТРИ", "ТРЕХ", "ТРЕМ", "ТРИ", "ТРЕМЯ", "ТРЕХ"]))
    if n == 4:
        return dict(zip(CASES, ["ЧЕТЫРЕ", "ЧЕТЫРЕХ", "ЧЕТЫРЕМ", "ЧЕТЫРЕ", "ЧЕТЫРЬМЯ", "ЧЕТЫРЕХ"]))
    if 5 <= n <= 20 or n == 30:
        return _soft_numeral(ONES[n] if n < 20 else TENS[n])
    if n == 40:
        return dict(zip(CASES, ["СОРОК", "СОРОКА", "СОРОКА", "СОРОК", "СОРОКА", "СОРОКА"]))
    if n in (50, 60, 70, 80):
        first = _soft_numeral(ONES[n // 10])
        return {"nomn": TENS[n], "gent": first["gent"] + "ДЕСЯТИ", "datv": first["datv"] + "ДЕСЯТИ",
                "accs": TENS[n], "ablt": first["ablt"] + "ДЕСЯТЬЮ", "loct": first["loct"] + "ДЕСЯТИ"}
    if n == 90:
        return dict(zip(CASES, ["ДЕВЯНОСТО", "ДЕВЯНОСТА", "ДЕВЯНОСТА", "ДЕВЯНОСТО", "ДЕВЯНОСТА",
                                "ДЕВЯНОСТА"]))
    if n == 100:
        return dict(zip(CASES, ["СТО", "СТА", "СТА", "СТО", "СТА", "СТА"]))
    if n in HUNDREDS:
        first = cardinal_cases(n // 100) if n // 100 >= 3 else two_forms("masc")
        return {"nomn": HUNDREDS[n], "gent": first["gent"] + "СОТ", "datv": first["datv"] + "СТАМ",
                "accs": HUNDREDS[n], "ablt": first["ablt"] + "СТАМИ", "loct": first["loct"] + "СТАХ"}
    raise ValueError(f"no cardinal word for {n}")


def one_forms(gender):
    """ОДИН in the singular of a gender, by case."""
    forms = {"masc": ["ОДИН", "ОДНОГО", "ОДНОМУ", "ОДИН", "ОДНИМ", "ОДНОМ"],
             "femn": ["ОДНА", "ОДНОЙ", "ОДНОЙ", "ОДНУ", "ОДНОЙ", "ОДНОЙ"],
             "neut": ["ОДНО", "ОДНОГО", "ОДНОМУ", "ОДНО", "ОДНИМ", "ОДНОМ"]}[gender]
    return dict(zip(CASES, forms))


def two_forms(gender):
    """ДВА of a gender (the feminine differs only where it is ДВЕ), by case."""
    nom = "ДВЕ" if gender == "femn" else "ДВА"
    return dict(zip(CASES, [nom, "ДВУХ", "ДВУМ", nom, "ДВУМЯ", "ДВУХ"]))


_HARD = {"masc": ["ЫЙ", "ОГО", "ОМУ", "ЫЙ", "ЫМ", "ОМ"],
         "femn": ["АЯ", "ОЙ", "ОЙ", "УЮ", "ОЙ", "ОЙ"],
         "neut": ["ОЕ", "ОГО", "ОМУ", "ОЕ", "ЫМ", "ОМ"],
         "plur": ["ЫЕ", "ЫХ", "ЫМ", "ЫЕ", "ЫМИ", "ЫХ"]}
_THIRD = {"masc": ["ТРЕТИЙ", "ТРЕТЬЕГО", "ТРЕТЬЕМУ", "ТРЕТИЙ", "ТРЕТЬИМ", "ТРЕТЬЕМ"],
          "femn": ["ТРЕТЬЯ", "ТРЕТЬЕЙ", "ТРЕТЬЕЙ", "ТРЕТЬЮ", "ТРЕТЬЕЙ", "ТРЕТЬЕЙ"],
          "neut": ["ТРЕТЬЕ", "ТРЕТЬЕГО", "ТРЕТЬЕМУ", "ТРЕТЬЕ", "ТРЕТЬИМ", "ТРЕТЬЕМ"],
          "plur": ["ТРЕТЬИ", "ТРЕТЬИХ", "ТРЕТЬИМ", "ТРЕТЬИ", "ТРЕТЬИМИ", "ТРЕТЬИХ"]}


def ordinal_forms(word):
    """An ordinal adjective by number or gender ("masc", "femn", "neut", "plur") and case.

    Hard stems end in -ЫЙ or, stressed, -ОЙ (ВТОРОЙ, СОРОКОВОЙ); ТРЕТИЙ has its own stem.
    The masculine accusative is the inanimate one.
    """
    if word == "ТРЕТИЙ":
        return {g: dict(zip(CASES, f)) for g, f in _THIRD.items()}
    stem, ending = word[:-2], word[-2:]
    if ending not in ("ЫЙ", "ОЙ"):
        raise ValueError(f"not a hard ordinal: {word}")
    out = {g: dict(zip(CASES, [stem + e for e in f])) for g, f in _HARD.items()}
    if ending == "ОЙ":
        out["masc"]["nomn"] = out["masc"]["accs"] = word
    return out


def noun_forms(singular, plural):
    """A noun's six singular and six plural case forms, given as two lists."""
    return {"sing": dict(zip(CASES, singular)), "plur": dict(zip(CASES, plural))}


YEAR = noun_forms(["ГОД", "ГОДА", "ГОДУ", "ГОД", "ГОДОМ", "ГОДУ"],
                  ["ГОДЫ", "ЛЕТ", "ГОДАМ", "ГОДЫ", "ГОДАМИ", "ГОДАХ"])
PERCENT = noun_forms(["ПРОЦЕНТ", "ПРОЦЕНТА", "ПРОЦЕНТУ", "ПРОЦЕНТ", "ПРОЦЕНТОМ", "ПРОЦЕНТЕ"],
                     ["ПРОЦЕНТЫ", "ПРОЦЕНТОВ", "ПРОЦЕНТАМ", "ПРОЦЕНТЫ", "ПРОЦЕНТАМИ", "ПРОЦЕНТАХ"])
NUMBER = noun_forms(["НОМЕР", "НОМЕРА", "НОМЕРУ", "НОМЕР", "НОМЕРОМ", "НОМЕРЕ"],
                    ["НОМЕРА", "НОМЕРОВ", "НОМЕРАМ", "НОМЕРА", "НОМЕРАМИ", "НОМЕРАХ"])


def month_forms(name):
    """A month name (all are masculine) in the singular, by case."""
    if name == "МАЙ":
        return dict(zip(CASES, ["МАЙ", "МАЯ", "МАЮ", "МАЙ", "МАЕМ", "МАЕ"]))
    if name.endswith("Ь"):
        stem = name[:-1]
        return dict(zip(CASES, [name, stem + "Я", stem + "Ю", name, stem + "ЕМ", stem + "Е"]))
    return dict(zip(CASES, [name, name + "А", name + "У", name, name + "ОМ", name + "Е"]))


def plural_class(n):
    """0 after one (21, 101), 1 after two to four (22, 103), 2 otherwise (5, 11, 12)."""
    if n % 10 == 1 and n % 100 != 11:
        return 0
    if n % 10 in (2, 3, 4) and not 10 <= n % 100 < 20:
        return 1
    return 2


def _below_thousand(n, gender):
    words = []
    if n >= 100:
        words.append(HUNDREDS[n // 100 * 100])
    rest = n % 100
    if rest >= 20:
        words.append(TENS[rest // 10 * 10])
        rest %= 10
    if rest == 1:
        words.append(one_forms(gender)["nomn"])
    elif rest == 2:
        words.append(two_forms(gender)["nomn"])
    elif rest:
        words.append(ONES[rest])
    return words


def cardinal(n):
    """A non-negative number read as a masculine cardinal in the nominative: 2001 -> "ДВЕ ТЫСЯЧИ ОДИН"."""
    if n == 0:
        return ONES[0]
    if not 0 < n < 10 ** 12:
        raise ValueError(f"number out of range: {n}")
    words = []
    for exponent in (9, 6, 3):
        group = n // 10 ** exponent % 1000
        if group:
            gender, names = ORDERS[exponent]
            words += _below_thousand(group, gender) + [names[plural_class(group)]]
    words += _below_thousand(n % 1000, "masc")
    return " ".join(words)
