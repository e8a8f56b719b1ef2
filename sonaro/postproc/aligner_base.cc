/*
 * Gathers the feature rows of a file task and, when the input ends, aligns them to the symbol ids
 * of its reference text, appending one line per task to each of up to four output files. Setup
 * comes first: init fixes the files and the beam, load_model and set_model obtain and bind the
 * dictionary, and set_params sets the pause length. After that process collects rows into rows_
 * and hands the whole input to align. The output files are model components shared between
 * workers, while rows_ and the search belong to one processor.
 */
#include "sonaro/postproc/aligner_base.h"

#include <iostream>
#include <sstream>
#include <typeinfo>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/postproc/aligner_output.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

const char* const aligner_base_t::kCastError =
    "aligner:: Dict constructor can't cast base component. Use without per perc";

namespace {

// Bounds of ours: "align_beam" (a root key; the search takes its size) a
// score difference, -10^4 .. 10^4; "blk_mode" (a root key) any int, 0 off;
// "min_pause" up to an hour.
constexpr numeric_setting_t kAlignerSettings[] = {
    real_setting("align_beam", kScoreRange.low, kScoreRange.high),
    int_setting("blk_mode", INT32_MIN, INT32_MAX),
    real_setting("min_pause", kDurationRange.low, kDurationRange.high),
};

}  // namespace

aligner_base_t::~aligner_base_t() = default;

numeric_settings_t aligner_base_t::numeric_settings() const { return kAlignerSettings; }

// Null for an empty name or when the component is missing or of another type; align tests each
// pointer before it writes, so such a line is simply dropped.
std::shared_ptr<aligner_output_t> aligner_base_t::output(const std::string& file) {
  if (file.empty()) return nullptr;
  return std::dynamic_pointer_cast<aligner_output_t>(model->get_component("aligner_out", file, "", nullptr));
}

bool aligner_base_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  out_vad_file = config->get_string("out_vad_file", "");
  align_beam = read_float_setting(*config, kAlignerSettings, "align_beam", 100.0f);
  blk_mode = read_int_setting(*config, kAlignerSettings, "blk_mode", 0) != 0;
  out_word_file = config->get_string("out_word_file", "");
  out_sym_file = config->get_string("out_sym_file", "");
  // The raw file takes the symbol file's name plus "0", so "sym.txt" gives "sym.txt0"; it holds
  // the search result before blanks are filled in.
  std::string raw_sym_file = out_sym_file.empty() ? std::string() : out_sym_file + "0";
  // All four paths are checked before any file is opened, because opening empties the file: a
  // refused path must not cost the contents of the others.
  for (const std::string* file : {&out_vad_file, &out_word_file, &out_sym_file, &raw_sym_file}) {
    if (!file->empty() && !aligner_output_path_ok(*file)) {
      SONARO_LOG(LOG_ERROR) << "aligner:: output file '" << *file
                            << "' must be a relative path inside the working directory";
      return false;
    }
  }
  // The model owns each file: only its first aligner empties it, later
  // workers append to the same one.
  vad_out_ = output(out_vad_file);
  word_out_ = output(out_word_file);
  sym_out_ = output(out_sym_file);
  raw_sym_out_ = output(raw_sym_file);
  return true;
}

bool aligner_base_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  // Read first, so that a value out of range is refused however time_mark is.
  const float pause = read_arg_float_setting(*config, kAlignerSettings, prefix + "min_pause", args, 0.1f);
  // Refusing here leaves the earlier min_pause in force, since the member is assigned after this
  // check.
  if (!config->get_arg_bool("time_mark", args, false)) {
    SONARO_LOG(LOG_ERROR) << "Aligner doesn't work without time marks. Please set flag '-time_mark true'";
    return false;
  }
  min_pause = pause;
  return true;
}

bool aligner_base_t::load_model(std::string component_path, const rec_params_t& names) {
  // These two exception types become a logged false; others still reach the caller.
  try {
    std::shared_ptr<model_component_t> lm;
    if (model->has_component("dec", names.lm_model)) lm = model->get_component("dec", names.lm_model, "", nullptr);
    auto params = dictionary_params(model->get_config()->get_string("lmodel", "news"), std::move(lm));
    if (model->get_component("dict", names.lm_model, component_path, params)) return true;
    SONARO_LOG(LOG_ERROR) << kCastError;
  } catch (const incorrect_use_exception&) {
    SONARO_LOG(LOG_INFO) << "WARNING. Dictionary for aligner proc was not loaded.";
  } catch (const std::bad_cast&) {
    SONARO_LOG(LOG_ERROR) << "aligner:: Dict constructor can't cast base component.";
  }
  return false;
}

bool aligner_base_t::set_model(const rec_params_t& names) {
  for (const std::string& lm_name : split_string(names.lm_model, ",;")) {
    // Asking for a component the model lacks would try to build it.
    if (!model->has_component("dec", lm_name)) continue;
    auto lm = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", lm_name, "", nullptr));
    if (!lm || lm->lm_kind != 0) continue;
    std::shared_ptr<model_component_t> found = model->get_component("dict", lm_name, "", nullptr);
    if (!found) {
      SONARO_LOG(LOG_ERROR) << "aligner:: Dict not created " << lm_name;
      return false;
    }
    if (!bind_dictionary(lm_name, found)) return false;
    break;
  }
  // With no request arguments, min_pause and time_mark are taken from the model configuration, so
  // binding also fails without a true time_mark there.
  return set_params(model->get_config(), {});
}

bool aligner_base_t::check_model(const rec_params_t& names) { return model->has_component("dict", names.lm_model); }

bool aligner_base_t::unload_model(const rec_params_t& names) {
  return model->remove_component("dict", names.lm_model);
}

int aligner_base_t::reset() {
  // Rows of an unfinished task must not be aligned with the text of the next one.
  rows_.clear();
  return proc_t::reset();
}

std::shared_ptr<msg_t> aligner_base_t::process(std::shared_ptr<msg_t> msg) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) return msg;
  // Misuse is refused at the first message, before any row is kept.
  auto file_task = std::dynamic_pointer_cast<file_task_t>(task);
  if (!file_task) throw incorrect_use_exception("aligner_proc_t error...");
  // The negated comparison below also refuses a NaN shift, which a plain test for zero or less
  // would let through to the divisions in align.
  const float fs = frame_shift();
  // Times and pause lengths are multiples of the frame shift.
  if (!(fs > 0.0f)) throw incorrect_use_exception("aligner_proc_t error: the source has no positive frame shift.");
  rows_.insert(rows_.end(), feat->rows.begin(), feat->rows.end());
  if (ends_input(feat->flags)) {
    // The rows leave the member before align runs, so an exception from the dictionary or from a
    // file write cannot carry them over into the next task.
    std::vector<std::vector<float>> rows = std::move(rows_);
    rows_.clear();
    align(*file_task, fs, rows);
  }
  return msg;
}

void aligner_base_t::align(const file_task_t& file_task, float fs, const std::vector<std::vector<float>>& rows) {
  // Truncated to whole frames: 0.1 s at a shift of 0.03 s gives 3, so blanks of one or two frames
  // are bridged and three remain a pause.
  const int pause_frames = static_cast<int>(min_pause / fs);
  const std::string& text = file_task.reserved_text;
  const std::string& audio = file_task.path;
  std::vector<std::string> words;
  const std::vector<int32_t> ids = symbol_ids(text, words);
  if (rows.empty() || ids.empty()) return;
  // Rows may differ in width, so each id is checked against each row; one misfit abandons the task
  // before anything is written.
  for (const int32_t id : ids) {
    for (const auto& row : rows) {
      if (id < 0 || static_cast<size_t>(id) >= row.size()) {
        SONARO_LOG(LOG_ERROR) << "aligner:: symbol id " << id << " is outside the network row of "
                              << row.size() << " values";
        return;
      }
    }
  }

  const std::vector<align_symbol_t> graph = make_align_graph(ids, blk_mode);
  std::vector<int32_t> out;
  // A failed search is repeated once with a beam ten times as wide, 100 becoming 1000; if that
  // fails too, the task gets no line in any file.
  if (!search_.build_alignment(graph, rows, out, align_beam) &&
      !search_.build_alignment(graph, rows, out, align_beam * 10.0f)) {
    std::cerr << "Error in :" << audio << std::endl;
    return;
  }

  std::ostringstream word_line, sym_line, raw_line, vad_line;
  word_line << audio << '\t';
  sym_line << audio << '\t';
  raw_line << audio << '\t';
  vad_line << audio << '\t';
  // A word starts at its first non-blank frame and ends where its odd id appears, that frame
  // excluded. For ids 0 4 0 7 at a 0.04 s shift the times are 0.04 and 0.12. A word whose odd id
  // is also its first frame gets one frame, so its length is never zero.
  int start = -1;
  size_t n = 0;
  for (int i = 0; i < static_cast<int>(out.size()); ++i) {
    if (out[i] != 0 && start == -1) start = i;
    if (out[i] % 2 != 0) {
      if (n < words.size()) {
        const int end = start == i ? i + 1 : i;
        word_line << words[n] << ':' << start * fs << ':' << end * fs << ' ';
        ++n;
      }
      start = -1;
    }
  }
  std::vector<int> activity;
  activity.reserve(out.size());
  // Starting from an odd value keeps leading blanks blank. As prev takes the filled symbol, a
  // whole run is filled: 0 4 0 0 7 0 becomes 0 4 4 4 7 0, the last blank staying because 7 ends
  // the word.
  int prev = 1;
  int pause_start = -1;
  for (int i = 0; i < static_cast<int>(out.size()); ++i) {
    raw_line << out[i] << ' ';
    int s = out[i];
    // A blank inside a word belongs to the word.
    if (s == 0 && prev != 0 && prev % 2 == 0) s = prev;
    sym_line << s << ' ';
    activity.push_back(s != 0 ? 1 : 0);
    if (s == 0 && pause_start == -1) pause_start = i;
    // A pause is judged once speech resumes, so a short one at the start is bridged too, while one
    // at the end stays a pause whatever its length.
    if (s != 0 && pause_start != -1) {
      if (i - pause_start < pause_frames) {
        for (int k = pause_start; k <= i; ++k) activity[k] = 1;
      }
      pause_start = -1;
    }
    prev = s;
  }
  // Written after the loop because a later frame can still turn earlier pause entries into speech.
  for (const int a : activity) vad_line << a << ' ';
  word_line << '\n';
  sym_line << '\n';
  raw_line << '\n';
  vad_line << '\n';
  // Each line goes out complete in a single append, which holds the file's lock, so lines of
  // parallel workers do not mix.
  if (word_out_) word_out_->append(word_line.str());
  if (sym_out_) sym_out_->append(sym_line.str());
  if (raw_sym_out_) raw_sym_out_->append(raw_line.str());
  if (vad_out_) vad_out_->append(vad_line.str());
}

SONARO_PROFILE_END
}  // namespace sonaro
