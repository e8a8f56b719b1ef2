#pragma once

namespace sonaro {

class proc_factory_t;

// Adds the front-end processor types ("pcm", ...) to the factory.
void register_frontend_types(proc_factory_t& factory);

}  // namespace sonaro
