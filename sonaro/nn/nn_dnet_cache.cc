#include "sonaro/nn/nn_dnet_cache.h"

#include <locale>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/nn/nn_description_line.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// A layer line holds a type and a few numbers; a line longer than this is
// no record, and holding it would cost memory of its size.
const size_t kMaxLayerLineBytes = static_cast<size_t>(member_limit(member_kind_t::network).line_bytes);

enum class record_line_t { line, end, too_long };

// Reads up to a line feed; `end` when the member ended first (that line is
// not a record, however long). Bytes past the limit are passed over, not
// kept, until the line feed that makes the line too long or the end.
record_line_t read_record_line(if_t& in, std::string& line) {
  line.clear();
  bool over = false;
  for (int c = in.get(); c != -1; c = in.get()) {
    if (c == '\n') return over ? record_line_t::too_long : record_line_t::line;
    if (line.size() == kMaxLayerLineBytes) over = true;
    if (!over) line.push_back(static_cast<char>(c));
  }
  return record_line_t::end;
}

std::vector<std::string> line_tokens(const std::string& line) {
  std::vector<std::string> tokens = split_string(line, " ");
  if (!tokens.empty()) {
    const std::locale& classic = std::locale::classic();
    for (char& c : tokens[0]) c = std::tolower(c, classic);
  }
  return tokens;
}

// The rows a size-preserving layer receives: the output width of the last
// layer that has one (the ends of a skip connection pass their input on);
// 1 before any. A layer's size field is not its output width: a
// bidirectional layer puts out twice its size, a context layer its window.
int32_t preserved_width(const std::vector<std::shared_ptr<nn_layer_t>>& layers) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const int width = (*it)->output_size();
    if (width >= 0) return width;
  }
  return 1;
}

}  // namespace

dnet_cache_t::dnet_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                           std::shared_ptr<dnet_extra_params_t> params)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), params) {
  const std::string t = tag();
  SONARO_LOG(LOG_INFO) << t << " creating...";
  zarc_map_t archives;
  const std::string stem = params ? params->net_name : std::string();
  iof_t in = archives.open_file(path, stem + ".numpy", member_kind_t::network);
  if (!in || !in->is_open()) {
    SONARO_LOG(LOG_ERROR) << t << ":DNN file not found: " << name;
    throw model_not_found_exception();
  }
  std::string line;
#if SONARO_LEGACY
  bool stored = false;
#endif
  for (int number = 1; !in->eof(); ++number) {
    const record_line_t read = read_record_line(*in, line);
    if (read == record_line_t::end) break;
    if (read == record_line_t::too_long) {
      SONARO_LOG(LOG_ERROR) << t << ":Line " << number << " has no line feed within " << kMaxLayerLineBytes
                            << " bytes: " << name;
      throw model_not_found_exception();
    }
    const nn_description_line_t record = parse_description_line(line_tokens(line), line, number, t);
    std::shared_ptr<nn_layer_t> layer;
    make_layer(layer, record.type);
    if (!layer->set_params(record.params)) {
      SONARO_LOG(LOG_ERROR) << t << ": Layer create problem: " << name;
      throw model_not_found_exception();
    }
    if (!layer->load(in)) {
      SONARO_LOG(LOG_ERROR) << t << ": Layer loading problem: " << name;
      throw model_not_found_exception();
    }
#if SONARO_LEGACY
    // A legacy residual layer works on the frames of the latest "store".
    if (layer->type_id() == LAYER_RESIDUAL) {
      stored = stored || layer->store_flag() == 1;
      if (!stored) {
        SONARO_LOG(LOG_ERROR) << t << ":Residual layer before any store layer in line " << number;
        throw model_not_found_exception();
      }
    }
#endif
    if (layer->isize == -1) {
      const int32_t width = preserved_width(layers);
      layer->isize = width;
      // An attention layer knows its size from its weights already.
      if (layer->size == -1) layer->size = width;
    }
    layers.push_back(std::move(layer));
  }
  SONARO_LOG(LOG_INFO) << t << " is created.";
}

dnet_cache_t::~dnet_cache_t() = default;

std::string dnet_cache_t::tag() const { return "DNET/" + name; }

int dnet_cache_t::kind() const { return 1; }

std::shared_ptr<model_component_t> make_dnet_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params) {
  return std::make_shared<dnet_cache_t>(name, path, std::move(config),
                                        std::dynamic_pointer_cast<dnet_extra_params_t>(std::move(params)));
}

SONARO_PROFILE_END
}  // namespace sonaro
