#pragma once
// TEMP STUB
#include <string>
namespace sonaro { struct cpu_info_t { static void force_instruction_set(const std::string&) {} }; }
