"""Reads a TensorFlow Lite flatbuffer into plain Python objects.

Written from the public format's field numbers with the flatbuffers runtime's
generic table access, so it shares nothing with the C++ reader it checks.
"""
import struct

import flatbuffers
from flatbuffers import number_types as N
from flatbuffers.table import Table

TYPES = {0: ("float32", 4), 1: ("float16", 2), 2: ("int32", 4), 3: ("uint8", 1), 9: ("int8", 1)}
CUSTOM = 32


def _field(tab, slot):
    return tab.Offset(4 + 2 * slot)


def _scalar(tab, slot, flags, default):
    o = _field(tab, slot)
    return tab.Get(flags, o + tab.Pos) if o else default


def _string(tab, slot):
    o = _field(tab, slot)
    return tab.String(o + tab.Pos).decode() if o else None


def _vector_len(tab, slot):
    o = _field(tab, slot)
    return tab.VectorLen(o) if o else 0


def _int_vector(tab, slot):
    o = _field(tab, slot)
    if not o:
        return []
    start = tab.Vector(o)
    return [tab.Get(N.Int32Flags, start + 4 * i) for i in range(tab.VectorLen(o))]


def _bytes(tab, slot):
    o = _field(tab, slot)
    if not o:
        return b""
    start = tab.Vector(o)
    return bytes(tab.Bytes[start:start + tab.VectorLen(o)])


def _tables(tab, slot):
    o = _field(tab, slot)
    if not o:
        return []
    start = tab.Vector(o)
    out = []
    for i in range(tab.VectorLen(o)):
        t = Table(tab.Bytes, tab.Indirect(start + 4 * i))
        out.append(t)
    return out


def _table(tab, slot):
    o = _field(tab, slot)
    return Table(tab.Bytes, tab.Indirect(o + tab.Pos)) if o else None


# Option tables by union type: (name, [(field, slot, flags, default)]).
OPTIONS = {
    1: ("conv", [("padding", 0, N.Int8Flags, 0), ("stride_w", 1, N.Int32Flags, 0),
                 ("stride_h", 2, N.Int32Flags, 0), ("act", 3, N.Int8Flags, 0),
                 ("dil_w", 4, N.Int32Flags, 1), ("dil_h", 5, N.Int32Flags, 1)]),
    2: ("dwconv", [("padding", 0, N.Int8Flags, 0), ("stride_w", 1, N.Int32Flags, 0),
                   ("stride_h", 2, N.Int32Flags, 0), ("multiplier", 3, N.Int32Flags, 0),
                   ("act", 4, N.Int8Flags, 0), ("dil_w", 5, N.Int32Flags, 1),
                   ("dil_h", 6, N.Int32Flags, 1)]),
    5: ("pool", [("padding", 0, N.Int8Flags, 0), ("stride_w", 1, N.Int32Flags, 0),
                 ("stride_h", 2, N.Int32Flags, 0), ("filter_w", 3, N.Int32Flags, 0),
                 ("filter_h", 4, N.Int32Flags, 0), ("act", 5, N.Int8Flags, 0)]),
    11: ("add", [("act", 0, N.Int8Flags, 0)]),
    15: ("resize", [("align_corners", 2, N.BoolFlags, False),
                    ("half_pixel_centers", 3, N.BoolFlags, False)]),
    21: ("mul", [("act", 0, N.Int8Flags, 0)]),
}


def read_model(data):
    buf = bytearray(data)
    root = Table(buf, flatbuffers.encode.Get(flatbuffers.packer.uoffset, buf, 0))
    model = {"description": _string(root, 3), "opcodes": [], "tensors": [], "ops": []}
    for c in _tables(root, 1):
        code = max(_scalar(c, 0, N.Int8Flags, 0), _scalar(c, 3, N.Int32Flags, 0))
        model["opcodes"].append({"code": code, "custom": _string(c, 1),
                                 "version": _scalar(c, 2, N.Int32Flags, 1)})
    buffers = [_bytes(b, 0) for b in _tables(root, 4)]
    graph = _tables(root, 2)[0]
    for t in _tables(graph, 0):
        type_id = _scalar(t, 1, N.Int8Flags, 0)
        buf = _scalar(t, 2, N.Uint32Flags, 0)
        model["tensors"].append({"shape": _int_vector(t, 0), "type": TYPES[type_id][0],
                                 "data": buffers[buf] if buf < len(buffers) else b"",
                                 "name": _string(t, 3)})
    model["inputs"] = _int_vector(graph, 1)
    model["outputs"] = _int_vector(graph, 2)
    for op in _tables(graph, 3):
        opcode = model["opcodes"][_scalar(op, 0, N.Uint32Flags, 0)]
        entry = {"code": opcode["code"], "custom": opcode["custom"],
                 "inputs": _int_vector(op, 1), "outputs": _int_vector(op, 2),
                 "custom_options": _bytes(op, 5), "options": {}}
        kind = _scalar(op, 3, N.Uint8Flags, 0)
        opts = _table(op, 4)
        if kind in OPTIONS and opts is not None:
            name, fields = OPTIONS[kind]
            entry["options"] = {f: _scalar(opts, s, fl, d) for f, s, fl, d in fields}
            entry["options_kind"] = name
        model["ops"].append(entry)
    return model


def transpose_conv_params(custom_options):
    padding, stride_w, stride_h = struct.unpack("<iii", custom_options[:12])
    return padding, stride_w, stride_h
