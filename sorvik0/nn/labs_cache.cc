/*
 * Turns a tab-separated text file into a list indexed by network output. The constructor does all
 * the reading: each line is split, its index is checked, and the list grows just far enough to
 * hold it. An archive member that cannot be opened leaves the list empty, while a bad record
 * throws out of the constructor. The creator function only wraps that constructor, so the same
 * exceptions reach its caller.
 */
#include "sorvik0/nn/labs_cache.h"

#include <stdexcept>

#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The output index of one record. A line without one, or an index no list
// may have, would otherwise index out of the list or grow it without bound.
int record_index(const std::vector<std::string>& fields, int64_t number, const std::string& tag) {
  if (fields.size() < 2) {
    SONARO_LOG(LOG_ERROR) << tag << ": line " << number << " has no label index";
    throw std::invalid_argument("invalid stoi argument");
  }
  // The field holding the index is the second one; the text of the label is the first, and further
  // fields are ignored.
  const int index = text_to_int(fields[1]);
  if (index < 0 || index >= labs_cache_t::kMaxLabels) {
    SONARO_LOG(LOG_ERROR) << tag << ": line " << number << ": label index " << index << " is outside 0.."
                          << labs_cache_t::kMaxLabels - 1;
    throw std::out_of_range("label index out of range");
  }
  return index;
}

}  // namespace

labs_cache_t::labs_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  // The base class has already taken over the moved parameters, so the members path and name are
  // read from here on.
  zarc_map_t archives;
  iof_t in = archives.open_file(path, name + ".lab", member_kind_t::labels);
  if (!in || !in->is_open()) {
    SONARO_LOG(LOG_INFO) << tag() << ":Can't open '" << name << ".labs' file";
    return;
  }
  std::string line;
  // Counts from 1 so that the logged line numbers match those of a text editor.
  for (int64_t number = 1; !in->eof(); ++number) {
    in->getline(line, '\n');
    if (in->eof()) break;  // the line had no line feed: not a record
    const std::vector<std::string> fields = split_string(line, "\t");
    // Checked before the resize, because a negative index cast to size_t would ask for an enormous
    // list.
    const int index = record_index(fields, number, tag());
    // Records may come in any order, and gaps stay empty: the label "yes" with index 3 as the
    // first record gives four entries, with 0 to 2 empty. When an index repeats, the later line
    // wins.
    if (index >= static_cast<int>(labels.size())) labels.resize(static_cast<size_t>(index) + 1);
    labels[static_cast<size_t>(index)] = fields[0];
  }
}

labs_cache_t::~labs_cache_t() = default;

std::string labs_cache_t::tag() const { return "LABS/" + name; }

int labs_cache_t::kind() const { return 1; }

std::shared_ptr<model_component_t> make_labs_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t>) {
  return std::make_shared<labs_cache_t>(name, path, std::move(config));
}

SONARO_PROFILE_END
}  // namespace sonaro
