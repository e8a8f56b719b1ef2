// A native add-in library that tells whether the host's descriptors 0 and 1
// are the null device, as the host leaves them for the add-ins it loads.
#include <sys/stat.h>

namespace {
bool is_null_device(int fd) {
  struct stat got, null_device;
  return ::fstat(fd, &got) == 0 && ::stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(got.st_mode) && got.st_rdev == null_device.st_rdev;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* GetClassNames() {
  return is_null_device(0) && is_null_device(1) ? u"null console" : u"console taken";
}
