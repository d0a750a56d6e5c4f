// Patchers and boxes. [main thread] for all.
#pragma once

#include "types.h"

// The patcher's window rectangle.
t_err jpatcher_get_rect(t_patcher* p, t_rect* rect);
// The box's rectangle in patching mode.
t_err jbox_get_patching_rect(t_box* b, t_rect* rect);
t_err jbox_set_hidden(t_box* b, char hidden);
// 1 puts the box in the background layer, behind every box of the foreground.
t_err jbox_set_background(t_box* b, char background);

// Creates a box in `p` from a creation text formatted with the C format rules: "@tevclass CLASS"
// and then "@name value..." groups, split on blanks and tabs, double quotes keeping a text with
// blanks together. The box goes on top of the stacking order. Null when nothing was created
// (no "@tevclass", or the patcher is not a patcher). The box belongs to the patcher.
t_box* newobject_sprintf(t_patcher* p, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
