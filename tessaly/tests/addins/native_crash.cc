// A native add-in library whose attach type query crashes the host with a
// null write, on the host's main thread (the probe runs there).
extern "C" __attribute__((visibility("default"), no_sanitize("undefined"))) int GetAttachType() {
  volatile int* volatile target = nullptr;
  *target = 1;
  return 0;
}
