// The timing section around the author's global-transport button.
#pragma once

#include "class/object/quorvane.h"

void quorvane_create_itm(t_quorvane* x, t_object* patcher, t_rect rect);
void quorvane_positioning_itm(t_quorvane* x);
