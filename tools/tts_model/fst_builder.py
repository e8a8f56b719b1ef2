"""Weighted byte transducers built from small pieces, written in OpenFst's text format and
compiled with OpenFst's command-line tools (Debian's libfst-tools).

Labels are bytes: 1 to 255, 0 is epsilon. Weights are tropical costs and never negative, so no
cycle can lower a path's cost. Every piece given to star() or plus() must read at least one
byte on each path: a cycle that reads nothing would let a path write without end.
"""
import os
import subprocess
import tempfile


class Fst:
    """States 0..count-1, `start`, `finals` {state: weight} and arcs (src, dst, in, out, w)."""

    def __init__(self):
        self.count = 0
        self.start = None
        self.finals = {}
        self.arcs = []

    def add_state(self):
        self.count += 1
        return self.count - 1

    def add_arc(self, src, dst, ilabel, olabel, weight=0.0):
        if weight < 0:
            raise ValueError(f"negative weight {weight}")
        if not (0 <= ilabel <= 255 and 0 <= olabel <= 255):
            raise ValueError(f"label beyond a byte: {ilabel}:{olabel}")
        self.arcs.append((src, dst, ilabel, olabel, float(weight)))

    def embed(self, other):
        """Copies `other`'s states and arcs in; returns its start and finals here."""
        offset = self.count
        self.count += other.count
        for src, dst, i, o, w in other.arcs:
            self.arcs.append((src + offset, dst + offset, i, o, w))
        return other.start + offset, {s + offset: w for s, w in other.finals.items()}

    def text(self):
        """OpenFst's text format: the start state is renumbered 0, since fstcompile takes the
        first line's source as the start."""
        order = [self.start] + [s for s in range(self.count) if s != self.start]
        number = {s: n for n, s in enumerate(order)}
        by_source = {}
        for src, dst, i, o, w in self.arcs:
            by_source.setdefault(number[src], []).append((number[dst], i, o, w))
        lines = []
        for src in range(self.count):
            for dst, i, o, w in by_source.get(src, []):
                lines.append(f"{src}\t{dst}\t{i}\t{o}" + (f"\t{w:g}" if w else ""))
            if order[src] in self.finals:
                w = self.finals[order[src]]
                lines.append(f"{src}" + (f"\t{w:g}" if w else ""))
        return "\n".join(lines) + "\n"


def _utf8(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def _add_path(f, src, dst, inp, out, weight):
    """Arcs from src to dst reading the bytes `inp` and writing `out` (not both empty)."""
    steps = max(len(inp), len(out))
    state = src
    for k in range(steps):
        nxt = dst if k + 1 == steps else f.add_state()
        f.add_arc(state, nxt, inp[k] if k < len(inp) else 0, out[k] if k < len(out) else 0,
                  weight if k == 0 else 0.0)
        state = nxt


def rewrite(inp, out, weight=0.0):
    """Reads `inp` and writes `out` (str as UTF-8, or bytes; either may be empty)."""
    inp, out = _utf8(inp), _utf8(out)
    f = Fst()
    f.start = f.add_state()
    if not inp and not out:
        f.finals[f.start] = weight
        return f
    end = f.add_state()
    f.finals[end] = 0.0
    _add_path(f, f.start, end, inp, out, weight)
    return f


def drop(text):
    return rewrite(text, b"")


def insert(text):
    return rewrite(b"", text)


def string_map(pairs, weight=0.0):
    """Reads one input of `pairs` [(input, output)] and writes its output (str as UTF-8, or
    bytes; no input empty), all between one start and one end state. Built as a union of
    rewrites instead, every state that reaches it would get a copy of all its first arcs, and
    every state after it one per end state, once the empty arcs are removed."""
    f = Fst()
    f.start = f.add_state()
    end = f.add_state()
    f.finals[end] = 0.0
    for inp, out in pairs:
        inp, out = _utf8(inp), _utf8(out)
        if not inp:
            raise ValueError("an empty input in a string map")
        _add_path(f, f.start, end, inp, out, weight)
    return f


def byte_map(pairs, weight=0.0):
    """Reads one byte b of `pairs` {b: written bytes} and writes pairs[b]."""
    return string_map([(bytes([b]), out) for b, out in sorted(pairs.items())], weight)


def byte_class(accepted, weight=0.0):
    """Reads and writes any one byte of `accepted`."""
    return byte_map({b: bytes([b]) for b in accepted}, weight)


def union(*parts):
    f = Fst()
    f.start = f.add_state()
    for part in parts:
        start, finals = f.embed(part)
        f.add_arc(f.start, start, 0, 0)
        f.finals.update(finals)
    return f


def concat(*parts):
    f = Fst()
    f.start = f.add_state()
    ends = {f.start: 0.0}
    for part in parts:
        start, finals = f.embed(part)
        for end, w in ends.items():
            f.add_arc(end, start, 0, 0, w)
        ends = finals
    f.finals = dict(ends)
    return f


def star(part):
    f = Fst()
    hub = f.start = f.add_state()
    start, finals = f.embed(part)
    f.add_arc(hub, start, 0, 0)
    for end, w in finals.items():
        f.add_arc(end, hub, 0, 0, w)
    f.finals[hub] = 0.0
    return f


def plus(part):
    return concat(part, star(part))


def optional(part):
    return union(part, rewrite(b"", b""))


def compile_fst(fst, path):
    """Compiles `fst` into the OpenFst binary file `path` (vector type, standard arcs), with
    the arcs that read and write nothing removed and every state's arcs sorted by input label,
    which lets composition look up the next byte instead of scanning."""
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, "grammar.txt")
        with open(text, "w", encoding="ascii") as f:
            f.write(fst.text())
        compiled = os.path.join(tmp, "compiled.fst")
        plain = os.path.join(tmp, "plain.fst")
        subprocess.run(["fstcompile", "--arc_type=standard", "--fst_type=vector", text, compiled], check=True)
        subprocess.run(["fstrmepsilon", compiled, plain], check=True)
        subprocess.run(["fstarcsort", "--sort_type=ilabel", plain, path], check=True)
