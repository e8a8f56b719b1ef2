#include "dorrin/launcher.h"

int main(int argc, char** argv) { return dorrin::run(argc, argv); }
