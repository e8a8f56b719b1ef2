// A native add-in library that exports neither probe entry point.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
