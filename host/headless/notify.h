// Notification links between objects and the name spaces that make an object attachable.
#pragma once

#include "host/api/types.h"

namespace headless {

void links_drop(t_object* x);  // ends every link of x, both ways
void notify_clients(t_object* sender, t_symbol* msg, void* data);
void registry_drop(t_object* x);  // takes x out of every name space it was registered in

}  // namespace headless
