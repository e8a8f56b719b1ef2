// A native add-in library that names its classes and its attach type.
extern "C" __attribute__((visibility("default"))) const char16_t* GetClassNames() {
  return u"Scanner|Dr\u00fccker";
}
extern "C" __attribute__((visibility("default"))) int GetAttachType() { return 2; }
