#include "sonaro/text/text_registration.h"

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/text/post_proc_nn.h"
#include "sonaro/text/transforms_component.h"

namespace sonaro {

void register_text_types(proc_factory_t& factory) {
  component_factory_t::register_creator("text_transforms", make_transforms_component);
  factory.register_type("post_proc", [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<post_proc_nn_t>(std::move(m));
  });
}

}  // namespace sonaro
