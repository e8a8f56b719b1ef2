#include "sorvik0/post/conf_dset_proc.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/postproc/aligner_output.h"
#include "sorvik0/post/conf_dset_line.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

conf_dset_proc_t::~conf_dset_proc_t() = default;

bool conf_dset_proc_t::init(std::string, const rec_params_t&) {
  out_conf = model->get_config()->get_string("out_conf", "dset.conf");
  if (!aligner_output_path_ok(out_conf)) {
    SONARO_LOG(LOG_ERROR) << "conf_dset:: output file '" << out_conf
                          << "' must be a relative path inside the working directory";
    return false;
  }
  // One component per file and model (the aligner's files are the same
  // kind): emptying it at every binding would cut lines other workers wrote.
  out_ = std::dynamic_pointer_cast<aligner_output_t>(model->get_component("aligner_out", out_conf, "", nullptr));
  return true;
}

std::shared_ptr<msg_t> conf_dset_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dec = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dec || dec->trace.frames.empty()) return msg;
  if (dec->result.hypotheses.empty()) return msg;
  rec_hypo_t& first = dec->result.hypotheses.front();
  evidence_.collect(dec->trace);
  // The symbol comparison's reference count and edits.
  const int32_t r = first.num4;
  const int32_t e = first.num6;
  // A result still growing is no example: a file read in blocks, or a
  // stream, gives one line per utterance it closes.
  if (!evidence_.frames.empty() && r > 0 && out_ && closes_utterance(dec->flags)) {
    auto file = std::dynamic_pointer_cast<file_task_t>(task);
    const double target = 1.0 - static_cast<double>(e) / static_cast<double>(r);
    out_->append(dset_line(file ? file->path : "no_name", target, evidence_));
  }
  first.score = 0.0f;
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
