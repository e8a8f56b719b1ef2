/*
 * Passes the arguments to HostMain and exits with its result.
 */
#include "tessaly/host_main.h"

int main(int argc, char** argv) { return tessaly::HostMain(argc, argv); }
