#pragma once

namespace sonaro {

class proc_factory_t;

// Adds the decoder processor types ("stream_dec", "activation_dec",
// "conf_am") to the factory.
void register_decoding_types(proc_factory_t& factory);

}  // namespace sonaro
