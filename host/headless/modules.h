// Object class modules loaded from the module folders.
#pragma once

#include <string>

#include "host/api/types.h"
#include "host/headless/host.h"

namespace headless {

// The class `name`, loading CLASS.so from the module folders when it is not yet known.
t_class* module_find_class(Host* host, const std::string& name);
std::string default_module_dir();

}  // namespace headless
