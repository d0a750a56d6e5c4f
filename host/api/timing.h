// Clocks and queue elements on the host clock. Callbacks come on the main thread, called with
// the owner given at creation. [main thread] for all.
#pragma once

#include "types.h"

// A clock that calls fn(owner) when it fires. Free it with freeobject.
t_clock* clock_new(void* owner, method fn);
// Schedules one call `ms` milliseconds from now; a scheduled clock is scheduled anew.
void clock_delay(t_clock* c, long ms);
void clock_unset(t_clock* c);
// The host's time in milliseconds.
double gettime(void);

// A queue element that calls fn(owner) once, soon after it is set. Several settings before the
// call give one call.
t_qelem* qelem_new(void* owner, method fn);
void qelem_set(t_qelem* q);
void qelem_unset(t_qelem* q);
void qelem_free(t_qelem* q);
