// The category of the documented class, the colour tables it indexes, and the Kelo background.
#include "class/identity/identity.h"
#include "class/identity/rules.h"

// Rows: Tev, Ulk, Lumbra, Kelo.
const t_rgba quorvane_color_see_panel_bgcolor[CATEGORY_COUNT] = {{0.85, 0.85, 0.85, 0.75},
                                                                 {0.85, 0.85, 0.85, 0.75},
                                                                 {0.85, 0.85, 0.85, 0.75},
                                                                 {0.42, 0.45, 0.53, 1.0}};
// Each entry is red, green, blue and alpha from 0 to 1. The rows must stay in category order,
// because the tables are indexed by the category's number.
const t_rgba quorvane_color_see_panel_border[CATEGORY_COUNT] = {
    {0.5, 0.5, 0.5, 0.75}, {0.5, 0.5, 0.5, 0.75}, {0.5, 0.5, 0.5, 0.75}, {0.3, 0.34, 0.4, 1.0}};
const t_rgba quorvane_color_see_title[CATEGORY_COUNT] = {
    {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}, {0.93, 0.93, 0.97, 1.0}};
// Second gradient colour of the header panel, paired with the same row of the grad1 table below.
const t_rgba quorvane_color_top_panel_grad2[CATEGORY_COUNT] = {{0.85, 0.85, 0.85, 1.0},
                                                               {0.9, 0.9, 0.9, 1.0},
                                                               {0.78, 0.84, 0.86, 0.7},
                                                               {0.27, 0.35, 0.47, 1.0}};
const t_rgba quorvane_color_top_panel_grad1[CATEGORY_COUNT] = {{0.27, 0.35, 0.47, 1.0},
                                                               {0.88, 0.98, 0.78, 1.0},
                                                               {0.86, 0.86, 0.75, 1.0},
                                                               {0.42, 0.45, 0.53, 1.0}};
const t_rgba quorvane_color_top_ref_over[CATEGORY_COUNT] = {
    {0.4, 0.5, 0.65, 1.0}, {0.4, 0.5, 0.65, 1.0}, {0.4, 0.5, 0.65, 1.0}, {0.57, 0.62, 0.65, 1.0}};
// Serves both buttons, for the plain and the "on" text; the table above is for the pointer-over
// state.
const t_rgba quorvane_color_top_ref[CATEGORY_COUNT] = {{0.27, 0.35, 0.47, 1.0},
                                                       {0.27, 0.35, 0.47, 1.0},
                                                       {0.27, 0.35, 0.47, 1.0},
                                                       {0.93, 0.93, 0.97, 1.0}};
const t_rgba quorvane_color_picture_panel[CATEGORY_COUNT] = {
    {1.0, 1.0, 1.0, 0.75}, {0.6, 0.6, 0.6, 0.75}, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 0.75}};
// The digest takes its text colour from here too, so a change affects both lines and must stay
// readable on the header gradient.
const t_rgba quorvane_color_top_title[CATEGORY_COUNT] = {{0.93, 0.93, 0.97, 1.0},
                                                         {0.2, 0.2, 0.2, 1.0},
                                                         {0.27, 0.35, 0.47, 1.0},
                                                         {0.93, 0.93, 0.97, 1.0}};
// Alpha 0 makes it invisible; it blanks the buttons' borders and backgrounds and the picture
// panel's fill.
const t_rgba quorvane_color_transparent = {0.0, 0.0, 0.0, 0.0};

namespace {

const t_rgba quorvane_color_kelo_background = {0.67, 0.7, 0.72, 1.0};

}  // namespace

// Row for the colour tables. The category is signed, so both ends are checked: -1 and
// CATEGORY_COUNT both give the Tev row. x->category itself is not corrected. Index the tables
// through this function, not with the raw category.
t_atom_long quorvane_color_row(const t_quorvane* x) {
  return (x->category >= 0 && x->category < CATEGORY_COUNT) ? x->category : CATEGORY_TEV;
}

// Must run before colouring and before the background is set, since both read x->category. With a
// null or empty name it returns early and the earlier category stays, so the field needs a valid
// value beforehand.
void quorvane_identify_object_category(t_quorvane* x) {
  if (!x->objname || !x->objname->s_name || !x->objname->s_name[0]) return;
  x->category = quorvane_category_of(x->objname->s_name);
}

// Only Kelo pages change the patcher's background; the others keep whatever it has.
void quorvane_bgcolor(t_quorvane* x, t_object* box) {
  // Tests the raw category, not the colour row, so a stray value never paints the background. A
  // null box is skipped.
  if (x->category == CATEGORY_KELO && box)
    object_attr_setcolor(box, ps_bgcolor, &quorvane_color_kelo_background);
}
