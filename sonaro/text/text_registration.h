#pragma once
// Registers the text module's types: the component creator
// "text_transforms" (transforms_component_t) with the component factory. The
// processors that use it are registered by sonaro/postproc.

namespace sonaro {

class proc_factory_t;

void register_text_types(proc_factory_t& factory);

}  // namespace sonaro
