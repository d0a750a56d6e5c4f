// Object class modules loaded from the module folders.
#pragma once

#include <string>

#include "headless/host.h"
#include "host/types.h"

namespace headless {

// The class `name`, loading CLASS.so from the module folders when it is not yet known.
t_class* module_find_class(Host* host, const std::string& name);
std::string default_module_dir();

}  // namespace headless
