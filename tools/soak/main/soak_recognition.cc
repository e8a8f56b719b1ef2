// The recognition soak: libsorvik1.so loaded once, the bundled model, its
// test recordings, 20,000 tasks one after another and 20,000 eight at a
// time; the gauges every 1,000 tasks. Exit status 0 when the process stayed
// flat after the first 5,000 tasks and every task ended as documented with
// the results of its first run.
//
// The warm-up is that long because each worker keeps its largest buffers:
// a given recording's whole-file task comes once in 140, to one of eight
// workers, so after 1,000 tasks a worker has missed it with odds of two in
// five, after 5,000 about one in a hundred. Until every worker has met the
// longest recordings its heap and the allocator's arenas still settle.
//   soak-recognition [--units N] [--every N] [--warm-up N] [--parallel N]
//                    [--phase one|parallel|both]

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tools/soak/recognition_soak.h"
#include "tools/soak/soak_options.h"

int main(int argc, char** argv) {
  // The command line's defaults are the config's own, kept in one place.
  const soak::RecognitionSoakConfig d;
  return soak::soak_main("soak-recognition", argc, argv,
                         {.units = d.tasks, .every = d.checkpoint_every, .warm_up = d.warm_up, .parallel = d.parallel},
                         [](const soak::SoakOptions& o, soak::SoakReport& report) {
    const std::string models = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru";
    soak::RecognitionSoakConfig config;
    config.component = SORVIK1_LIBRARY_PATH;
    config.model = models + "/numbers.zarc";
    for (const auto& e : std::filesystem::directory_iterator(models + "/test")) {
      if (e.path().extension() == ".wav") config.recordings.push_back(e.path().string());
    }
    std::sort(config.recordings.begin(), config.recordings.end());
    config.tasks = o.units;
    config.checkpoint_every = o.every;
    config.warm_up = o.warm_up;
    config.parallel = o.parallel;
    config.one_at_a_time = o.one_at_a_time;
    config.in_parallel = o.in_parallel;
    soak::run_recognition_soak(config, report, std::cout);
  });
}
