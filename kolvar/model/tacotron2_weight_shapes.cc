/*
 * Derives from the configuration the list of weight shapes the model will bind and compares it
 * with the shapes in the weights file, throwing at the first difference. Each expected dimension
 * carries the text of the settings that produced it, and sums and products merge these texts, so
 * that the error can name the keys involved. The list repeats names and widths that the layers'
 * own constructors and load methods use, so a change there needs the same change here.
 */
#include "kolvar/model/tacotron2_weight_shapes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kolvar/io/tts_exception.h"
#include "kolvar/model/tacotron2_encoder.h"
#include "kolvar/model/tacotron2_postnet.h"

namespace tts::model {

namespace {

// One dimension of a weight and the settings that make it, each as the
// message writes it ("attn_rnn_dim" 20000); none for a fixed one.
struct Dimension {
  // 64 bits wide, so the product of two int settings, such as in_dim and reduction_factor, cannot
  // overflow.
  int64_t size;
  std::vector<std::string> settings;
};

// For a convolution dims must be out, in, kernel, as differing_dims addresses them by index.
struct ExpectedWeight {
  std::string name;
  std::vector<Dimension> dims;
  // Convolution binders take [out, a, b] for any a b = in kernel.
  bool convolution = false;
};

Dimension setting(const char* key, int value) {
  return {value, {"\"" + std::string(key) + "\" " + std::to_string(value)}};
}

// For a dimension set by the length of a list: 40 symbols give size 40 and the text "alphabet" of
// 40 entries.
Dimension entries(const char* key, size_t count) {
  return {static_cast<int64_t>(count), {"\"" + std::string(key) + "\" of " + std::to_string(count) + " entries"}};
}

// Carries no text, so a mismatch in this dimension alone names no key.
Dimension fixed(int64_t size) { return {size, {}}; }

// Extends its own copy of a. Both texts are kept because either setting can be the wrong one:
// emb_dim 512 plus speaker_dim 64 gives 576 and names both.
Dimension plus(Dimension a, const Dimension& b) {
  a.size += b.size;
  a.settings.insert(a.settings.end(), b.settings.begin(), b.settings.end());
  return a;
}

// A plain factor comes from the layer's structure, not from the configuration, so the texts stay
// as they are.
Dimension times(Dimension a, int64_t factor) {
  a.size *= factor;
  return a;
}

// Here both factors are settings: in_dim 80 times reduction_factor 3 gives 240 and names both.
Dimension times(Dimension a, const Dimension& b) {
  a.size *= b.size;
  a.settings.insert(a.settings.end(), b.settings.begin(), b.settings.end());
  return a;
}

// The cell's tensors as it binds them: [4 H, in], then [4 H, H].
void add_lstm_cell(std::vector<ExpectedWeight>& out, const std::string& prefix, const std::string& suffix,
                   const Dimension& input, const Dimension& hidden) {
  // An LSTM stacks the weights of its three gates and its cell candidate in one tensor, hence the
  // 4: hidden size 256 gives 1024 rows.
  out.push_back({prefix + "weight_ih" + suffix, {times(hidden, 4), input}});
  out.push_back({prefix + "weight_hh" + suffix, {times(hidden, 4), hidden}});
}

// [out, in] as the model file stores a linear layer.
void add_linear(std::vector<ExpectedWeight>& out, const std::string& name, const Dimension& outputs,
                const Dimension& inputs) {
  out.push_back({name, {outputs, inputs}});
}

void add_convolution(std::vector<ExpectedWeight>& out, const std::string& name, const Dimension& outputs,
                     const Dimension& inputs, const Dimension& kernel) {
  out.push_back({name, {outputs, inputs, kernel}, true});
}

// Every layer-sizing tensor in the order Tacotron2::load_weights binds it.
std::vector<ExpectedWeight> expected_weights(const Tacotron2Config& c) {
  const Dimension in = setting("in_dim", c.in_dim), emb = setting("emb_dim", c.emb_dim),
                  prenet = setting("prenet_dim", c.prenet_dim), attn = setting("attn_dim", c.attn_dim),
                  local = setting("local_attn_dim", c.local_attn_dim),
                  kernel = setting("local_attn_kernel_size", c.local_attn_kernel_size),
                  attn_rnn = setting("attn_rnn_dim", c.attn_rnn_dim), dec_rnn = setting("dec_rnn_dim", c.dec_rnn_dim),
                  speaker = setting("speaker_dim", c.speaker_dim),
                  frames = times(in, setting("reduction_factor", c.reduction_factor));
  // A speaker_dim of 0 means no speaker embedding. Otherwise every layer that reads the memory
  // widens with it.
  const Dimension memory = c.speaker_dim != 0 ? plus(emb, speaker) : emb;
  // Each LSTM direction gets half the width, but the text keeps the configured value: emb_dim 512
  // gives size 256 and still reads "emb_dim" 512.
  const Dimension half_emb = {c.emb_dim / 2, emb.settings};
  const Dimension conv_kernel = fixed(Tacotron2Encoder::kKernel);
  std::vector<ExpectedWeight> w;
  w.push_back({"emb.weight", {entries("alphabet", c.alphabet.size()), emb}});
  for (int i = 0; i < kTacotron2EncoderConvolutions; ++i) {
    add_convolution(w, "encoder.convs." + std::to_string(i) + ".conv.weight", emb, emb, conv_kernel);
  }
  add_lstm_cell(w, "encoder.lstm.", "_l0", emb, half_emb);
  add_lstm_cell(w, "encoder.lstm.", "_l0_reverse", emb, half_emb);
  // A listed tensor that is absent from the file is an error, so optional ones are listed only
  // when the configuration asks for them.
  if (c.speaker_dim != 0) {
    w.push_back({"speaker_emb.weight", {entries("speakers_map", c.speakers_map.size()), speaker}});
  }
  add_linear(w, "decoder.prenet.linear_1.linear.weight", prenet, in);
  add_linear(w, "decoder.prenet.linear_2.linear.weight", prenet, prenet);
  add_linear(w, "decoder.prenet.linear_3.linear.weight", prenet, prenet);
  // The input widths mirror Tacotron2Decoder: prenet output and context here, attention state and
  // context for the decoder LSTM below.
  add_lstm_cell(w, "decoder.attn_rnn.", "", plus(prenet, memory), attn_rnn);
  add_lstm_cell(w, "decoder.dec_rnn.", "", plus(attn_rnn, memory), dec_rnn);
  add_linear(w, "decoder.attn_layer.q_linear.linear.weight", attn, attn_rnn);
  add_linear(w, "decoder.attn_layer.m_linear.linear.weight", attn, memory);
  add_linear(w, "decoder.attn_layer.s_linear.linear.weight", fixed(1), attn);
  add_linear(w, "decoder.attn_layer.location_layer.linear.linear.weight", attn, local);
  // Two history columns: cumulative and previous attention weights.
  add_convolution(w, "decoder.attn_layer.location_layer.conv.conv.weight", local, fixed(2), kernel);
  // Despite its name this is the decoder's own frame projection, needed with or without
  // use_postnet.
  add_linear(w, "decoder.postnet.linear.weight", frames, plus(dec_rnn, memory));
  add_linear(w, "decoder.gate_layer.linear.weight", fixed(1), plus(dec_rnn, memory));
  if (c.use_postnet) {
    const Dimension postnet_kernel = fixed(Tacotron2Postnet::kKernel);
    // The first layer reads frames and the last writes them; in between the channel count is
    // emb_dim.
    for (int i = 0; i < Tacotron2Postnet::kLayers; ++i) {
      add_convolution(w, "postnet.layers." + std::to_string(i) + ".0.conv.weight",
                      i == Tacotron2Postnet::kLayers - 1 ? in : emb, i == 0 ? in : emb, postnet_kernel);
    }
  }
  return w;
}

std::string shape_text(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(shape[i]);
  return text + "]";
}

// The dimensions of `w` that the file's shape does not match; every one when
// the ranks differ. A convolution's last two count as their product.
std::vector<size_t> differing_dims(const ExpectedWeight& w, const std::vector<int64_t>& shape) {
  std::vector<size_t> all(w.dims.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Must come before any indexing, which relies on both shapes having the same rank.
  if (shape.size() != w.dims.size()) return all;
  std::vector<size_t> differing;
  if (w.convolution) {
    if (shape[0] != w.dims[0].size) differing.push_back(0);
    int64_t inner = 0;
    // The file's sizes are arbitrary, so an overflowing product counts as a difference. Where 8
    // inputs and kernel 5 are expected, a file with [out,5,8] passes too, as both products are 40.
    if (__builtin_mul_overflow(shape[1], shape[2], &inner) || inner != w.dims[1].size * w.dims[2].size) {
      // The product does not tell which factor is off, so both are reported.
      differing.insert(differing.end(), {1, 2});
    }
    return differing;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (shape[i] != w.dims[i].size) differing.push_back(i);
  }
  return differing;
}

std::string mismatch_message(const ExpectedWeight& w, const std::vector<int64_t>& shape,
                             const std::vector<size_t>& differing) {
  std::vector<std::string> settings;
  for (size_t i : differing) {
    for (const std::string& s : w.dims[i].settings) {
      // The same setting can size two dimensions, as prenet_dim does in linear_2; it is named
      // once, in order of first appearance.
      if (std::find(settings.begin(), settings.end(), s) == settings.end()) settings.push_back(s);
    }
  }
  std::vector<int64_t> expected;
  for (const Dimension& d : w.dims) expected.push_back(d.size);
  // With no setting to name, the sentence reads "the model needs"; one setting takes "makes",
  // several take "make".
  std::string who = settings.empty() ? "the model" : "";
  for (size_t i = 0; i < settings.size(); ++i) who += (i == 0 ? "" : ", ") + settings[i];
  const char* verb = settings.size() > 1 ? " make " : settings.empty() ? " needs " : " makes ";
  return "Tensor shape mismatch in \"" + w.name + "\": the weights file holds " + shape_text(shape) + ", " + who +
         verb + shape_text(expected) + ".";
}

}  // namespace

void check_tacotron2_weight_shapes(const Tacotron2Config& config, const io::ParameterDict& parameters) {
  for (const ExpectedWeight& w : expected_weights(config)) {
    const std::vector<int64_t>* shape = parameters.shape_of(w.name);
    // Tested before the dereference below; a null shape means the file has no tensor of that name.
    if (shape == nullptr) throw TTSException("Parameter not found.");
    const std::vector<size_t> differing = differing_dims(w, *shape);
    if (!differing.empty()) throw TTSException(mismatch_message(w, *shape, differing));
  }
}

}  // namespace tts::model
