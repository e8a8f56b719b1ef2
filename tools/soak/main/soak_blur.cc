// The blur soak: libbrinell-utils64.so, one handle, 100,000 frames of
// 320x240 and 640x360 in turn; the gauges every 10,000 frames. Exit status
// 0 when the process stayed flat after the first 10,000 frames and every
// frame gave the result of the first frame of its size.
//   soak-blur [--units N] [--every N] [--warm-up N]

#include <iostream>

#include "tools/soak/blur_soak.h"
#include "tools/soak/soak_options.h"

int main(int argc, char** argv) {
  return soak::soak_main("soak-blur", argc, argv,
                         {.units = 100000, .every = 10000, .warm_up = 10000, .parallel = 1},
                         [](const soak::SoakOptions& o, soak::SoakReport& report) {
    soak::BlurSoakConfig config;
    config.frames = o.units;
    config.checkpoint_every = o.every;
    config.warm_up = o.warm_up;
    soak::run_blur_soak(config, report, std::cout);
  }, /*phases=*/false);
}
