"""A PyTorch Tacotron2 written after the structure the C++ acoustic model
implements: three encoder convolutions and a bidirectional LSTM, a three-layer
prenet fed the previous frame (-11.51 at the start), location-sensitive
attention over [cumulative, previous] weights, two LSTM cells, a frame
projection of reduction_factor frames, a gate, and an optional postnet applied
to every decoded chunk on its own. Parameter names are the model file's.

Used by make_tacotron2_fixtures.py and the benchmarks; dropout is off.
"""
import torch
import torch.nn as nn

START_FRAME = -11.51


class Wrap(nn.Module):
    """Holds one layer under a name, as the model files nest them."""

    def __init__(self, name, layer):
        super().__init__()
        setattr(self, name, layer)
        self.name = name

    def forward(self, x):
        return getattr(self, self.name)(x)


def norm_layer(kind, n):
    if kind == "bn":
        return nn.BatchNorm1d(n, eps=1e-5)
    if kind == "layernorm":
        return nn.LayerNorm(n, eps=1e-5)
    return None


def apply_norm(layer, x):  # x [T, C]
    if layer is None:
        return x
    if isinstance(layer, nn.BatchNorm1d):
        return layer(x.T[None])[0].T
    return layer(x)


def conv(layer, x):  # [T, C] -> [T, C']
    return layer(x.T[None])[0].T


class Encoder(nn.Module):
    def __init__(self, e, norm):
        super().__init__()
        self.convs = nn.ModuleList(Wrap("conv", nn.Conv1d(e, e, 5, padding=2)) for _ in range(3))
        norms = [norm_layer(norm, e) for _ in range(3)]
        if norms[0] is not None:
            self.bns = nn.ModuleList(norms)
        self.lstm = nn.LSTM(e, e // 2, 1, batch_first=True, bidirectional=True)

    def forward(self, x):
        for i, c in enumerate(self.convs):
            x = conv(c, x)
            if hasattr(self, "bns"):
                x = apply_norm(self.bns[i], x)
            x = torch.relu(x)
        return self.lstm(x[None])[0][0]


class Postnet(nn.Module):
    def __init__(self, d, c, norm):
        super().__init__()
        sizes = [(d, c), (c, c), (c, c), (c, c), (c, d)]
        layers = []
        for i, o in sizes:
            parts = [Wrap("conv", nn.Conv1d(i, o, 5, padding=2))]
            n = norm_layer(norm, o)
            if n is not None:
                parts.append(n)
            layers.append(nn.Sequential(*parts))
        self.layers = nn.ModuleList(layers)

    def forward(self, x):
        for i, layer in enumerate(self.layers):
            x = conv(layer[0], x)
            if len(layer) > 1:
                x = apply_norm(layer[1], x)
            if i < 4:
                x = torch.tanh(x)
        return x


class Prenet(nn.Module):
    def __init__(self, d, p):
        super().__init__()
        self.linear_1 = Wrap("linear", nn.Linear(d, p, bias=False))
        self.linear_2 = Wrap("linear", nn.Linear(p, p, bias=False))
        self.linear_3 = Wrap("linear", nn.Linear(p, p, bias=False))

    def forward(self, x):
        for layer in (self.linear_1, self.linear_2, self.linear_3):
            x = torch.relu(layer(x))
        return x


class Location(nn.Module):
    def __init__(self, l, k, a):
        super().__init__()
        self.conv = Wrap("conv", nn.Conv1d(2, l, k, padding=k // 2, bias=False))
        self.linear = Wrap("linear", nn.Linear(l, a, bias=False))

    def forward(self, history):  # [N, 2] -> [N, A]
        return self.linear(conv(self.conv, history))


class Attention(nn.Module):
    def __init__(self, q, m, a, l, k):
        super().__init__()
        self.q_linear = Wrap("linear", nn.Linear(q, a, bias=False))
        self.m_linear = Wrap("linear", nn.Linear(m, a, bias=False))
        self.s_linear = Wrap("linear", nn.Linear(a, 1, bias=False))
        self.location_layer = Location(l, k, a)

    def forward(self, query, memory, processed, history):
        e = self.s_linear(torch.tanh(processed + self.location_layer(history) + self.q_linear(query)))[:, 0]
        w = torch.softmax(e, 0)
        return w, w @ memory


class Decoder(nn.Module):
    def __init__(self, cfg, m):
        super().__init__()
        d, r = cfg["in_dim"], cfg.get("reduction_factor", 1)
        q, rr = cfg["attn_rnn_dim"], cfg["dec_rnn_dim"]
        self.d, self.r = d, r
        self.prenet = Prenet(d, cfg["prenet_dim"])
        self.attn_layer = Attention(q, m, cfg["attn_dim"], cfg["local_attn_dim"], cfg["local_attn_kernel_size"])
        self.attn_rnn = nn.LSTMCell(cfg["prenet_dim"] + m, q)
        self.dec_rnn = nn.LSTMCell(q + m, rr)
        self.postnet = Wrap("linear", nn.Linear(rr + m, d * r))
        self.gate_layer = Wrap("linear", nn.Linear(rr + m, 1))

    def init_state(self, memory):
        n, m = memory.shape
        return {
            "frame": torch.full((self.d,), START_FRAME),
            "context": torch.zeros(m),
            "ah": torch.zeros(self.attn_rnn.hidden_size), "ac": torch.zeros(self.attn_rnn.hidden_size),
            "dh": torch.zeros(self.dec_rnn.hidden_size), "dc": torch.zeros(self.dec_rnn.hidden_size),
            "history": torch.zeros(n, 2),
            "memory": memory, "processed": self.attn_layer.m_linear(memory),
        }

    def step(self, s):
        x = torch.cat([self.prenet(s["frame"]), s["context"]])
        s["ah"], s["ac"] = self.attn_rnn(x[None], (s["ah"][None], s["ac"][None]))
        s["ah"], s["ac"] = s["ah"][0], s["ac"][0]
        w, c = self.attn_layer(s["ah"], s["memory"], s["processed"], s["history"])
        s["context"] = c
        s["history"] = torch.stack([s["history"][:, 0] + w, w], 1)
        s["dh"], s["dc"] = self.dec_rnn(torch.cat([s["ah"], c])[None], (s["dh"][None], s["dc"][None]))
        s["dh"], s["dc"] = s["dh"][0], s["dc"][0]
        z = torch.cat([s["dh"], c])
        frames = self.postnet(z).reshape(self.r, self.d)
        s["frame"] = frames[-1]
        return torch.sigmoid(self.gate_layer(z))[0], frames


class Tacotron2(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.cfg = cfg
        e, sd = cfg["emb_dim"], cfg.get("speaker_dim", 0)
        self.emb = nn.Embedding(len(cfg["alphabet"]), e)
        self.encoder = Encoder(e, cfg["norm"])
        if sd:
            self.speaker_emb = nn.Embedding(len(cfg["speakers_map"]), sd)
        self.decoder = Decoder(cfg, e + sd)
        if cfg.get("use_postnet"):
            self.postnet = Postnet(cfg["in_dim"], e, cfg["norm"])

    def encode(self, ids, speaker):
        memory = self.encoder(self.emb(torch.tensor(ids)))
        if hasattr(self, "speaker_emb"):
            row = self.speaker_emb(torch.tensor([self.cfg["speakers_map"][speaker]]))
            memory = torch.cat([memory, row.expand(memory.shape[0], -1)], 1)
        state = self.decoder.init_state(memory)
        state["remaining"] = len(ids) * self.cfg.get("limit_per_symbol", 10)
        state["finished"] = False
        return state

    def decode_chunk(self, s):
        frames, gates = [], []
        for _ in range(self.cfg.get("chunk_size", 20)):
            gate, f = self.decoder.step(s)
            frames.append(f)
            gates.append(gate)
            s["remaining"] -= 1
            if gate > 0.5 or s["remaining"] < 0:
                s["finished"] = True
                break
        out = torch.cat(frames)
        if hasattr(self, "postnet"):
            out = out + self.postnet(out)
        return out, torch.stack(gates)


def randomize(module, seed, scale=0.4):
    torch.manual_seed(seed)
    with torch.no_grad():
        for name, p in module.named_parameters():
            p.copy_(torch.randn_like(p) * scale)
        for m in module.modules():
            if isinstance(m, nn.BatchNorm1d):
                m.running_mean.copy_(torch.randn_like(m.running_mean) * 0.3)
                m.running_var.copy_(torch.rand_like(m.running_var) + 0.5)
                m.num_batches_tracked.fill_(7)
    return module.eval()
