// The header of the help page: construction, content and layout.
#pragma once

#include "class/object/quorvane.h"

void quorvane_check_picture(t_quorvane* x);
void quorvane_make_top(t_quorvane* x, t_object* patcher, t_rect rect);
void quorvane_fill_top(t_quorvane* x);
void quorvane_positioning_top(t_quorvane* x, t_object* patcher, t_rect rect);
