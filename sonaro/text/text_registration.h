#pragma once
// Registers the text module's component creators with the component
// factory: "text_transforms" (transforms_component_t). Factories made
// afterwards know the type.

namespace sonaro {

void register_text_types();

}  // namespace sonaro
