// The legacy generation's processor table: the current generation's
// processors that the legacy binding runs, the legacy front end's and
// network processors, the stream and activation decoders, and the legacy
// component creators ("dec", "dict", "dnet", "priors", "labs"). The other
// legacy processor and component modules enter their own types here as
// they are built; until then their types are refused as unrecognised. The
// engine's self-test, which
// lives here with the legacy sources, is installed with the table.

#include <memory>
#include <mutex>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/engine/engine_base.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/frontend/cms_proc.h"
#include "sonaro/frontend/conv_proc.h"
#include "sonaro/frontend/delta_proc.h"
#include "sonaro/frontend/feat_proc.h"
#include "sonaro/frontend/map_proc.h"
#include "sonaro/frontend/noise_proc.h"
#include "sonaro/frontend/pcm_proc.h"
#include "sonaro/frontend/win_proc.h"
#include "sonaro/nn/att_proc.h"
#include "sonaro/nn/sqz_proc.h"
#include "sonaro/postproc/drop_proc.h"
#include "sorvik0/core/self_test.h"
#include "sorvik0/dict/dict_cache.h"
// Label and prior caches, Bayes and debugger processors.
#include "sorvik0/nn/labs_cache.h"
#include "sorvik0/nn/priors_cache.h"
#include "sorvik0/post/bayes_proc.h"
#include "sorvik0/post/debugger_proc.h"
#include "sorvik0/frontend/fbank_proc.h"
#include "sorvik0/frontend/fft_proc.h"
#include "sorvik0/frontend/seg_proc.h"
#include "sorvik0/frontend/vad_proc.h"
#include "sorvik0/lm/lm_component.h"
#include "sorvik0/nn/dnet_proc.h"
#include "sorvik0/nn/vad_nn_proc.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

template <typename T>
sonaro::proc_creator_t legacy_creator() {
  return [](std::shared_ptr<sonaro::model_t> m) -> std::shared_ptr<sonaro::proc_t> {
    return std::make_shared<T>(std::move(m));
  };
}

}  // namespace

void register_engine_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    sonaro::proc_factory_t& factory = sonaro::proc_factory_t::instance();
    factory.register_type("pcm", legacy_creator<sonaro::pcm_proc_t>());
    factory.register_type("noise", legacy_creator<sonaro::noise_proc_t>());
    factory.register_type("feat", legacy_creator<sonaro::feat_proc_t>());
    factory.register_type("att", legacy_creator<sonaro::att_proc_t>());
    factory.register_type("sqz", legacy_creator<sonaro::sqz_proc_t>());
    factory.register_type("cms", legacy_creator<sonaro::cms_proc_t>());
    factory.register_type("delta", legacy_creator<sonaro::delta_proc_t>());
    factory.register_type("win", legacy_creator<sonaro::win_proc_t>());
    factory.register_type("conv", legacy_creator<sonaro::conv_proc_t>());
    factory.register_type("map", legacy_creator<sonaro::map_proc_t>());
    factory.register_type("conf_am", legacy_creator<sonaro::conf_am_proc_t>());
    factory.register_type("drop", legacy_creator<sonaro::drop_proc_t>());
    factory.register_type("stream_dec", legacy_creator<sonaro::stream_dec_t>());
    factory.register_type("activation_dec", legacy_creator<sonaro::activation_dec_t>());
    sonaro::component_factory_t::register_creator("dec", sonaro::make_lm_component);
    sonaro::component_factory_t::register_creator("dict", sonaro::make_dict_cache);
    sonaro::component_factory_t::register_creator("dnet", sonaro::make_dnet_cache);
    // Label and prior caches, Bayes and debugger processors.
    sonaro::component_factory_t::register_creator("priors", sonaro::make_priors_cache);
    sonaro::component_factory_t::register_creator("labs", sonaro::make_labs_cache);
    factory.register_type("bayes", legacy_creator<sonaro::bayes_proc_t>());
    factory.register_type("debugger", legacy_creator<sonaro::debugger_proc_t>());
    factory.register_type("fft", legacy_creator<sonaro::fft_proc_t>());
    factory.register_type("fbank", legacy_creator<sonaro::fbank_proc_t>());
    factory.register_type("mfcc", legacy_creator<sonaro::fbank_proc_t>());
    factory.register_type("vad", legacy_creator<sonaro::vad_proc_t>());
    factory.register_type("seg", legacy_creator<sonaro::seg_proc_t>());
    factory.register_type("dnet", legacy_creator<sonaro::dnet_proc_t>());
    factory.register_type("vad_nn", legacy_creator<sonaro::vad_nn_proc_t>());
    engine_base_t::install_self_test(&sorvik0::run_self_test);
  });
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
