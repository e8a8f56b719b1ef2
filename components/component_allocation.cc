// Every component library's memory comes from the platform allocator.
#include "platform/nimbra/nimbra_operators.h"
