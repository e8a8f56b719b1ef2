// Building a pipeline from the model configuration.

#include <algorithm>
#include <map>
#include <set>

#include "sonaro/core/config_base.h"
#include "sonaro/core/json_value_text.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_pipelines.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// One processor still to be created. The whole list is gathered before the first one is built, so
// a missing part or a repeated name is refused while procs is still empty.
struct entry_t {
  std::string name;
  std::string type;
  std::string root;  // "" or "components/<component>/" for spliced processors
};

std::string member_type(const json_node_t& value) { return value.get("type").as_string(); }

// The LM name selects the language-model component; a list takes its first part.
std::string first_lm_name(const std::string& lm) {
  const auto parts = split_string(lm, ",;");
  return parts.empty() ? std::string() : parts.front();
}

}  // namespace

// Works in two stages: the pipeline's JSON is flattened into entries, with component parts spliced
// in, then each entry is created, linked, initialised and put through the mode's step before the
// next one is created. A failure in the second stage returns at once and leaves the members added
// so far in procs.
int pipeline_t::bind(const rec_params_t& names, const std::string& root, int mode, std::string component_path) {
  const std::string& pname = names.pipeline_name;
  // rfind with position 0 is a prefix test, so names that begin with "train" or "dataset" are
  // bound without this log line.
  if (pname.rfind("train", 0) != 0 && pname.rfind("dataset", 0) != 0) {
    SONARO_LOG(LOG_INFO) << "Bind pipeline/AM/LM: " << pname << "/" << names.am_model << "/" << names.lm_model;
  }
  const std::shared_ptr<config_base_t> config = model->get_config();
  if (mode == BIND_SET_MODEL && root.empty()) {
    // A task's name must be one of the model's pipelines, not any path.
    const std::vector<std::string> pipelines = model_pipeline_names(*config);
    if (std::find(pipelines.begin(), pipelines.end(), pname) == pipelines.end()) {
      procs.clear();
      SONARO_LOG(LOG_ERROR) << "The model has no pipeline '" << visible_text(pname) << "' (\"pipeline_name\"); its "
                            << "pipelines are " << listed_names(pipelines);
      return -5;
    }
  }
  const std::string text = config->get_string(root + pname, "");
  // Members of an earlier bind are dropped here, even when the new one fails below. The loop that
  // builds members relies on the empty list, as it uses entry indices for procs.
  procs.clear();
  if (text.empty()) {
    SONARO_LOG(LOG_ERROR) << "Undef PIPELINE name:'" << pname << "' format: '" << text << "' configure file";
    return -5;
  }

  std::vector<entry_t> entries;
  const json_node_t node = json_node_t::parse(text);
  for (int i = 0; i < node.size(); ++i) {
    const std::string key = node.key_at(i);
    // "mode" is a key of the pipeline's own object and does not name a processor.
    if (key == "mode") continue;
    const json_node_t value = node.at(i);
    const std::string type = member_type(value);
    // Such an entry stands for a component's part. With am_model "a" and key "k", the text at
    // "components/a/k" is parsed and its processors take the entry's place, in their order.
    if (type == "am_pipeline" || type == "dec_pipeline") {
      const std::string component = type == "am_pipeline" ? names.am_model : first_lm_name(names.lm_model);
      const std::string sub_root = "components/" + component + "/";
      const std::string sub_text = config->get_string(sub_root + key, "");
      if (sub_text.empty()) {
        // The name came with the request: say which the model has.
        const bool am = type == "am_pipeline";
        SONARO_LOG(LOG_ERROR) << "The model has no " << (am ? "acoustic model '" : "language model '")
                              << visible_text(component) << "' (\"" << (am ? "am_model" : "lm_model")
                              << "\") with the part '" << key << "' of pipeline '" << visible_text(pname)
                              << "'; its " << (am ? "acoustic" : "language") << " models are "
                              << listed_names(components_with_part(*config, key));
        return -5;
      }
      const json_node_t sub = json_node_t::parse(sub_text);
      for (int j = 0; j < sub.size(); ++j) entries.push_back({sub.key_at(j), member_type(sub.at(j)), sub_root});
    } else {
      entries.push_back({key, type, ""});
    }
  }
  // Reached when the object holds nothing but "mode", for example. The bind succeeds with no
  // members, and a later pull throws in require_members.
  if (entries.empty()) return 0;

  // A repeated name would link a processor to the wrong parent.
  std::set<std::string> seen;
  // Checked after splicing, so a name used both in the pipeline itself and in a component's part
  // is caught as well.
  for (const entry_t& e : entries) {
    if (!seen.insert(e.name).second) {
      SONARO_LOG(LOG_ERROR) << "PIPELINE '" << pname << "' names the processor '" << e.name << "' twice";
      return -5;
    }
  }

  for (size_t i = 0; i < entries.size(); ++i) {
    const entry_t& e = entries[i];
    proc_factory_t::outcome_t made = proc_factory_t::instance().create(e.name, e.type, model);
    if (!made.proc) {
      SONARO_LOG(LOG_ERROR) << made.message;
      return made.code;
    }
    // A pipeline bound to run (not a component's part walked for loading)
    // must not begin with a processor that would be run without input.
    if (i == 0 && mode == BIND_SET_MODEL && root.empty() && made.proc->needs_parent()) {
      SONARO_LOG(LOG_ERROR) << "PIPELINE '" << pname << "' has no source: its first processor '" << e.name
                            << "' (type '" << e.type << "') needs one before it";
      return -5;
    }
    add_proc(e.name, made.proc);
    // The parent is set before init, so a processor can already ask it for sizes there. add_proc
    // has run, so procs[i] is the new member and procs[i - 1] the one before it.
    if (i > 0) made.proc->set_parent(procs[i - 1].second);
    if (made.proc->reads_whole_trace()) {
      // Tells the members before the new one, which the bound k + 1 leaves out: with three in the
      // list, k takes 0 and 1.
      for (size_t k = 0; k + 1 < procs.size(); ++k) procs[k].second->keep_whole_trace();
    }
    // A given root applies to the whole list; otherwise each entry brings its own. With no root,
    // processor "p" reads from "processors/p/", or from "components/a/processors/p/" when it was
    // spliced from component "a".
    const std::string prefix_ = (root.empty() ? e.root : root) + "processors/" + e.name + "/";
    if (!made.proc->init(prefix_, names)) {
      SONARO_LOG(LOG_ERROR) << "PIPELINE init fail. proc:'" << e.name << "' type:'" << e.type << "'";
      return -1;
    }
    switch (mode) {
      case BIND_PRELOAD:
        if (!made.proc->load_model(component_path, names)) {
          SONARO_LOG(LOG_ERROR) << "PIPELINE load model fail. proc:'" << e.name << "' type:'" << e.type << "'";
          return -5;
        }
        break;
      case BIND_UNLOAD:
        if (!made.proc->unload_model(names)) return -5;
        // The settings go only after the processor has unloaded. A failed removal is logged and
        // does not stop the unloading.
        if (!config->remove(prefix_)) SONARO_LOG(LOG_INFO) << "WARNING. Can't remove '" << prefix_ << "' from config";
        break;
      case BIND_COPY:
        if (!made.proc->copy_model(names, copy_params)) return -5;
        break;
      case BIND_SET_MODEL:
        if (!made.proc->set_model(names)) {
          SONARO_LOG(LOG_ERROR) << "PIPELINE set model fail. proc:'" << e.name << "' type:'" << e.type << "'";
          return -5;
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

// Looks through each named pipeline for component parts and hands them to bind one at a time. bind
// clears procs on each call, so afterwards the list holds members of the last part bound, not of
// all of them.
int pipeline_t::copy_pipelines(std::vector<std::string> pipeline_names, const rec_params_t& names, int mode,
                               std::string component_path) {
  // One of the two names is enough, as a copy may concern just the acoustic or just the language
  // component.
  if (mode == BIND_COPY && copy_params.am_model.empty() && copy_params.lm_model.empty()) {
    SONARO_LOG(LOG_ERROR) << "Pipeline copy params is not set. Please call set_copy_params before binding.";
    return -5;
  }
  if (pipeline_names.empty()) return -6;
  const std::shared_ptr<config_base_t> config = model->get_config();
  // Stays -6 until some part has been bound, and a pipeline missing from the configuration does
  // not turn a later 0 back.
  int result = -6;
  bool skipped_absent = false;
  // Indexed by the bind mode, 0 to 2; the range test below keeps other modes from reading past the
  // array.
  static const char* const verbs[] = {"Preload ", "Unload ", "Copying "};
  for (const std::string& pname : pipeline_names) {
    SONARO_LOG(LOG_INFO) << (mode >= 0 && mode <= 2 ? verbs[mode] : "") << "pipeline/AM/LM: " << pname << "/"
                         << names.am_model << "/" << names.lm_model;
    const std::string text = config->get_string(pname, "");
    if (text.empty()) {
      SONARO_LOG(LOG_ERROR) << "Pipeline " << pname << " for preload not found in config";
      continue;
    }
    const json_node_t node = json_node_t::parse(text);
    for (int i = 0; i < node.size(); ++i) {
      const std::string key = node.key_at(i);
      const std::string type = member_type(node.at(i));
      // An empty model name leaves its kind out, so a caller can handle one component without
      // touching the other.
      const bool am = type == "am_pipeline" && !names.am_model.empty();
      const bool dec = type == "dec_pipeline" && !names.lm_model.empty();
      if (!am && !dec) continue;
      const std::string& component = am ? names.am_model : names.lm_model;
      const std::string sub_root = "components/" + component + "/";
      const std::string path = sub_root + key;
      if (config->get_string(path, "").empty()) {
        // Unloading goes on with the other pipelines: one absent part must not
        // keep the rest of the component loaded.
        if (mode == BIND_UNLOAD) {
          // Two pipelines may share a part: the first one unloads it and removes its path, and the
          // second then finds it absent.
          skipped_absent = true;
          continue;
        }
        if (am) {
          SONARO_LOG(LOG_ERROR) << "Pipeline '" << pname << "' for '" << key
                                << "' with type 'am_pipeline' not found. AM name:" << names.am_model;
        } else {
          SONARO_LOG(LOG_ERROR) << "Pipeline '" << pname << "' for '" << key
                                << "' with type 'dec_pipeline' not found. DEC name:" << names.lm_model;
        }
        return -5;
      }
      // The part's key serves as pipeline name and sub_root as root, so bind reads the same path.
      // A root that is not empty also turns off its checks for a known pipeline name and for a
      // source, which a part on its own need not pass.
      const int r = bind({key, names.am_model, names.lm_model}, sub_root, mode, component_path);
      if (r != 0) return r;
      result = 0;
      // Removed only after bind, which still has to read the part's text from this path.
      if (mode == BIND_UNLOAD && !config->remove(path)) {
        SONARO_LOG(LOG_INFO) << "WARNING. Can't remove '" << path << "' from config";
      }
    }
  }
  // A component whose parts are already gone counts as unloaded.
  if (mode == BIND_UNLOAD && skipped_absent && result == -6) return 0;
  return result;
}

SONARO_PROFILE_END
}  // namespace sonaro
