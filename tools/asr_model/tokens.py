"""Output token inventory of the acoustic model: CTC blank, the BPE word marker, the 33
upper-case Russian letters. Ids follow the list order."""

BLANK = "<blank>"
WORD_MARKER = "\u2581"
LETTERS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
TOKENS = [BLANK, WORD_MARKER] + list(LETTERS)
TOKEN_ID = {t: i for i, t in enumerate(TOKENS)}
assert len(LETTERS) == 33


def encode(text):
    """Phrase text -> token ids, as the BPE encoder spells it: every word starts with the marker."""
    ids = []
    for word in text.upper().split():
        ids.append(TOKEN_ID[WORD_MARKER])
        ids.extend(TOKEN_ID[c] for c in word)
    return ids


def decode(ids):
    """Token ids (no blanks) -> text with single blanks between words."""
    return "".join(" " if TOKENS[i] == WORD_MARKER else TOKENS[i] for i in ids).strip()


def write_token_file(path):
    with open(path, "w", encoding="utf-8") as f:
        for i, t in enumerate(TOKENS):
            f.write(f"{i}\t{t}\n")
