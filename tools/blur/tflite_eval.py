"""Runs a TensorFlow Lite graph operator by operator in PyTorch (float64).

The operators follow the format's public semantics: NHWC tensors, TF-style
SAME padding as explicit pads, the transposed convolution with bias as
torch's conv_transpose2d with permuted weights and a cropped output. Used as
the independent reference for the interpreter's tests.
"""
import struct

import numpy as np
import torch
import torch.nn.functional as F

from tflite_graph import read_model, transpose_conv_params

SAME, VALID = 0, 1  # Padding values in the model's option tables


def _const(t):
    if not t["data"]:
        return None
    dtype = {"float32": np.float32, "float16": np.float16, "int32": np.int32}[t["type"]]
    a = np.frombuffer(t["data"], dtype=dtype).reshape(t["shape"])
    return torch.from_numpy(a.astype(np.float64) if dtype != np.int32 else a.astype(np.int64))


def _act(x, act):
    if act == 0:
        return x
    if act == 1:
        return torch.relu(x)
    if act == 2:
        return x.clamp(-1, 1)
    if act == 3:
        return x.clamp(0, 6)
    raise ValueError("activation %d" % act)


def _same_pads(size, filt, stride, dil):
    eff = (filt - 1) * dil + 1
    out = (size + stride - 1) // stride
    total = max(0, (out - 1) * stride + eff - size)
    return total // 2, total - total // 2


def _pad_nchw(x, o, fh, fw):
    if o["padding"] != SAME:
        return x
    top, bottom = _same_pads(x.shape[2], fh, o["stride_h"], o.get("dil_h", 1))
    left, right = _same_pads(x.shape[3], fw, o["stride_w"], o.get("dil_w", 1))
    return F.pad(x, (left, right, top, bottom))


def nchw(x):
    return x.permute(0, 3, 1, 2)


def nhwc(x):
    return x.permute(0, 2, 3, 1)


def conv2d(x, w, b, o):
    x = _pad_nchw(nchw(x), o, w.shape[1], w.shape[2])
    y = F.conv2d(x, w.permute(0, 3, 1, 2), b, stride=(o["stride_h"], o["stride_w"]),
                 dilation=(o["dil_h"], o["dil_w"]))
    return _act(nhwc(y), o["act"])


def depthwise(x, w, b, o):
    ic = x.shape[3]
    x = _pad_nchw(nchw(x), o, w.shape[1], w.shape[2])
    y = F.conv2d(x, w.permute(3, 0, 1, 2), b, stride=(o["stride_h"], o["stride_w"]),
                 dilation=(o["dil_h"], o["dil_w"]), groups=ic)
    return _act(nhwc(y), o["act"])


def average_pool(x, o):
    x = nchw(x)
    ones = torch.ones_like(x[:, :1])
    k, s = (o["filter_h"], o["filter_w"]), (o["stride_h"], o["stride_w"])
    xs = _pad_nchw(x, o, *k)
    cnt = _pad_nchw(ones, o, *k)
    total = F.avg_pool2d(xs, k, s, divisor_override=1)
    count = F.avg_pool2d(cnt, k, s, divisor_override=1)
    return _act(nhwc(total / count), o["act"])


def resize_bilinear(x, size, o):
    h, w = int(size[0]), int(size[1])
    if o.get("half_pixel_centers"):
        return nhwc(F.interpolate(nchw(x), size=(h, w), mode="bilinear", align_corners=False))
    if o.get("align_corners"):
        return nhwc(F.interpolate(nchw(x), size=(h, w), mode="bilinear", align_corners=True))
    # Legacy mapping: source = destination * (in / out), no half-pixel shift.
    ih, iw = x.shape[1], x.shape[2]
    sy = torch.arange(h, dtype=torch.float64) * (ih / h)
    sx = torch.arange(w, dtype=torch.float64) * (iw / w)
    y0, x0 = sy.floor().long(), sx.floor().long()
    y1, x1 = (y0 + 1).clamp(max=ih - 1), (x0 + 1).clamp(max=iw - 1)
    fy, fx = (sy - y0)[None, :, None, None], (sx - x0)[None, None, :, None]
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bot = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy) + bot * fy


def transpose_conv_bias(x, w, b, custom_options):
    padding, stride_w, stride_h = transpose_conv_params(custom_options)
    fh, fw = w.shape[1], w.shape[2]
    ih, iw = x.shape[1], x.shape[2]
    pad_h = max(0, fh - (ih - 1) % stride_h - 1) if padding == 1 else 0
    pad_w = max(0, fw - (iw - 1) % stride_w - 1) if padding == 1 else 0
    full = F.conv_transpose2d(nchw(x), w.permute(3, 0, 1, 2), b, stride=(stride_h, stride_w))
    oh = stride_h * (ih - 1) + fh - pad_h
    ow = stride_w * (iw - 1) + fw - pad_w
    t, l = pad_h // 2, pad_w // 2
    return nhwc(full[:, :, t:t + oh, l:l + ow])


def constants(model, dtype=torch.float64):
    """The model's constant tensors, converted once (float ones to dtype)."""
    out = {}
    for i, t in enumerate(model["tensors"]):
        c = _const(t)
        if c is not None:
            out[i] = c.to(dtype) if c.is_floating_point() else c
    return out


def run(model, inputs, consts=None, dtype=torch.float64):
    """inputs: list of float arrays for the graph inputs; returns the graph outputs."""
    values = dict(consts if consts is not None else constants(model, dtype))
    for idx, a in zip(model["inputs"], inputs):
        values[idx] = torch.as_tensor(np.asarray(a)).to(dtype)
    for op in model["ops"]:
        ins = [values[i] if i >= 0 else None for i in op["inputs"]]
        o, code = op["options"], op["code"]
        if code == 3:
            y = conv2d(ins[0], ins[1], ins[2] if len(ins) > 2 else None, o)
        elif code == 4:
            y = depthwise(ins[0], ins[1], ins[2] if len(ins) > 2 else None, o)
        elif code == 1:
            y = average_pool(ins[0], o)
        elif code == 0:
            y = _act(ins[0] + ins[1], o.get("act", 0))
        elif code == 18:
            y = _act(ins[0] * ins[1], o.get("act", 0))
        elif code == 19:
            y = torch.relu(ins[0])
        elif code == 117:
            y = ins[0] * (ins[0] + 3).clamp(0, 6) / 6
        elif code == 14:
            y = torch.sigmoid(ins[0])
        elif code == 23:
            y = resize_bilinear(ins[0], ins[1], o)
        elif code == 6:
            y = ins[0]
        elif code == 32 and op["custom"] == "Convolution2DTransposeBias":
            y = transpose_conv_bias(ins[0], ins[1], ins[2], op["custom_options"])
        else:
            raise ValueError("operator %d (%s)" % (code, op["custom"]))
        values[op["outputs"][0]] = y
    return [values[i].numpy() for i in model["outputs"]]


def load(path):
    with open(path, "rb") as f:
        return read_model(f.read())
