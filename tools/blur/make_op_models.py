"""Writes the tiny models of the interpreter's kernel tests, with inputs and
PyTorch reference outputs.

  /usr/bin/python3 tools/blur/make_op_models.py blur/tests/data/ops

For each case NAME: NAME.tflite, and NAME.bin = the input then the expected
output, little-endian float32 (sizes follow from the model's shapes). The
models are written field by field from the format's field numbers; the
expected outputs come from tflite_eval.py. Fixed seed.
"""
import os
import struct
import sys

import flatbuffers
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_eval  # noqa: E402

FLOAT32, FLOAT16, INT32 = 0, 1, 2
SAME, VALID = 0, 1
OPT_CONV, OPT_DW, OPT_POOL, OPT_ADD, OPT_RESIZE, OPT_MUL = 1, 2, 5, 11, 15, 21
ADD, AVG, CONV, DW, DEQ, LOGISTIC, MUL, RELU, RESIZE, CUSTOM, HSWISH = 0, 1, 3, 4, 6, 14, 18, 19, 23, 32, 117


class Graph:
    def __init__(self):
        self.tensors = []  # (shape, type, bytes or None, name)
        self.ops = []      # (code, custom, version, inputs, outputs, opt_type, opt_fields, custom_opts)
        self.inputs, self.outputs = [], []

    def tensor(self, shape, data=None, ttype=FLOAT32, name=None):
        raw = None
        if data is not None:
            dtype = {FLOAT32: "<f4", FLOAT16: "<f2", INT32: "<i4"}[ttype]
            raw = np.asarray(data, dtype=dtype).reshape(shape).tobytes()
        self.tensors.append((list(shape), ttype, raw, name or "t%d" % len(self.tensors)))
        return len(self.tensors) - 1

    def op(self, code, inputs, outputs, opt_type=0, fields=(), custom=None, version=1, custom_opts=b""):
        self.ops.append((code, custom, version, inputs, outputs, opt_type, fields, custom_opts))


def _ivec(b, values):
    return b.CreateNumpyVector(np.asarray(values, dtype=np.int32))


def _tables(b, offsets):
    b.StartVector(4, len(offsets), 4)
    for o in reversed(offsets):
        b.PrependUOffsetTRelative(o)
    return b.EndVector()


def serialize(g, description="op test"):
    b = flatbuffers.Builder(1024)
    codes = []
    for code, custom, version, *_ in g.ops:
        key = (code, custom, version)
        if key not in codes:
            codes.append(key)
    code_offs = []
    for code, custom, version in codes:
        name = b.CreateString(custom) if custom else None
        b.StartObject(4)
        b.PrependInt8Slot(0, min(code, 127), 0)
        if name:
            b.PrependUOffsetTRelativeSlot(1, name, 0)
        b.PrependInt32Slot(2, version, 1)
        b.PrependInt32Slot(3, code, 0)
        code_offs.append(b.EndObject())
    buffers = [None] + [t[2] for t in g.tensors if t[2] is not None]
    buf_offs = []
    for raw in buffers:
        data = b.CreateByteVector(raw) if raw else None
        b.StartObject(3)
        if data:
            b.PrependUOffsetTRelativeSlot(0, data, 0)
        buf_offs.append(b.EndObject())
    tensor_offs, next_buf = [], 1
    for shape, ttype, raw, name in g.tensors:
        s, n = _ivec(b, shape), b.CreateString(name)
        b.StartObject(6)
        b.PrependUOffsetTRelativeSlot(0, s, 0)
        b.PrependInt8Slot(1, ttype, 0)
        if raw is not None:
            b.PrependUint32Slot(2, next_buf, 0)
            next_buf += 1
        b.PrependUOffsetTRelativeSlot(3, n, 0)
        tensor_offs.append(b.EndObject())
    op_offs = []
    for code, custom, version, ins, outs, opt_type, fields, copts in g.ops:
        vi, vo = _ivec(b, ins), _ivec(b, outs)
        opt = None
        if opt_type and fields is not None:  # None: the type without its table
            b.StartObject(8)
            for slot, kind, value in fields:
                # Default 0: every non-zero value is written, even where the format's default is 1.
                {"b": b.PrependInt8Slot, "i": b.PrependInt32Slot, "t": b.PrependBoolSlot}[kind](slot, value, 0)
            opt = b.EndObject()
        co = b.CreateByteVector(copts) if copts else None
        b.StartObject(6)
        b.PrependUint32Slot(0, codes.index((code, custom, version)), 0)
        b.PrependUOffsetTRelativeSlot(1, vi, 0)
        b.PrependUOffsetTRelativeSlot(2, vo, 0)
        if opt_type:
            b.PrependUint8Slot(3, opt_type, 0)
        if opt is not None:
            b.PrependUOffsetTRelativeSlot(4, opt, 0)
        if co:
            b.PrependUOffsetTRelativeSlot(5, co, 0)
        op_offs.append(b.EndObject())
    vt, vops = _tables(b, tensor_offs), _tables(b, op_offs)
    gi, go = _ivec(b, g.inputs), _ivec(b, g.outputs)
    b.StartObject(5)
    b.PrependUOffsetTRelativeSlot(0, vt, 0)
    b.PrependUOffsetTRelativeSlot(1, gi, 0)
    b.PrependUOffsetTRelativeSlot(2, go, 0)
    b.PrependUOffsetTRelativeSlot(3, vops, 0)
    sub = b.EndObject()
    vcodes, vsubs, vbufs = _tables(b, code_offs), _tables(b, [sub]), _tables(b, buf_offs)
    desc = b.CreateString(description)
    b.StartObject(5)
    b.PrependUint32Slot(0, 3, 0)
    b.PrependUOffsetTRelativeSlot(1, vcodes, 0)
    b.PrependUOffsetTRelativeSlot(2, vsubs, 0)
    b.PrependUOffsetTRelativeSlot(3, desc, 0)
    b.PrependUOffsetTRelativeSlot(4, vbufs, 0)
    b.Finish(b.EndObject(), file_identifier=b"TFL3")
    return bytes(b.Output())


def conv_fields(padding, sw, sh, act=0, dw=1, dh=1):
    return [(0, "b", padding), (1, "i", sw), (2, "i", sh), (3, "b", act), (4, "i", dw), (5, "i", dh)]


def dw_fields(padding, sw, sh, mult, act=0):
    return [(0, "b", padding), (1, "i", sw), (2, "i", sh), (3, "i", mult), (4, "b", act),
            (5, "i", 1), (6, "i", 1)]


def pool_fields(padding, sw, sh, fw, fh, act=0):
    return [(0, "b", padding), (1, "i", sw), (2, "i", sh), (3, "i", fw), (4, "i", fh), (5, "b", act)]


def single(rng, in_shape, build):
    g = Graph()
    x = g.tensor(in_shape)
    g.inputs = [x]
    y = build(g, x, rng)
    g.outputs = [y]
    return g


def r(rng, *shape):
    return rng.standard_normal(shape).astype(np.float32)


def case_conv(padding, stride, act, dil=1, k=3, bias=True):
    def build(g, x, rng):
        w = g.tensor([4, k, k, 3], r(rng, 4, k, k, 3))
        ins = [x, w] + ([g.tensor([4], r(rng, 4))] if bias else [])
        y = g.tensor([1, 1, 1, 4])
        g.op(CONV, ins, [y], OPT_CONV, conv_fields(padding, stride, stride, act, dil, dil))
        return y
    return build


def case_dw(padding, stride, mult, act=0):
    def build(g, x, rng):
        w = g.tensor([1, 3, 3, 3 * mult], r(rng, 1, 3, 3, 3 * mult))
        b = g.tensor([3 * mult], r(rng, 3 * mult))
        y = g.tensor([1, 1, 1, 3 * mult])
        g.op(DW, [x, w, b], [y], OPT_DW, dw_fields(padding, stride, stride, mult, act))
        return y
    return build


def case_pool(padding, stride, f):
    def build(g, x, rng):
        y = g.tensor([1, 1, 1, 3])
        g.op(AVG, [x], [y], OPT_POOL, pool_fields(padding, stride, stride, f, f))
        return y
    return build


def case_unary(code):
    def build(g, x, rng):
        y = g.tensor([1, 1, 1, 1])
        g.op(code, [x], [y])
        return y
    return build


def case_binary(code, other_shape, act=0):
    def build(g, x, rng):
        c = g.tensor(other_shape, r(rng, *other_shape))
        y = g.tensor([1, 1, 1, 1])
        g.op(code, [x, c], [y], OPT_ADD if code == ADD else OPT_MUL, [(0, "b", act)])
        return y
    return build


def case_resize(h, w, align, half):
    def build(g, x, rng):
        s = g.tensor([2], [h, w], INT32)
        y = g.tensor([1, h, w, 3])
        g.op(RESIZE, [x, s], [y], OPT_RESIZE, [(2, "t", align), (3, "t", half)])
        return y
    return build


def case_dequantize_conv():
    # A float16 weight tensor dequantized, then used, as the real model stores its weights.
    def build(g, x, rng):
        w16 = g.tensor([2, 1, 1, 3], r(rng, 2, 1, 1, 3).astype(np.float16), FLOAT16)
        w = g.tensor([2, 1, 1, 3])
        g.op(DEQ, [w16], [w], version=2)
        y = g.tensor([1, 1, 1, 2])
        g.op(CONV, [x, w], [y], OPT_CONV, conv_fields(VALID, 1, 1))
        return y
    return build


def case_tconv(padding, stride, k, oc):
    def build(g, x, rng):
        ic = 3
        w = g.tensor([oc, k, k, ic], r(rng, oc, k, k, ic))
        b = g.tensor([oc], r(rng, oc))
        y = g.tensor([1, 1, 1, oc])
        opts = struct.pack("<iii", 1 if padding == SAME else 2, stride, stride)
        g.op(CUSTOM, [x, w, b], [y], custom="Convolution2DTransposeBias", custom_opts=opts)
        return y
    return build


def case_chain():
    # Every operator in one graph, shaped like a tiny segmentation network.
    def build(g, x, rng):
        def t(shape):
            return g.tensor(shape)
        w16 = g.tensor([8, 3, 3, 3], r(rng, 8, 3, 3, 3).astype(np.float16), FLOAT16)
        w = t([8, 3, 3, 3]); g.op(DEQ, [w16], [w], version=2)
        c1 = t([1, 4, 4, 8]); g.op(CONV, [x, w, g.tensor([8], r(rng, 8))], [c1], OPT_CONV, conv_fields(SAME, 2, 2))
        h1 = t([1, 4, 4, 8]); g.op(HSWISH, [c1], [h1])
        d1 = t([1, 4, 4, 8]); g.op(DW, [h1, g.tensor([1, 3, 3, 8], r(rng, 1, 3, 3, 8)), g.tensor([8], r(rng, 8))], [d1], OPT_DW, dw_fields(SAME, 1, 1, 1))
        r1 = t([1, 4, 4, 8]); g.op(RELU, [d1], [r1])
        p1 = t([1, 1, 1, 8]); g.op(AVG, [r1], [p1], OPT_POOL, pool_fields(VALID, 4, 4, 4, 4))
        s1 = t([1, 1, 1, 8]); g.op(LOGISTIC, [p1], [s1])
        m1 = t([1, 4, 4, 8]); g.op(MUL, [r1, s1], [m1], OPT_MUL, [(0, "b", 0)])
        a1 = t([1, 4, 4, 8]); g.op(ADD, [m1, h1], [a1], OPT_ADD, [(0, "b", 0)])
        z1 = t([1, 8, 8, 8]); g.op(RESIZE, [a1, g.tensor([2], [8, 8], INT32)], [z1], OPT_RESIZE, [(2, "t", False), (3, "t", True)])
        tw = g.tensor([1, 2, 2, 8], r(rng, 1, 2, 2, 8) * 0.3)
        tc = t([1, 16, 16, 1])
        g.op(CUSTOM, [z1, tw, g.tensor([1], r(rng, 1))], [tc], custom="Convolution2DTransposeBias", custom_opts=struct.pack("<iii", 1, 2, 2))
        out = t([1, 16, 16, 1]); g.op(LOGISTIC, [tc], [out])
        return out
    return build


CASES = {
    # name: (input shape, builder)
    "conv_same_s1": ([1, 5, 6, 3], case_conv(SAME, 1, 0)),
    "conv_same_s2_relu6": ([1, 7, 6, 3], case_conv(SAME, 2, 3)),
    "conv_valid_s2_relu": ([1, 7, 8, 3], case_conv(VALID, 2, 1)),
    "conv_valid_dilated_nobias": ([1, 8, 8, 3], case_conv(VALID, 1, 0, dil=2, bias=False)),
    "conv_same_k2_s2": ([1, 5, 5, 3], case_conv(SAME, 2, 0, k=2)),
    "dw_same_s1": ([1, 6, 5, 3], case_dw(SAME, 1, 1)),
    "dw_same_s2_mult2": ([1, 7, 7, 3], case_dw(SAME, 2, 2)),
    "dw_valid_s1_relu6": ([1, 5, 6, 3], case_dw(VALID, 1, 1, 3)),
    "pool_valid_global": ([1, 4, 4, 3], case_pool(VALID, 4, 4)),
    "pool_same_s2_k3": ([1, 5, 6, 3], case_pool(SAME, 2, 3)),
    "relu": ([1, 3, 4, 5], case_unary(RELU)),
    "hard_swish": ([1, 3, 4, 5], case_unary(HSWISH)),
    "logistic": ([1, 3, 4, 5], case_unary(LOGISTIC)),
    "add_same_shape": ([1, 3, 4, 5], case_binary(ADD, [1, 3, 4, 5])),
    "add_broadcast_relu": ([1, 3, 4, 5], case_binary(ADD, [5], 1)),
    "mul_broadcast_channels": ([1, 3, 4, 5], case_binary(MUL, [1, 1, 1, 5])),
    "mul_broadcast_rows": ([1, 3, 4, 5], case_binary(MUL, [1, 3, 1, 5])),
    "resize_half_pixel": ([1, 3, 4, 3], case_resize(6, 8, False, True)),
    "resize_half_pixel_down": ([1, 6, 7, 3], case_resize(4, 3, False, True)),
    "resize_align_corners": ([1, 3, 4, 3], case_resize(5, 7, True, False)),
    "resize_legacy": ([1, 3, 4, 3], case_resize(7, 5, False, False)),
    "dequantize_conv": ([1, 3, 3, 3], case_dequantize_conv()),
    "tconv_same_s2_k2": ([1, 4, 5, 3], case_tconv(SAME, 2, 2, 2)),
    "tconv_same_s2_k3": ([1, 4, 4, 3], case_tconv(SAME, 2, 3, 1)),
    "tconv_valid_s2_k3": ([1, 3, 4, 3], case_tconv(VALID, 2, 3, 2)),
    "tconv_same_s3_k4": ([1, 3, 3, 3], case_tconv(SAME, 3, 4, 2)),
    "chain_all_ops": ([1, 8, 8, 3], case_chain()),
}


def bad_models():
    """Models the reader or the builder must refuse, each with one fault."""
    def relu_graph():
        g = Graph()
        g.inputs, g.outputs = [g.tensor([1, 2, 2, 1])], [1]
        g.tensor([1, 2, 2, 1])
        return g
    out = {}
    g = relu_graph(); g.op(RELU, [0], [7]); out["bad_tensor_index"] = g
    g = relu_graph(); g.op(RELU, [0], [1]); g.inputs = [5]; out["bad_graph_input"] = g
    g = relu_graph(); g.op(RELU, [0], [1]); g.tensor([1, 2, 2, 1]); g.tensors[-1] = ([2, 2], FLOAT32, b"\0" * 12, "short"); out["bad_buffer_size"] = g
    g = relu_graph(); g.op(99, [0], [1]); out["unknown_builtin"] = g
    g = relu_graph(); g.op(CUSTOM, [0], [1], custom="NoSuchOp"); out["unknown_custom"] = g
    g = relu_graph(); g.op(RELU, [0], [1]); g.tensors[0] = ([1, -2, 2, 1], FLOAT32, None, "neg"); out["bad_negative_dim"] = g
    # An options type set with its table absent passes the flatbuffer verifier.
    for code, opt_type, kind in [(CONV, OPT_CONV, "conv"), (DW, OPT_DW, "dw"), (AVG, OPT_POOL, "pool"),
                                 (ADD, OPT_ADD, "add"), (MUL, OPT_MUL, "mul"), (RESIZE, OPT_RESIZE, "resize")]:
        g = relu_graph(); g.op(code, [0], [1], opt_type, None); out["bad_no_options_" + kind] = g
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, g in sorted(bad_models().items()):
        with open(os.path.join(out_dir, name + ".tflite"), "wb") as f:
            f.write(serialize(g))
    for i, (name, (shape, build)) in enumerate(sorted(CASES.items())):
        rng = np.random.default_rng(1000 + i)
        g = single(rng, shape, build)
        data = serialize(g)
        x = (rng.standard_normal(shape) * 2).astype(np.float32)
        model = tflite_eval.read_model(data)
        (y,) = tflite_eval.run(model, [x])
        # The output's shape in the file is a placeholder; record the true one.
        with open(os.path.join(out_dir, name + ".tflite"), "wb") as f:
            f.write(data)
        with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
            f.write(struct.pack("<i", y.ndim) + struct.pack("<%di" % y.ndim, *y.shape))
            f.write(x.astype("<f4").tobytes())
            f.write(y.astype("<f4").tobytes())
        print(name, list(shape), "->", list(y.shape))


if __name__ == "__main__":
    main()
