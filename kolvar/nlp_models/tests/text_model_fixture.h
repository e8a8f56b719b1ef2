#pragma once

// Model directories and reference cases written by
// tools/kolvar/make_text_model_fixtures.py, and scratch copies of them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"

namespace tts::nlp::testing {

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

inline nlohmann::json read_json(const std::string& name) {
  std::ifstream in(data_path(name));
  EXPECT_TRUE(in) << name;
  return nlohmann::json::parse(in);
}

inline io::ParameterDict read_tensors(const std::string& name) {
  std::ifstream in(data_path(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return io::load_safetensors(bytes.data(), bytes.size());
}

// Reader over the committed fixture directories.
inline io::DirectoryModelReader fixture_reader() { return io::DirectoryModelReader(SONARO_TEST_DATA_DIR); }

// A copy of fixture directory `from` in the working directory under `name`,
// with `file` replaced by `text` (nothing replaced when file is empty).
inline io::DirectoryModelReader scratch_copy(const std::string& from, const std::string& name,
                                             const std::string& file = "", const std::string& text = "") {
  namespace fs = std::filesystem;
  fs::remove_all(name);
  fs::copy(data_path(from), name, fs::copy_options::recursive);
  if (!file.empty()) std::ofstream(name + "/" + file) << text;
  return io::DirectoryModelReader(".");
}

// The config.json of a fixture directory with one key changed (or removed
// when value is discarded).
inline std::string config_with(const std::string& from, const std::string& key, const nlohmann::json& value,
                               const std::string& file = "config.json") {
  nlohmann::json config = read_json(from + "/" + file);
  if (value.is_discarded()) {
    config.erase(key);
  } else {
    config[key] = value;
  }
  return config.dump();
}

template <typename F>
std::string error_of(F&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

// A copy of fixture `from` without "config.json", and one without
// "model.safetensors": load(reader, directory) must give the reader's own
// failure, a std::runtime_error naming the file, not a TTSException.
template <typename Load>
void expect_reader_failures_pass_through(const std::string& from, Load load) {
  for (const std::string file : {"config.json", "model.safetensors"}) {
    const std::string dir = from + "_without_" + file;
    const auto reader = scratch_copy(from, dir);
    std::filesystem::remove(dir + "/" + file);
    std::string got = "ok";
    try {
      load(reader, dir);
    } catch (const TTSException& e) {
      got = std::string("TTSException: ") + e.what();
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, dir + "/" + file + " does not exist");
  }
}

// One configuration key changed in a copy of a fixture directory, and the
// start of the error loading it gives ("" and "ok": exactly that).
struct ConfigCase {
  std::string key;
  nlohmann::json value;  // discarded: the key is removed
  std::string error;
};

inline const nlohmann::json kRemoved = nlohmann::json::value_t::discarded;

// load(reader, directory) for each case on its own copy of `from`.
template <typename Load>
void expect_config_errors(const std::string& from, const std::vector<ConfigCase>& cases, Load load) {
  int n = 0;
  for (const ConfigCase& c : cases) {
    const std::string dir = from + "_case" + std::to_string(n++);
    const auto reader = scratch_copy(from, dir, "config.json", config_with(from, c.key, c.value));
    const std::string got = error_of([&] { load(reader, dir); });
    if (c.error.empty() || c.error == "ok") {
      EXPECT_EQ(got, c.error) << c.key << " " << c.value;
    } else {
      EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.key << " " << c.value << "\ngave: " << got;
    }
  }
}

}  // namespace tts::nlp::testing
