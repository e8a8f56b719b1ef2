/*
 * Runs network rows through a decoder picked by the configuration and hands on messages with the
 * hypotheses. set_model() resolves component names to decoder sources, builds the decoder and
 * gives it its settings; process() scales, buffers and decodes the rows, then reads the result.
 * The counts frames_decoded, dropped, pushed and max_hypo_end are frame positions within the
 * current segment. change_lm() compares them to choose between changing models inside the running
 * decoder and building a new one that replays the buffered rows. Without a decoder from
 * set_model(), process() throws.
 */
#include "sonaro/decoding/stream_dec.h"

#include <cstddef>
#include <stdexcept>
#include <unordered_set>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/core/word_visits.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
#include "sonaro/decoding/decoder_settings.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/light_decoder.h"
#include "sonaro/decoding/make_sqz_decoder.h"
#if SONARO_LEGACY
#include "sonaro/decoding/sentence_format.h"
#endif
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// The stream decoder's own keys beside the shared ones (decoder_settings.h):
// "hypo_topn" at least 1, the threshold and the boost as scores.
constexpr auto kStreamDecSettings = joined_settings(kDecSharedSettings, std::array{
    int_setting("hypo_topn", kCountRange.low, kCountRange.high),
#if !SONARO_LEGACY
    real_setting("hypo_topn_thr", kScoreRange.low, kScoreRange.high),
#endif
    real_setting("add_dict_boost", kScoreRange.low, kScoreRange.high),
});

// Each name once, in the order of first appearance: a repeated name would
// make the decoder search the same model once more per repeat. Every name
// must then be a component the model holds (check_model), so a list of more
// names than that is refused at its first unknown one, before anything is
// built.
std::vector<std::string> lm_names(const rec_params_t& names) {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  for (std::string& name : split_string(names.lm_model, ",;")) {
    // insert() copies the name into the set before the move empties it. For the names news, med,
    // news the third insert fails, so the list is news, med.
    if (seen.insert(name).second) list.push_back(std::move(name));
  }
  return list;
}

// Every "components/<anything>/" (shortest match, left to right) becomes
// "components/<name>/"; the name is copied as it is, never read as a
// replacement pattern.
std::string rewrite_prefix(const std::string& prefix, const std::string& name) {
  static const std::string kHead = "components/";
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t head = prefix.find(kHead, pos);
    // The search for the closing slash starts behind the head, or it would find the head's own
    // slash. With "components/news/dec/" and the name "med", head is 0 and slash 15:
    // "components/med/" is written, pos becomes 16, and the tail "dec/" is copied after the loop.
    const size_t slash = head == std::string::npos ? head : prefix.find('/', head + kHead.size());
    // A head without a closing slash ends the loop too, so "components/news" comes back unchanged.
    if (slash == std::string::npos) break;
    out.append(prefix, pos, head - pos);
    out += kHead + name + "/";
    pos = slash + 1;
  }
  out.append(prefix, pos, std::string::npos);
  return out;
}

}  // namespace

decoder_source_t decoder_source_of(const lm_component_base_t& c) {
#if SONARO_LEGACY
  // The legacy components spell their words with a dictionary they drop
  // once the tree is built: no subword dictionary to hand on.
  decoder_source_t s{c.lm, c.lextree, nullptr, c.lm_kind, nullptr};
#else
  decoder_source_t s{c.lm, c.lextree, c.subword_dictionary(), c.lm_kind, nullptr};
#endif
  // The stop words are a component of their own, so the call recurses until a component has no
  // stop_component; the chain must not lead back to itself.
  if (c.stop_component) s.stop = std::make_shared<decoder_source_t>(decoder_source_of(*c.stop_component));
  return s;
}

stream_dec_t::stream_dec_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

numeric_settings_t stream_dec_t::numeric_settings() const { return kStreamDecSettings; }

// Divides the settings in two: those process() itself needs (time marks, context, acoustic scale)
// become members, the rest goes into p. The members are already written when one of the checks at
// the end returns false.
bool stream_dec_t::read_params(const config_base_t& config, const arg_map_t& args, decoder_params_t& p) {
  time_marks = config.get_arg_bool("time_mark", args, false);
  const bool stream = reads_stream_settings();
  // A subclass's table: reading a key it does not declare is refused.
  const numeric_settings_t table = numeric_settings();
#if SONARO_LEGACY
  if (stream) split_mode = split_mode_of(config.get_arg_string("split_mode", args, "NO_SPLIT"));
#endif
  keep_context = stream && config.get_arg_bool(prefix + "stream_ctx_store", args, true);
  am_scale = read_arg_float_setting(config, table, prefix + "am_scale", args, 1.0f);
  p = decoder_params_t{};
  p.max_tokens = read_arg_int_setting(config, table, prefix + "max_num_toks", args, 0);
  p.beam = read_arg_float_setting(config, table, prefix + "beam", args, 0.0f);
  p.lm_scale = read_arg_float_setting(config, table, prefix + "lm_scale", args, 1.0f);
  p.word_pen = read_arg_float_setting(config, table, prefix + "word_pen", args, 0.0f);
  p.blank_pen = read_arg_float_setting(config, table, prefix + "unk_pen", args, 0.0f);
  p.selfloop_pen = read_arg_float_setting(config, table, prefix + "selfloop_pen", args, -3.0f);
  p.hypo_count = stream ? read_arg_int_setting(config, table, "hypo_topn", args, 1) : 1;
#if !SONARO_LEGACY
  p.hypo_thr = stream ? read_arg_float_setting(config, table, "hypo_topn_thr", args, -3.0f) : -3.0f;
#endif
  // These have no configuration key; they are set on each read because p was just reset to its
  // defaults.
  p.log_act_thr = 0.0f;
  p.not_best_pen = 0.0f;
  p.delay_token_score = 0.0f;
  p.max_frames_per_char = 4.0f;
#if SONARO_LEGACY
  p.add_dict_boost =
      stream ? read_arg_float_setting(config, table, prefix + "add_dict_boost", args, 1.5f) : 0.0f;
#else
  p.min_am_per_frame = -std::numeric_limits<float>::infinity();
  p.add_dict_boost =
      stream ? read_arg_float_setting(config, table, prefix + "add_dict_boost", args, 2.0f) : 0.0f;
#endif
  // Absent, they are 0; the decoder needs them set.
  if (p.max_tokens <= 0 || p.max_tokens > 32767) {
    SONARO_LOG(LOG_ERROR) << "Decoder setting " << prefix << "max_num_toks must be in 1..32767, is " << p.max_tokens;
    return false;
  }
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(p.beam > 0.0f)) {
    SONARO_LOG(LOG_ERROR) << "Decoder setting " << prefix << "beam must be above 0, is " << p.beam;
    return false;
  }
  return true;
}

// The settings are read in full before the decoder is touched, so a refused block leaves its
// parameters as they were. Without a decoder the call still succeeds and sets only this
// processor's members.
bool stream_dec_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  if (!config) return false;
  decoder_params_t p;
  if (!read_params(*config, args, p)) return false;
  if (decoder) decoder->set_params(p);
  return true;
}

bool stream_dec_t::check_model(const rec_params_t& names) {
  for (const std::string& name : lm_names(names)) {
    if (!model->has_component("dec", name)) {
      SONARO_LOG(LOG_ERROR) << "LM component " << name << " not found for combination: " << names.lm_model;
      return false;
    }
  }
  return true;
}

// All or nothing: check_model() refuses an unknown name before a component is fetched, and a later
// failure discards those already collected. Callers recognise failure by the empty vector alone,
// which is why an empty name list is an error here.
std::vector<std::shared_ptr<lm_component_base_t>> stream_dec_t::find_lm_components(const rec_params_t& names) {
  if (!check_model(names)) return {};
  const std::vector<std::string> list = lm_names(names);
  if (list.empty()) {
    SONARO_LOG(LOG_ERROR) << "Empty LM list";
    return {};
  }
  std::vector<std::shared_ptr<lm_component_base_t>> out;
  for (const std::string& name : list) {
    auto c = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", name, "", nullptr));
    if (!c) {
      SONARO_LOG(LOG_ERROR) << "stream_dec_t init can't cast base LM component";
      return {};
    }
    if (c->lm_kind == -1 || !c->lm || !c->lextree) {
      SONARO_LOG(LOG_ERROR) << "Using extension LM component (only gr2sym) for ASR. Try use another LM.";
      return {};
    }
    // The network must give exactly as many outputs as the component has symbols; 500 against 501
    // is refused. Without a parent there is nothing to compare.
    if (parent) {
      const int net = parent->output_size();
      const int dict = c->symbol_count();
      if (net != dict) {
#if SONARO_LEGACY
        SONARO_LOG(LOG_ERROR) << "stream_dec data size and net size are incompatible " << net << " vs " << dict;
#else
        SONARO_LOG(LOG_ERROR) << "ASR net out size and DEC dict size are incompatible. nn_pdf_size/dict_size" << net
                              << "/" << dict;
#endif
        return {};
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<decoder_source_t> stream_dec_t::resolve_sources(const rec_params_t& names) {
  std::vector<decoder_source_t> out;
  for (const auto& c : find_lm_components(names)) out.push_back(decoder_source_of(*c));
  return out;
}

// The decoder is built in a local pointer, so an unsupported type or a throwing constructor leaves
// the earlier one in place. This first read_params() serves to refuse bad settings before
// building; set_params() at the end reads them again and passes them to the new decoder. Both use
// the configuration without request arguments.
bool stream_dec_t::set_model(const rec_params_t& names) {
  const std::vector<decoder_source_t> sources = resolve_sources(names);
  if (sources.empty()) return false;
  auto config = model->get_config();
  decoder_params_t p;
  if (!read_params(*config, {}, p)) return false;
  const std::string type = config->get_string(prefix + "type", "word_lattice");
  std::shared_ptr<decoder_base_t> made;
  // rfind() from position 0 tests for a prefix, so a longer type such as "word_lattice_x" also
  // selects this decoder.
  if (type.rfind("word_lattice", 0) == 0) {
    made = std::make_shared<lattice_decoder_t>(sources);
  } else if (type.rfind("sqz_decoder", 0) == 0) {
    made = make_sqz_decoder(sources);
  } else if (type.rfind("light", 0) == 0) {
    made = std::make_shared<light_decoder_t>(sources);
  } else {
    SONARO_LOG(LOG_ERROR) << "Decoder type is not supported: " << type << ". Please check config...";
    throw incorrect_use_exception("Decoder type is not supported");
  }
  // keep_whole_trace() may have been called before this decoder existed, so its request is
  // repeated for each new one.
  if (whole_trace) made->keep_whole_trace();
  decoder = std::move(made);
  task_mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  rescoring = config->get_string(prefix + "rescoring", "all");
  return set_params(config, {});
}

// The name is passed whole, not split as in lm_names(), so it must name a single component.
bool stream_dec_t::load_model(std::string, const rec_params_t& names) {
  auto params = std::make_shared<lm_extra_params_t>();
  params->lm_name = model->get_config()->get_string(prefix + "lmodel", "news");
  if (!model->get_component("dec", names.lm_model, "", params)) {
    SONARO_LOG(LOG_ERROR) << "LM component " << names.lm_model << " can't be created";
    return false;
  }
  return true;
}

bool stream_dec_t::unload_model(const rec_params_t& names) {
  model->remove_component("dec", names.lm_model);
  return true;
}

// The counts must return to 0 together with the rows. A max_hypo_end left from the last segment
// would make change_lm() see speech in a buffer that holds none.
void stream_dec_t::clear_buffer(bool drop_pending) {
  buffer.clear();
  dropped = 0;
  pushed = 0;
  max_hypo_end = 0;
#if SONARO_LEGACY
  (void)drop_pending;  // nothing waits
#else
  if (drop_pending) pending.clear();
#endif
}

// Starts afresh, so unlike the end of a segment in process() it also drops the waiting model
// changes. A result message that someone else still holds is left untouched.
int stream_dec_t::reset() {
  // Frames the kept message still holds could not go back to the decoder's pool.
  if (result_msg && result_msg.use_count() == 1) result_msg->trace.frames.clear();
  if (decoder) decoder->reset();
  frame_offset = 0;
  frames_decoded = 0;
  clear_buffer(true);
  return 0;
}

void stream_dec_t::keep_whole_trace() {
  whole_trace = true;
  if (decoder) decoder->keep_whole_trace();
}

std::string stream_dec_t::describe() { return decoder ? decoder->name() : "Undefined decoder name"; }

// Works in place and before buffering, so the rows change_lm() replays are already scaled and must
// not pass through here again.
void stream_dec_t::scale_rows(std::vector<std::vector<float>>& rows) const {
  if (am_scale == 1.0f) return;
  for (auto& row : rows) {
    for (float& v : row) v *= am_scale;
  }
}

void stream_dec_t::buffer_rows(const std::vector<std::vector<float>>& rows) {
  for (const auto& row : rows) {
    // This keeps dropped equal to the frame number of the oldest row held, and pushed - dropped
    // equal to buffer.size(). With a limit of 50, 120 rows leave dropped at 70 and frames 70 to
    // 119 in the buffer.
    dropped += buffer.push(row, buffer_limit);
    ++pushed;
  }
}

void stream_dec_t::decode_row(const std::vector<float>& row) {
  decoder->decode_frame(row, frames_decoded);
  ++frames_decoded;
}

void stream_dec_t::apply_time_marks(rec_result_t& result) {
  const float shift = frame_shift();
  auto seconds = [&](float frame) {
    // The fraction of a frame is cut off before the offset is added: at 0.25 s per frame and an
    // offset of 8, frame 10 becomes 4.5 s.
    return time_marks ? shift * static_cast<float>(static_cast<int>(frame) + frame_offset) : 0.0f;
  };
  for (rec_hypo_t& h : result.hypotheses) {
    // Must be read while h.end is still a frame number; further down it becomes seconds, which
    // change_lm() could not compare with its row counts.
    max_hypo_end = std::max(max_hypo_end, static_cast<int>(h.end));
    // The words the decoder left as they were are in seconds already.
    const size_t from = std::min(h.revision.kept, h.words.size());
    for (size_t k = from; k < h.words.size(); ++k) {
      rec_word_t& w = h.words[k];
      w.start = seconds(w.start);
      w.end = seconds(w.end);
    }
    count_word_visits(h.words.size() - from);
    if (!h.words.empty()) {
      h.start = h.words.front().start;
      h.end = h.words.back().end;
    }
  }
}

std::shared_ptr<msg_t> stream_dec_t::process(std::shared_ptr<msg_t> msg) {
  if (task_mode == 4) throw incorrect_use_exception("stream_dec_t doesn't support SW_STREAMER mode, check your config");
  if (!decoder) throw incorrect_use_exception("stream_dec_t has no decoder: set_model failed or was not called");
  if (!msg) throw incorrect_use_exception("stream_dec_t got no message: it needs a processor before it");
  const bool final = (msg->flags & MSG_FINAL) != 0;
#if SONARO_LEGACY
  if (rescoring == "hypo" && final) {
    decoder->restart(false);
    frames_decoded = 0;
    clear_buffer(false);
    return msg;
  }
  if (rescoring == "final" && !final) return msg;
#else
  const bool rescored = (msg->flags & MSG_NO_RESULT) != 0;
  // Mode "hypo" decodes only messages that are neither final nor marked MSG_NO_RESULT, and a final
  // one still ends the segment here. Mode "final" does the reverse. Messages not decoded are
  // handed on as they came.
  if (rescoring == "hypo") {
    if (final) {
      decoder->restart(false);
      frames_decoded = 0;
      clear_buffer(false);
      return msg;
    }
    if (rescored) return msg;
  } else if (rescoring == "final" && !final && !rescored) {
    return msg;
  }
#endif
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) throw incorrect_use_exception("stream_dec_t msg cating fail. stream_dec_t need feat msg.");
  scale_rows(feat->rows);
  // Only the first rows of a segment set the offset; a message without rows leaves frames_decoded
  // at 0, so the next one can still set it.
  if (frames_decoded == 0 && !feat->rows.empty()) frame_offset = feat->start_frame;
#if SONARO_LEGACY
  buffer_rows(feat->rows);
  for (const auto& row : feat->rows) decode_row(row);
#else
  const bool final_mode = rescoring == "final";
  if (!final_mode) buffer_rows(feat->rows);
  for (const auto& row : feat->rows) {
    // A change waits until a row's time is past the moment it was asked for: at 0.25 s per frame,
    // one asked for at 2.0 s is not taken at frame 8 but before frame 9. Each row takes at most
    // one, in the order they were asked for.
    if (final_mode && !pending.empty() &&
        pending.front().time < frame_shift() * static_cast<float>(frame_offset + frames_decoded)) {
      const std::vector<decoder_source_t> sources = resolve_sources(pending.front().names);
      if (!sources.empty()) decoder->set_lm(sources);
      // Removed even if its models did not resolve, in which case the decoder keeps its present
      // ones; otherwise it would hold up the changes behind it.
      pending.erase(pending.begin());
    }
    decode_row(row);
  }
#endif
  // The end of the input closes the result as a segment end does: its
  // message may bring no rows (the network had none left to give), and the
  // hypotheses decoded so far are then the final ones.
  const bool has_result = !feat->rows.empty() || final || (msg->flags & MSG_END) != 0;
  // Results and empty passes alternate: each has its own message, so the
  // result's storage survives the empty pass between two results.
  std::shared_ptr<decoder_msg_t> out = reuse_msg(has_result ? result_msg : empty_msg, msg->flags, rec_result_t{},
                                                 decoder_trace_t{});
  out->flags = msg->flags;
  if (has_result) {
    decoder->get_result_into(out->result, out->trace);
  } else {
    empty_result(*out);
  }
  apply_time_marks(out->result);
#if SONARO_LEGACY
  format_sentences(out->result.hypotheses, split_mode, final);
#endif
  // The restart has to come after the result is read. Changes still waiting survive into the next
  // segment.
  if (final) {
    decoder->restart(keep_context);
    frames_decoded = 0;
    clear_buffer(false);
  }
  return out;
}

void stream_dec_t::empty_result(decoder_msg_t& msg) {
  msg.result.hypotheses.clear();
  msg.result.text.clear();
  msg.result.alternatives.clear();
  msg.trace.frames.clear();
  msg.trace.last_frame = -1;
  msg.trace.best_token = -1;
  msg.trace.final_tokens.clear();
  msg.trace.lm_indices.clear();
}

// Returns 0 when the change is made or queued and -5 when it is refused; an exception from
// building the decoder passes through.
int stream_dec_t::change_lm(const rec_params_t& names) {
#if SONARO_LEGACY
  const bool final_mode = false;  // changes apply at once
#else
  const bool final_mode = rescoring == "final";
#endif
  const std::vector<std::string> list = lm_names(names);
  if (list.empty()) {
    SONARO_LOG(LOG_ERROR) << "Empty LM list";
    return -5;
  }
  // The models must resolve before anything about the task changes.
  const std::vector<decoder_source_t> sources = resolve_sources(names);
  if (sources.empty()) return -5;
  // A decoder that keeps its models through a soft change would report a
  // change that never happened; in mode "final" every change is a soft one.
  if (decoder && !decoder->takes_lm_change()) {
    if (final_mode) {
      SONARO_LOG(LOG_ERROR) << "LM: " << decoder->name() << " can't change LM in rescoring mode final";
      return -5;
    }
    // The same test as for the soft change below. With no speech in the buffer the decoder is
    // replaced as a whole, so it need not support a change.
    if (!buffer.empty() && dropped < max_hypo_end) {
      SONARO_LOG(LOG_ERROR) << "LM: " << decoder->name() << " can't change LM while speech is buffered";
      return -5;
    }
  }
#if !SONARO_LEGACY
  if (final_mode) {
    // Only the names are stored; process() resolves them again when the change is due. The prefix
    // still changes now, so a later set_params() reads the new block.
    pending.push_back({processed_time(), names});
    SONARO_LOG(LOG_INFO) << "LM: lm changing: params are saved for next changing";
  }
#endif
  const std::string old_prefix = prefix;
  prefix = rewrite_prefix(prefix, list.front());
  SONARO_LOG(LOG_INFO) << "LM: lm changing param prefix: " << old_prefix << " -> " << prefix;
  if (final_mode) return 0;
  // The new decoder reads its settings under the new prefix; one that
  // cannot be made leaves the prefix as it was.
  const auto rebuild = [&] {
    // set_model() can fail by returning false or by throwing, and both ways must put the prefix
    // back.
    try {
      if (set_model(names)) return true;
    } catch (...) {
      prefix = old_prefix;
      throw;
    }
    prefix = old_prefix;
    return false;
  };
  if (!buffer.empty()) {
    // A hypothesis ending after the oldest buffered frame means its speech is still in the buffer,
    // so the running decoder is kept. With dropped at 70, an end at 90 gives a soft change and an
    // end at 60 a rebuild.
    if (dropped < max_hypo_end) {
      if (pushed < max_hypo_end) throw std::runtime_error("stream_dec_t is bigger than buf end time. it's imposiible...");
      decoder->set_lm(sources);
      return 0;
    }
    if (!rebuild()) return -5;
    decoder->reset();
    // The replay keeps the segment's numbering: with 70 rows dropped and 50 held, they are decoded
    // as frames 70 to 119 and frames_decoded ends at 120, equal to pushed. They are not buffered a
    // second time.
    frames_decoded = dropped;
    SONARO_LOG(LOG_INFO) << "LM: lm changing, no speech in buffer, reusing buffer";
    for (size_t i = 0; i < buffer.size(); ++i) decode_row(buffer[i]);
    return 0;
  }
  if (!rebuild()) return -5;
  decoder->reset();
  SONARO_LOG(LOG_INFO) << "LM: hard lm changing. No speech, buffer is empty";
  return 0;
}

SONARO_PROFILE_END
}  // namespace sonaro
