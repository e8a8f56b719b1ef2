// The synthesis soak: libkolvar.so, the bundled voice, its held-out
// phrases, 10,000 streams of one pipeline one after another and 10,000
// eight at a time; the gauges every 1,000 streams. Exit status 0 when the
// process stayed flat after the first 1,000 streams and every stream ended
// as documented with the samples of its first run.
//   soak-synthesis [--units N] [--every N] [--warm-up N] [--parallel N]
//                    [--phase one|parallel|both]

#include <iostream>

#include "tools/soak/soak_options.h"
#include "tools/soak/synthesis_soak.h"

int main(int argc, char** argv) {
  return soak::soak_main("soak-synthesis", argc, argv, {.units = 10000},
                         [](const soak::SoakOptions& o, soak::SoakReport& report) {
    const std::string voice = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice";
    soak::SynthesisSoakConfig config;
    config.model_directory = voice;
    config.texts = soak::read_phrase_texts(voice + "/test/phrases.tsv");
    config.streams = o.units;
    config.checkpoint_every = o.every;
    config.warm_up = o.warm_up;
    config.parallel = o.parallel;
    config.one_at_a_time = o.one_at_a_time;
    config.in_parallel = o.in_parallel;
    soak::run_synthesis_soak(config, report, std::cout);
  });
}
