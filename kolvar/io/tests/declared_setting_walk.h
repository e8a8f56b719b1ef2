#pragma once

// Walks every declared numeric key of a model: each hostile value is written
// into a copy of a small model's configuration, and the load must refuse it
// by the key, or, where the range admits the value, load or refuse it in a
// child process held to a memory and a time bound.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io::testing {

struct WalkedModel {
  std::string fixture_dir;  // a complete small model directory
  SettingTable settings;
  std::function<void(const ModelReader&, const std::string&)> load;
  std::string file = "config.json";  // the file of the directory holding the keys
};

// 0, -1, the extremes of double and int64, 2^31, 3.5 for an integer, and the
// values just outside either end of the range.
inline std::vector<nlohmann::json> probe_values(const DeclaredSetting& setting) {
  const bool integer = setting.kind == DeclaredSetting::Kind::Integer;
  std::vector<nlohmann::json> values = {0,
                                        -1,
                                        std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::lowest(),
                                        std::numeric_limits<int64_t>::max(),
                                        std::numeric_limits<int64_t>::min(),
                                        int64_t{1} << 31};
  if (integer) {
    values.push_back(3.5);
    values.push_back(static_cast<int64_t>(setting.min) - 1);
    values.push_back(static_cast<int64_t>(setting.max) + 1);
  } else {
    values.push_back(std::nextafter(setting.min, -std::numeric_limits<double>::infinity()));
    values.push_back(std::nextafter(setting.max, std::numeric_limits<double>::infinity()));
  }
  return values;
}

inline bool in_declared_range(const DeclaredSetting& setting, double v) {
  const bool integral = setting.kind == DeclaredSetting::Kind::Real || std::trunc(v) == v;
  return integral && v >= setting.min && v <= setting.max;
}

// Exit status of the child: 0 loaded, 1 refused with TTSException, 2 any other
// exception; a signal (the alarm, an abort of the sanitizers) is reported as
// such by the parent.
inline void expect_bounded_load(const std::function<void()>& load, const std::string& what) {
  constexpr unsigned kSeconds = 30;
  constexpr long kMaxRssKb = 512L * 1024;
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers reserve terabytes of shadow space; there the peak
    // resident size below is the bound.
    const rlim_t bytes = rlim_t{1536} << 20;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
    alarm(kSeconds);
    try {
      load();
    } catch (const TTSException&) {
      _exit(1);
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status)) << what << ": killed by signal " << WTERMSIG(status);
  EXPECT_LE(WEXITSTATUS(status), 1) << what << ": failed with an exception other than a refusal";
  EXPECT_LT(usage.ru_maxrss, kMaxRssKb) << what;
  EXPECT_LT(seconds, kSeconds) << what;
}

// `value` where the configuration holds `current`: a list's key takes its
// range per item, so the value replaces the first item (of the first list);
// a map's key per value, so it replaces the first member's value.
inline nlohmann::json placed(const nlohmann::json& current, const nlohmann::json& value) {
  if (current.is_object() && !current.empty()) {
    nlohmann::json map = current;
    map.begin().value() = placed(current.begin().value(), value);
    return map;
  }
  if (!current.is_array() || current.empty()) return value;
  nlohmann::json list = current;
  list[0] = placed(current[0], value);
  return list;
}

inline std::string load_error(const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

// Every key of the model's table with every probe value, each on its own
// copy of the fixture in the working directory.
inline void walk_declared_settings(const WalkedModel& model) {
  namespace fs = std::filesystem;
  ASSERT_FALSE(model.settings.empty());
  std::ifstream in(model.fixture_dir + "/" + model.file);
  ASSERT_TRUE(in) << model.fixture_dir;
  const nlohmann::json original = nlohmann::json::parse(in);
  const std::string dir = "walk_" + fs::path(model.fixture_dir).filename().string();
  const DirectoryModelReader reader(".");
  for (const DeclaredSetting& setting : model.settings) {
    for (const nlohmann::json& value : probe_values(setting)) {
      fs::remove_all(dir);
      fs::copy(model.fixture_dir, dir, fs::copy_options::recursive);
      nlohmann::json config = original;
      config[setting.key] = placed(original.value(setting.key, nlohmann::json()), value);
      std::ofstream(dir + "/" + model.file) << config.dump();
      const std::string what = dir + " \"" + setting.key + "\" " + value.dump();
      const auto load = [&] { model.load(reader, dir); };
      if (in_declared_range(setting, value.get<double>())) {
        expect_bounded_load(load, what);
        continue;
      }
      // A map's value is named by its entry.
      const nlohmann::json& current = original.value(setting.key, nlohmann::json());
      const std::string entry = current.is_object() && !current.empty() ? "\"" + current.begin().key() + "\" in " : "";
      const std::string refusal = "Invalid " + entry + "\"" + std::string(setting.key) + "\" " + value.dump() + ": must be ";
      const std::string got = load_error(load);
      EXPECT_EQ(got.substr(0, refusal.size()), refusal) << what << "\ngave: " << got;
    }
  }
  fs::remove_all(dir);
}

}  // namespace tts::io::testing
