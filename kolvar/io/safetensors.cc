/*
 * Turns the bytes of a weights file into a ParameterDict. read_safetensors fetches the bytes;
 * load_safetensors splits them into header and data region, parses the header and hands each entry
 * to read_tensor, which checks it and copies its floats out. The helpers signal bad input with two
 * empty private types, which load_safetensors turns into TTSException with a fixed text.
 */
#include "kolvar/io/safetensors.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "kolvar/io/tts_exception.h"

namespace tts::io {
namespace {

constexpr char kInvalidHeader[] = "Invalid model header.";
constexpr char kCutShort[] = "Invalid model header: the file ends before the data its header describes.";
// Tensor entries nest three deep; metadata has no business going deeper, and
// a bound keeps a hostile header from exhausting the stack.
constexpr int kMaxHeaderDepth = 64;

struct HeaderError {};
struct CutShort {};

// Starts at p[7], the most significant byte: 2A 01 followed by six zeros gives 0x12A, 298. Without
// the cast, a byte from 0x80 up could sign-extend over the higher bits.
uint64_t read_le64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Integers only: the library would also turn booleans and floats (even ones
// beyond the 64-bit range) into integers.
std::vector<int64_t> read_integers(const nlohmann::json& array) {
  if (!array.is_array()) throw HeaderError{};
  std::vector<int64_t> values;
  values.reserve(array.size());
  for (const nlohmann::json& v : array) {
    // The library counts unsigned values as integers too, so the next test would let 2^63 through
    // and the conversion would turn it negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      throw HeaderError{};
    }
    if (!v.is_number_integer()) throw HeaderError{};
    values.push_back(v.get<int64_t>());
  }
  return values;
}

// An empty shape, a scalar, counts 1; [2,3] counts 6 and [2,0] counts 0.
int64_t element_count(const std::vector<int64_t>& shape) {
  int64_t count = 1;
  for (int64_t d : shape) {
    if (d < 0 || __builtin_mul_overflow(count, d, &count)) throw HeaderError{};
  }
  return count;
}

// Nothing of the tensor is kept unless the whole entry is sound.
void read_tensor(const std::string& name, const nlohmann::json& entry, const char* region,
                 uint64_t region_size, std::unordered_map<std::string, Tensor>& out) {
  if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") ||
      !entry.contains("data_offsets")) {
    throw HeaderError{};
  }
  const std::string dtype = entry.at("dtype").get<std::string>();
  Tensor tensor;
  tensor.shape = read_integers(entry.at("shape"));
  // A scalar of another dtype is skipped, not refused: it never enters the dictionary, so all_used
  // cannot report it.
  if (tensor.shape.empty() && dtype != "F32") return;
  if (dtype != "F32") throw TTSException("Invalid model header. Unsupported dtype.");
  const int64_t count = element_count(tensor.shape);

  const std::vector<int64_t> offsets = read_integers(entry.at("data_offsets"));
  if (offsets.size() != 2) throw HeaderError{};
  const int64_t begin = offsets[0];
  const int64_t end = offsets[1];
  // The sign tests come first because the casts to unsigned would turn a negative offset into a
  // huge one.
  if (begin < 0 || end < begin || static_cast<uint64_t>(end) >= (uint64_t{1} << 32)) throw HeaderError{};
  if (static_cast<uint64_t>(end) > region_size) throw CutShort{};
  // Shape [2,3] with offsets [8,32] passes: 24 / 4 is 6. As the range already lies within the
  // region, this also bounds the allocation below by the file's size.
  if ((end - begin) / 4 != count) throw HeaderError{};
  tensor.data.resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(tensor.data.data(), region + begin, static_cast<size_t>(count) * 4);
  out[name] = std::move(tensor);
}

}  // namespace

ParameterDict load_safetensors(const char* bytes, size_t length) {
  if (length < 8) throw TTSException(kCutShort);
  const uint64_t header_size = read_le64(bytes);
  // Subtracting from length, known to be at least 8 here, cannot wrap; adding 8 to a huge
  // header_size could.
  if (header_size > length - 8) throw TTSException(kCutShort);
  const char* header = bytes + 8;
  const char* region = header + header_size;
  const uint64_t region_size = length - 8 - header_size;

  std::unordered_map<std::string, Tensor> tensors;
  try {
    const auto depth_guard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (depth > kMaxHeaderDepth) throw HeaderError{};
      return true;
    };
    const nlohmann::json parsed = nlohmann::json::parse(header, region, depth_guard);
    if (!parsed.is_object()) throw HeaderError{};
    for (const auto& [name, entry] : parsed.items()) {
      if (name == "__metadata__") continue;
      read_tensor(name, entry, region, region_size, tensors);
    }
  } catch (const TTSException&) {
    throw;
  } catch (const HeaderError&) {
    throw TTSException(kInvalidHeader);
  } catch (const CutShort&) {
    throw TTSException(kCutShort);
  } catch (const nlohmann::json::exception&) {
    throw TTSException(kInvalidHeader);
  }
  return ParameterDict(std::move(tensors));
}

ParameterDict read_safetensors(const ModelReader& reader, const std::string& relative_path) {
  // Outside the try block, so a ModelFileError, whose message already begins with the path, passes
  // through without a second prefix.
  const std::vector<char> bytes = reader.read(relative_path);
  try {
    return load_safetensors(bytes.data(), bytes.size());
  } catch (const TTSException& e) {
    throw TTSException(relative_path + ": " + e.what());
  }
}

}  // namespace tts::io
