// Notifications. [main thread] for all.
#pragma once

#include "types.h"

// Makes `client` a notification client of `obj`: the host then calls the client's "notify"
// method with (sender name, message, sender, data), the free notification included when `obj`
// is freed. Only objects registered in a name space can be attached to; a box that a patcher
// made is not, and the first attach to it answers non-zero. Attaching twice keeps one link.
t_err object_attach_byptr(void* client, void* obj);
// Ends the link; ERR_NOT_FOUND when there was none.
t_err object_detach_byptr(void* client, void* obj);
// Enters `obj` in `name_space` under `name` and returns it; it can be attached to from then on.
void* object_register(t_symbol* name_space, t_symbol* name, void* obj);
