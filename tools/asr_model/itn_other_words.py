"""Words that are not numbers, for the inverse-normalisation tagger to leave as they are.

The recogniser can hand the tagger its language model's special tokens, and a model with a
larger vocabulary any word at all. Such a word reaches the network as the input vocabulary's
unknown id, or, when every letter of it is one of the number words' letters, spelled as
subwords ("стол" is ▁СТО Л). Words the rule engine rewrites itself (its dictionary
num2words_ru.json: number words in every case, ordinals, months, kind words, symbols) are left
out, since the rules are what the network is compared with.

other_words(seed) draws two pools from the same kinds, one for training and one for the held-out
phrases, disjoint but for the three special tokens and the number words cut short ("двест"):
each of those is one subword of the vocabulary, a token of its own, which the network can only
learn from seeing it, so all of them are in both.
"""

import json
import os
import random

from numbers_ru import HUNDREDS, ONES, TENS

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RULES_DICT = os.path.join(ROOT, "sonaro", "text", "tests", "data", "num2words_ru.json")

SPECIAL_TOKENS = ["<unk>", "<s>", "</s>"]

# Everyday words of the kind a general model writes between numbers.
RUSSIAN = """
и в на с по к у о от за из до для без над под при про через между около после перед
да нет не ни или а но что как где когда кто это тот этот там тут здесь вот уже еще
только очень можно нужно надо будет было были есть был была дом дома улица квартира
корпус строение подъезд этаж офис телефон код счет карта банк рубль рублей копеек
минута минуты минут секунда секунд час часа часов день дня дней неделя месяц лет
время утро вечер ночь сегодня завтра вчера раз разом штук штука метров километров
грамм литр литров дробь точка запятая тире скобка плюс минус равно примерно около
привет спасибо пожалуйста алло слушаю хорошо ладно понятно итак значит короче ну
вагон место поезд рейс автобус маршрут кабинет палата билет заказ артикул модель
серия версия страница глава пункт статья глава том касса окно ряд сектор
стол стоп стон сорт тост сеть весь вес сон нос лето село стена трос сито
""".split()

LATIN = """
hello ok okay test code id no yes wifi sms email usb pin eur usd km kg www com
one two three plus line page room item box mode step lot case flat bus
""".split()

SYMBOLS = ["@", "&", "*", "=", "$", "№", "~", "^", "|", "\\", "<", ">", "(", ")", "[", "]", "{", "}"]

NUMBER_WORDS = [w for w in ONES + TENS + HUNDREDS if w]


def rules_words():
    """Every word the rule engine's dictionary knows, upper case."""
    with open(RULES_DICT, encoding="utf-8") as f:
        data = json.load(f)
    words = set()

    def walk(value):
        if isinstance(value, str):
            words.update(part.strip().upper() for part in value.split(";") if part.strip())
        elif isinstance(value, dict):
            for key, item in value.items():
                words.add(key.upper())
                walk(item)
        elif isinstance(value, list):
            for item in value:
                walk(item)

    walk(data)
    return words


def spelled_words(rng, letters, count, known):
    """Words of the number words' letters that are none of the known words: random letter
    strings, and number words with letters after them ("сторо")."""
    out = set()
    while len(out) < count:
        if rng.randrange(2) == 0:
            word = "".join(rng.choice(letters) for _ in range(rng.randint(1, 8)))
        else:
            word = rng.choice(NUMBER_WORDS) + "".join(rng.choice(letters) for _ in range(rng.randint(1, 3)))
        if word.upper() not in known:
            out.add(word)
    return sorted(out)


def cut_words(known):
    """Every number word cut short that is no known word ("двест", "с")."""
    return sorted({w[:n] for w in NUMBER_WORDS for n in range(1, len(w))} - {w.lower() for w in known}
                  - set(NUMBER_WORDS))


def latin_words(rng, count):
    out = set()
    while len(out) < count:
        out.add("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 8))))
    return sorted(out)


def split_pool(words, rng):
    """Two disjoint halves of a word list, in a fixed order."""
    words = sorted(set(words))
    rng.shuffle(words)
    half = len(words) // 2
    return words[:half], words[half:]


def other_words(seed, letters):
    """(training pool, held-out pool): each a list of (kind, words) pairs; the kinds are drawn
    with the same weights in both."""
    rng = random.Random(seed)
    known = rules_words() | {w.upper() for w in NUMBER_WORDS}
    letters = [c.lower() for c in letters]
    russian = [w for w in RUSSIAN if w.upper() not in known and all(c.isalpha() for c in w)]
    cut = cut_words(known)
    pools = [(SPECIAL_TOKENS, SPECIAL_TOKENS), split_pool(russian, rng), split_pool(LATIN + latin_words(rng, 400), rng),
             split_pool(SYMBOLS, rng), split_pool(spelled_words(rng, letters, 800, known), rng), (cut, cut)]
    weights = [3, 2, 2, 1, 1, 2]
    train = [(w, p[0]) for w, p in zip(weights, pools)]
    held = [(w, p[1]) for w, p in zip(weights, pools)]
    return train, held


def draw(rng, pool):
    """One word of a pool: a kind by its weight, then a word of that kind."""
    total = sum(w for w, _ in pool)
    pick = rng.randrange(total)
    for weight, words in pool:
        if pick < weight:
            return rng.choice(words)
        pick -= weight
    raise AssertionError("unreachable")
