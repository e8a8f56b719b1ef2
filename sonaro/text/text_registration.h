#pragma once
// Registers the text module's types: the component creator
// "text_transforms" (transforms_component_t) with the component factory, and
// the processor type "post_proc" (post_proc_nn_t) with the processor table.

namespace sonaro {

class proc_factory_t;

void register_text_types(proc_factory_t& factory);

}  // namespace sonaro
