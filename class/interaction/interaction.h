// Answers to the notifications of the watched boxes, and the reference-button pulse.
#pragma once

#include "class/object/quorvane.h"

t_err quorvane_notify(t_quorvane* x, t_symbol* sender_name, t_symbol* message, void* sender,
                      void* data);
void quorvane_ref_clock(t_quorvane* x);
void quorvane_clock_update(t_quorvane* x);
void quorvane_qelem_send(t_quorvane* x);
// Stops the pulse: the clock and a pending colour update are cancelled. A freed button takes
// the pulse with it; the other button keeps the colour it has at that moment.
void quorvane_pulse_stop(t_quorvane* x);
