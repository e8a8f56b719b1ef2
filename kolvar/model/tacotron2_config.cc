/*
 * Reads the acoustic model's settings from JSON and decides whether a model can be built from
 * them. from_json applies the per-key ranges of one table, while validate() checks what a single
 * range cannot express: parity, sums and products of widths, and speaker ids against the map's
 * size. Problems are returned as text, with empty meaning none, and the first one found wins.
 * validate() does not rely on from_json having run, so it repeats the lower bounds for configs
 * filled in by code.
 */
#include "kolvar/model/tacotron2_config.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/declared_setting.h"
#include "kolvar/io/json_setting.h"

namespace tts::model {

namespace {

using TacotronKind = io::DeclaredSetting::Kind;
// Each row gives a key, its kind and its lowest and highest value. For "speakers_map" the range
// applies to the ids in the map. Rules that involve more than one value, or parity, belong in
// validate().
constexpr io::DeclaredSetting kTacotron2Settings[] = {
    {"in_dim", TacotronKind::Integer, 1, 1024},
    {"emb_dim", TacotronKind::Integer, 2, 4096},
    {"emb_padding", TacotronKind::Integer, -2147483648.0, 2147483647},
    {"encoder_dropout", TacotronKind::Real, 0, 1},
    {"prenet_dim", TacotronKind::Integer, 1, 4096},
    {"prenet_dropout", TacotronKind::Real, 0, 1},
    {"attn_dim", TacotronKind::Integer, 1, 4096},
    {"local_attn_dim", TacotronKind::Integer, 1, 1024},
    {"local_attn_kernel_size", TacotronKind::Integer, 1, 1023},
    {"attn_rnn_dim", TacotronKind::Integer, 1, 8192},
    {"dec_rnn_dim", TacotronKind::Integer, 1, 8192},
    {"speaker_dim", TacotronKind::Integer, 0, 4096},
    {"reduction_factor", TacotronKind::Integer, 1, 64},
    {"limit_per_symbol", TacotronKind::Integer, 1, 1000},
    {"chunk_size", TacotronKind::Integer, 1, 1000},
    {"sr", TacotronKind::Integer, 1, 384000},
    {"speakers_map", TacotronKind::Integer, 0, 1000000},
};

// Pairs a value with its JSON key, so that the setting picked for a message can also be named.
struct Setting {
  const char* key;
  int value;
};

// A layer of the product of `factors` values that int cannot index is named
// by the largest of the settings it is built from.
std::string layer_problem(std::initializer_list<Setting> settings, std::initializer_list<int64_t> factors,
                          const std::string& what) {
  // An empty result means the layer fits. A dec_rnn_dim of 30000, for example, gives 4 x 30000 x
  // 30000 = 3.6 billion, above int's 2147483647, and is reported.
  if (io::product_fits_int(factors)) return {};
  // max_element returns the first of equal values, so the order in which a caller lists the
  // settings settles ties. The list must not be empty, as the result is dereferenced.
  const Setting& largest =
      *std::max_element(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) {
        return a.value < b.value;
      });
  return io::config_problem(largest.key, largest.value, "makes " + what + " too large to hold");
}

// The first layer or chunk whose size int cannot index, named by its
// largest setting; asked once the single widths are known to be sound.
std::string layer_size_problem(const Tacotron2Config& c) {
  // Sums of widths fit in int: validate() checked the widest one first.
  const int memory = c.emb_dim + c.speaker_dim;
  const int speakers = static_cast<int>(c.speakers_map.size());
  // Clamped because a plain cast of a larger size could wrap to a small or negative count and hide
  // the problem. The clamped count times an emb_dim of at least 2 still exceeds int.
  const int symbols = static_cast<int>(std::min<size_t>(c.alphabet.size(), std::numeric_limits<int>::max()));
  const Setting in{"in_dim", c.in_dim}, emb{"emb_dim", c.emb_dim}, speaker{"speaker_dim", c.speaker_dim},
      prenet{"prenet_dim", c.prenet_dim}, attn{"attn_dim", c.attn_dim}, local{"local_attn_dim", c.local_attn_dim},
      kernel{"local_attn_kernel_size", c.local_attn_kernel_size}, attn_rnn{"attn_rnn_dim", c.attn_rnn_dim},
      dec_rnn{"dec_rnn_dim", c.dec_rnn_dim}, reduction{"reduction_factor", c.reduction_factor},
      chunk{"chunk_size", c.chunk_size};
  // All entries are computed before the loop looks at them, so their order only decides which
  // problem is reported. A new layer in the model needs an entry here with its own factors. Where
  // a layer's input joins several parts, the sum is one factor: with the defaults the decoder LSTM
  // takes 1024 + 512 + 0 = 1536 inputs.
  const std::string problems[] = {
      layer_problem({chunk, reduction, in}, {c.chunk_size, c.reduction_factor, c.in_dim}, "a chunk of frames"),
      layer_problem({emb}, {symbols, c.emb_dim}, "the symbol embedding"),
      layer_problem({emb}, {c.emb_dim, c.emb_dim, 5}, "the encoder"),
      layer_problem({speaker}, {speakers, c.speaker_dim}, "the speaker embedding"),
      layer_problem({in, prenet}, {c.in_dim, c.prenet_dim}, "the prenet"),
      layer_problem({prenet}, {c.prenet_dim, c.prenet_dim}, "the prenet"),
      layer_problem({attn_rnn, prenet, emb, speaker}, {4, c.attn_rnn_dim, int64_t{c.prenet_dim} + memory},
                    "the attention LSTM"),
      layer_problem({attn_rnn}, {4, c.attn_rnn_dim, c.attn_rnn_dim}, "the attention LSTM"),
      layer_problem({dec_rnn, attn_rnn, emb, speaker}, {4, c.dec_rnn_dim, int64_t{c.attn_rnn_dim} + memory},
                    "the decoder LSTM"),
      layer_problem({dec_rnn}, {4, c.dec_rnn_dim, c.dec_rnn_dim}, "the decoder LSTM"),
      layer_problem({attn, attn_rnn}, {c.attn_dim, c.attn_rnn_dim}, "the attention"),
      layer_problem({attn, emb, speaker}, {c.attn_dim, memory}, "the attention"),
      layer_problem({attn, local}, {c.attn_dim, c.local_attn_dim}, "the attention"),
      layer_problem({local, kernel}, {c.local_attn_dim, 2, c.local_attn_kernel_size}, "the attention"),
      layer_problem({in, reduction, dec_rnn, emb, speaker},
                    {c.in_dim, c.reduction_factor, int64_t{c.dec_rnn_dim} + memory}, "the frame projection"),
      c.use_postnet ? layer_problem({in, emb}, {c.emb_dim, std::max(c.in_dim, c.emb_dim), 5}, "the postnet")
                    : std::string(),
  };
  for (const std::string& problem : problems) {
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

// Hands out the same table from_json reads with, so the published ranges and the enforced ones
// cannot drift apart.
io::SettingTable Tacotron2Config::settings() { return kTacotron2Settings; }

// Members are written one by one, so an exception part way leaves the earlier ones already
// changed. A caller should discard the config then, as Tacotron2::load does by letting the
// exception leave.
void Tacotron2Config::from_json(const nlohmann::json& json, Tacotron2Config& c) {
  io::read_declared(json, kTacotron2Settings, "in_dim", c.in_dim);
  io::read_declared(json, kTacotron2Settings, "emb_dim", c.emb_dim);
  // The optional is assigned only when the key is present, which keeps "not given" distinct from a
  // padding of 0.
  if (json.contains("emb_padding")) c.emb_padding = io::required_declared<int>(json, kTacotron2Settings, "emb_padding");
  // Strings, flags and the alphabet have no row in the table, so they are read without a range.
  io::read_setting(json, "norm", c.norm);
  io::read_declared(json, kTacotron2Settings, "encoder_dropout", c.encoder_dropout);
  io::read_declared(json, kTacotron2Settings, "prenet_dim", c.prenet_dim);
  io::read_declared(json, kTacotron2Settings, "prenet_dropout", c.prenet_dropout);
  io::read_setting(json, "prenet_force_dropout", c.prenet_force_dropout);
  io::read_declared(json, kTacotron2Settings, "attn_dim", c.attn_dim);
  io::read_declared(json, kTacotron2Settings, "local_attn_dim", c.local_attn_dim);
  io::read_declared(json, kTacotron2Settings, "local_attn_kernel_size", c.local_attn_kernel_size);
  io::read_declared(json, kTacotron2Settings, "attn_rnn_dim", c.attn_rnn_dim);
  io::read_declared(json, kTacotron2Settings, "dec_rnn_dim", c.dec_rnn_dim);
  io::read_declared(json, kTacotron2Settings, "speaker_dim", c.speaker_dim);
  // Replaces the whole map instead of merging into it: names already in c are gone afterwards.
  c.speakers_map = io::required_declared<std::map<std::string, int>>(json, kTacotron2Settings, "speakers_map");
  io::read_declared(json, kTacotron2Settings, "reduction_factor", c.reduction_factor);
  io::read_setting(json, "alphabet", c.alphabet);
  io::read_declared(json, kTacotron2Settings, "limit_per_symbol", c.limit_per_symbol);
  io::read_declared(json, kTacotron2Settings, "chunk_size", c.chunk_size);
  io::read_declared(json, kTacotron2Settings, "sr", c.sr);
  io::read_setting(json, "use_postnet", c.use_postnet);
}

// The order matters: single widths first, then their sum, then the products, which rely on both.
// Speaker ids come last.
std::string Tacotron2Config::validate() const {
  using io::config_problem;
  // These settings share one rule, so they share one loop, and the first bad one in this order is
  // reported. The braced list needs every pair to have the same type, so only int settings can
  // join it.
  for (const auto& [key, value] : {std::pair{"in_dim", in_dim}, std::pair{"prenet_dim", prenet_dim},
                                   std::pair{"attn_dim", attn_dim}, std::pair{"local_attn_dim", local_attn_dim},
                                   std::pair{"attn_rnn_dim", attn_rnn_dim}, std::pair{"dec_rnn_dim", dec_rnn_dim},
                                   std::pair{"sr", sr}}) {
    if (value < 1) return config_problem(key, value, "must be positive");
  }
  // The bidirectional encoder LSTM gives emb_dim / 2 per direction.
  if (emb_dim < 2 || emb_dim % 2 != 0) return config_problem("emb_dim", emb_dim, "must be even and positive");
  // Padding kernel / 2 keeps the location term one row per symbol only for odd kernels.
  if (local_attn_kernel_size < 1 || local_attn_kernel_size % 2 == 0) {
    return config_problem("local_attn_kernel_size", local_attn_kernel_size, "must be odd and positive");
  }
  // Zero steps per chunk would never finish a sentence.
  if (chunk_size < 1) return config_problem("chunk_size", chunk_size, "must be at least 1");
  // A step must yield a frame to feed back.
  if (reduction_factor < 1) return config_problem("reduction_factor", reduction_factor, "must be at least 1");
  // No step budget would end every sentence after its first frames.
  if (limit_per_symbol < 1) return config_problem("limit_per_symbol", limit_per_symbol, "must be at least 1");
  // Zero is valid and means a model without a speaker embedding.
  if (speaker_dim < 0) return config_problem("speaker_dim", speaker_dim, "must not be negative");
  // The decoder's inputs join the memory to a state; a chunk holds
  // chunk_size x reduction_factor frames of in_dim values.
  const int64_t memory = int64_t{emb_dim} + speaker_dim;
  // Only the widest of the three is tested, since the memory joined to a narrower one is smaller
  // still. The defaults give 512 + 0 + 1024 = 1536. This must stay ahead of layer_size_problem,
  // which adds emb_dim and speaker_dim in plain int.
  if (!io::fits_int(memory + std::max({prenet_dim, attn_rnn_dim, dec_rnn_dim}))) {
    return config_problem("speaker_dim", speaker_dim, "with the other widths makes the decoder too wide");
  }
  if (std::string problem = layer_size_problem(*this); !problem.empty()) return problem;
  const int speakers = static_cast<int>(speakers_map.size());
  // With 3 entries, ids 0 to 2 pass and 3 is refused. Duplicates are accepted, and those names
  // then share an embedding row. Without a speaker embedding the ids index nothing, so they are
  // not checked.
  for (const auto& [name, id] : speakers_map) {
    // Ids index the speaker embedding, which has one row per entry.
    if (speaker_dim != 0 && (id < 0 || id >= speakers)) {
      return "Invalid speaker id " + std::to_string(id) + " of \"" + name + "\" in \"speakers_map\": must be below " +
             std::to_string(speakers) + ".";
    }
  }
  return {};
}

}  // namespace tts::model
