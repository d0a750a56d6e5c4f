// Help names, the category of the documented class, the colour tables and colouring.
#pragma once

#include "class/object/quorvane.h"

// The help name of a class: the word for an operator class ("+" gives "plus"), else the name.
t_symbol* quorvane_gethelp_name(t_symbol* name);
void quorvane_identify_object_category(t_quorvane* x);
void quorvane_bgcolor(t_quorvane* x, t_object* box);
void quorvane_colorize(t_quorvane* x, t_object* patcher);

// One row per category (Tev, Ulk, Lumbra, Kelo).
extern const t_rgba quorvane_color_see_panel_bgcolor[CATEGORY_COUNT];
extern const t_rgba quorvane_color_see_panel_border[CATEGORY_COUNT];
extern const t_rgba quorvane_color_see_title[CATEGORY_COUNT];
extern const t_rgba quorvane_color_top_panel_grad2[CATEGORY_COUNT];
extern const t_rgba quorvane_color_top_panel_grad1[CATEGORY_COUNT];
extern const t_rgba quorvane_color_top_ref_over[CATEGORY_COUNT];
extern const t_rgba quorvane_color_top_ref[CATEGORY_COUNT];
extern const t_rgba quorvane_color_picture_panel[CATEGORY_COUNT];
extern const t_rgba quorvane_color_top_title[CATEGORY_COUNT];
extern const t_rgba quorvane_color_transparent;

// The row of the colour tables for x's category; a stray category gives the first row rather
// than a read outside the tables.
t_atom_long quorvane_color_row(const t_quorvane* x);
