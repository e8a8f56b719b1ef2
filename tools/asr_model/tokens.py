"""Output token inventory of the acoustic model: CTC blank, the BPE word marker, the 33
upper-case Russian letters. Ids follow the list order."""

BLANK = "<blank>"
WORD_MARKER = "\u2581"
LETTERS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
TOKENS = [BLANK, WORD_MARKER] + list(LETTERS)
TOKEN_ID = {t: i for i, t in enumerate(TOKENS)}
assert len(LETTERS) == 33

# The archive numbers the outputs otherwise: the word marker 0, the blank 1, the letters as in
# training. The network emits the marker, which carries no sound, at a stream's very first
# frames whatever silence follows; the decoders time a word by its symbols above 0, so a marker
# numbered 0 leaves the first word's start where its first letter is.
ARCHIVE_TOKENS = [WORD_MARKER, BLANK] + list(LETTERS)
ARCHIVE_ID = {t: i for i, t in enumerate(ARCHIVE_TOKENS)}
# Archive output i is training output ARCHIVE_ORDER[i] (the order is its own inverse).
ARCHIVE_ORDER = [TOKEN_ID[t] for t in ARCHIVE_TOKENS]
assert [ARCHIVE_ORDER[i] for i in ARCHIVE_ORDER] == list(range(len(TOKENS)))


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
    """The training numbering (the archive's is ARCHIVE_TOKENS)."""
    with open(path, "w", encoding="utf-8") as f:
        for i, t in enumerate(TOKENS):
            f.write(f"{i}\t{t}\n")
