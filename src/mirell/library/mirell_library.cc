// The library's module record: the two sound services, each a service
// class (kind 2) that exists only inside an aggregate.

#include "components/component_module.h"
#include "src/mirell/src/sound_capture_service.h"
#include "src/mirell/src/sound_playback_service.h"

namespace {

constinit ClassEntry capture_entry = components::make_class_entry<mirell::SoundCaptureService>(
    &mirell::kSoundCaptureServiceClsid, nullptr, kClassKindService,
    &mirell::ISoundCaptureService::iid);
constinit ClassEntry playback_entry = components::make_class_entry<mirell::SoundPlaybackService>(
    &mirell::kSoundPlaybackServiceClsid, nullptr, kClassKindService,
    &mirell::ISoundPlaybackService::iid);

ClassEntry* const entries[] = {&capture_entry, &playback_entry};

}  // namespace

components::ModuleDefinition components::module_definition() {
  return {"mirell", "1.0.0.0", entries};
}
