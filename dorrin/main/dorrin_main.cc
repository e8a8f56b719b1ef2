/*
 * Prints the usage for a help request, otherwise runs the launcher.
 */
#include <cstdio>

#include "dorrin/launcher.h"

int main(int argc, char** argv) {
  if (dorrin::is_help_request(argc, argv)) {
    std::fputs(dorrin::usage_text(), stdout);
    return 0;
  }
  return dorrin::run(argc, argv);
}
