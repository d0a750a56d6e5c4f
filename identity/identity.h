// Help names, the category of the documented class, the colour tables and colouring.
#pragma once

#include "object/quorvane.h"

// The help name of a class: the word for an operator class ("+" gives "plus"), else the name.
t_symbol* quorvane_gethelp_name(t_symbol* name);
void quorvane_identify_object_category(t_quorvane* x);
void quorvane_bgcolor(t_quorvane* x, t_object* box);
void quorvane_colorize(t_quorvane* x, t_object* patcher);

// One row per category (Tev, Ulk, Lumbra, Kelo).
extern const t_rgba quorvane_color_see_panel_bgcolor[4];
extern const t_rgba quorvane_color_see_panel_border[4];
extern const t_rgba quorvane_color_see_title[4];
extern const t_rgba quorvane_color_top_panel_grad2[4];
extern const t_rgba quorvane_color_top_panel_grad1[4];
extern const t_rgba quorvane_color_top_ref_over[4];
extern const t_rgba quorvane_color_top_ref[4];
extern const t_rgba quorvane_color_picture_panel[4];
extern const t_rgba quorvane_color_top_title[4];
extern const t_rgba quorvane_color_transparent;
