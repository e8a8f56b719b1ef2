/*
 * Runs a stack of layers over a whole block of frames, optionally reversing time before or after
 * chosen layers. set_model or set_layers clones the template layers, set_options then adjusts
 * those clones, and forward converts the input to a dense matrix, passes it from layer to layer by
 * pointer and returns the last result as rows or as a dense matrix. Layers and reversal buffers
 * belong to the network and are overwritten by the next run, so one network serves one call at a
 * time.
 */
#include "sorvik0/nn/isa/nn_dnet.h"

#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/nn/nn_dnet_options.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sorvik0/nn/isa/nn_dnet_settings.h"
#include "sorvik0/nn/isa/nn_residual_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// The whole list is read before the set changes.
void parse_indices(const std::string& key, const std::string& text, std::unordered_set<int>& into) {
  // Collected in a local set, so a piece that throws leaves the earlier indices in place.
  std::unordered_set<int> indices;
  sonaro::read_layer_options("DNET_T", [&] {
    const sonaro::numeric_setting_t& setting = sonaro::declared_setting(sonaro::kLegacyDnetOptions, key);
    for (const std::string& piece : sonaro::split_string(text, ","))
      indices.insert(static_cast<int>(sonaro::checked_setting(setting, key, piece)));
  });
  // A new list replaces the old one: 1,3 followed by 2 leaves only 2.
  into = std::move(indices);
}

}  // namespace

dnet_t::dnet_t() { dnet_thread_count() = 1; }

void dnet_t::reset() { reset_layers(layers); }

int dnet_t::output_size() { return layer_at(layers, static_cast<int>(layers.size()) - 1).output_size(); }

int dnet_t::input_size() { return layer_at(layers, 0).input_size(); }

int dnet_t::layer_output_size(int index) { return layer_at(layers, index).output_size(); }

void dnet_t::set_threads(int count) { dnet_thread_count() = count; }

// A plain network has no further components to bind and accepts any list; att_dnet_t overrides
// this.
bool dnet_t::set_caches(std::vector<std::shared_ptr<sonaro::model_component_t>>) { return true; }

void dnet_t::set_options(std::string text) {
  // The flip sets change as their keys are read, but layer options are gathered and handed over
  // after the loop, so an unknown key throws before any layer has changed. Only layers bound at
  // that time get them, so set_options has to follow set_model.
  sonaro::nn_params_t options;
  for (const auto& [key, value] : sonaro::parse_dnet_options(text)) {
    SONARO_LOG(sonaro::LOG_DEBUG) << "DNET: set '" << key << "' = '" << value << "'";
    if (key == "flip") {
      parse_indices(key, value, flip);
    } else if (key == "iflip") {
      parse_indices(key, value, iflip);
    } else if (key == "multithread_pass" || key == "lstm_fade") {
      options.emplace_back(key, value);
    } else {
      const std::string message = "DNET_T: unrecognized param '" + key + "' in '" + text + "'";
      SONARO_LOG(sonaro::LOG_ERROR) << message;
      throw sonaro::incorrect_use_exception(message);
    }
  }
  for (auto& layer : layers) layer->set_options(options);
}

bool dnet_t::set_model(std::shared_ptr<sonaro::model_component_t> component) {
  const auto* templates = component_layers(component.get());
  // A component that yields no layer list gives false and leaves the present layers as they are.
  return templates && set_layers(*templates);
}

bool dnet_t::set_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return clone_layers(templates, layers); });
}

std::shared_ptr<sonaro::matrix_t> dnet_t::convert(std::shared_ptr<sonaro::matrix_t> m, int kind) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return convert_matrix(std::move(m), kind); });
}

std::shared_ptr<sonaro::matrix_t> dnet_t::forward(std::shared_ptr<sonaro::matrix_t> input,
                                                  sonaro::dnet_forward_opts_t opts) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return run(std::move(input), opts); });
}

const dense_matrix_t& dnet_t::dense_input(const std::shared_ptr<sonaro::matrix_t>& input,
                                          std::shared_ptr<sonaro::matrix_t>& holder) {
  // The returned reference points into the matrix that holder owns, so the caller must keep holder
  // for as long as it uses the frames.
  holder = convert(input, sonaro::MATRIX_DENSE);
  const auto* x = dynamic_cast<const eigen_matrix_t*>(holder.get());
  if (!x) throw sonaro::runtime_exception("dnet_t::forward: the input is not a matrix of this build");
  return x->data;
}

std::shared_ptr<sonaro::matrix_t> dnet_t::run(std::shared_ptr<sonaro::matrix_t> input,
                                              const sonaro::dnet_forward_opts_t& opts) {
  if (layers.empty()) throw sonaro::incorrect_use_exception("dnet_t::forward: the network has no layers");
  std::shared_ptr<sonaro::matrix_t> holder;
  const dense_matrix_t* x = &dense_input(input, holder);
  // The caller's frames stay in their order: the reversal goes to a copy.
  if (iflip.count(0)) {
    input_turned = x->colwise().reverse();
    x = &input_turned;
  }
  dense.reclaim();
  const dense_matrix_t& y = run_layers(*x, opts.layer_arg);
  if (opts.as_rows != 0 || opts.bypass) return rows_result(y, opts.bypass ? x : nullptr);
  return dense.hand_on(layers.back(), y);
}

const dense_matrix_t* dnet_t::reversed(const dense_matrix_t* s) {
  // Two buffers take turns because s may already be one of them: with flip on layer 2 and iflip on
  // layer 3, the first reversal fills one buffer and the second reads it while filling the other.
  // Reversing a matrix into itself would overwrite rows still to be read.
  dense_matrix_t& into = turned[next_turned];
  next_turned = 1 - next_turned;
  into = s->colwise().reverse();
  return &into;
}

const dense_matrix_t& dnet_t::run_layers(const dense_matrix_t& x, int32_t layer_arg) {
  if (layers.empty()) throw sonaro::incorrect_use_exception("dnet_t::forward: the network has no layers");
  // A legacy call is a whole block: held-back frames come out at its end.
  sonaro::layer_forward_ctx_t ctx{.final = 1, .commit_frames = layer_arg, .residual_mode = 0};
  const dense_matrix_t* s = &layers[0]->forward(x, ctx);
  nn_residual_layer_t* keeper = nullptr;
  for (int k = 1; k < static_cast<int>(layers.size()); ++k) {
    // iflip turns the frames before layer k and flip after it, so a layer that is to run backwards
    // in time and still answer in the incoming order needs its index in both sets.
    if (iflip.count(k)) s = reversed(s);
    nn_arch_forward_layer_t& layer = *layers[k];
    if (layer.type_id() == sonaro::LAYER_RESIDUAL) {
      auto* residual = dynamic_cast<nn_residual_layer_t*>(&layer);
      const int mode = layer.store_flag();
      // A store layer becomes the keeper, and later residual layers act on it with their own mode
      // instead of on themselves. If layer 1 stores and layer 3 is a residual layer of another
      // mode, layer 3 calls apply on layer 1; a second store layer takes over from the first.
      if (mode == nn_residual_layer_t::STORE && residual) keeper = residual;
      // The loader refuses such a stack; a stack bound by hand may still hold one.
      if (!keeper)
        throw sonaro::runtime_exception("dnet_t::forward: residual layer " + std::to_string(k) +
                                        " comes before any store layer");
      s = &keeper->apply(*s, mode);
    } else {
      s = &layer.forward(*s, ctx);
    }
    if (flip.count(k)) s = reversed(s);
  }
  // The result still lies in a layer's or a reversal buffer, so run has to pass it on before the
  // network runs again.
  return *s;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
