// The category of the documented class, the colour tables it indexes, and the Kelo background.
#include <cstring>

#include "identity/identity.h"

// Rows: Tev, Ulk, Lumbra, Kelo.
const t_rgba quorvane_color_see_panel_bgcolor[4] = {{0.85, 0.85, 0.85, 0.75},
                                                    {0.85, 0.85, 0.85, 0.75},
                                                    {0.85, 0.85, 0.85, 0.75},
                                                    {0.42, 0.45, 0.53, 1.0}};
const t_rgba quorvane_color_see_panel_border[4] = {
    {0.5, 0.5, 0.5, 0.75}, {0.5, 0.5, 0.5, 0.75}, {0.5, 0.5, 0.5, 0.75}, {0.3, 0.34, 0.4, 1.0}};
const t_rgba quorvane_color_see_title[4] = {
    {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}, {0.93, 0.93, 0.97, 1.0}};
const t_rgba quorvane_color_top_panel_grad2[4] = {{0.85, 0.85, 0.85, 1.0},
                                                  {0.9, 0.9, 0.9, 1.0},
                                                  {0.78, 0.84, 0.86, 0.7},
                                                  {0.27, 0.35, 0.47, 1.0}};
const t_rgba quorvane_color_top_panel_grad1[4] = {{0.27, 0.35, 0.47, 1.0},
                                                  {0.88, 0.98, 0.78, 1.0},
                                                  {0.86, 0.86, 0.75, 1.0},
                                                  {0.42, 0.45, 0.53, 1.0}};
const t_rgba quorvane_color_top_ref_over[4] = {
    {0.4, 0.5, 0.65, 1.0}, {0.4, 0.5, 0.65, 1.0}, {0.4, 0.5, 0.65, 1.0}, {0.57, 0.62, 0.65, 1.0}};
const t_rgba quorvane_color_top_ref[4] = {{0.27, 0.35, 0.47, 1.0},
                                          {0.27, 0.35, 0.47, 1.0},
                                          {0.27, 0.35, 0.47, 1.0},
                                          {0.93, 0.93, 0.97, 1.0}};
const t_rgba quorvane_color_picture_panel[4] = {
    {1.0, 1.0, 1.0, 0.75}, {0.6, 0.6, 0.6, 0.75}, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 0.75}};
const t_rgba quorvane_color_top_title[4] = {{0.93, 0.93, 0.97, 1.0},
                                            {0.2, 0.2, 0.2, 1.0},
                                            {0.27, 0.35, 0.47, 1.0},
                                            {0.93, 0.93, 0.97, 1.0}};
const t_rgba quorvane_color_transparent = {0.0, 0.0, 0.0, 0.0};

namespace {

const t_rgba quorvane_color_kelo_background = {0.67, 0.7, 0.72, 1.0};

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// The rules run from the weakest to the strongest family, so a later match overrides: a "lum."
// name ending in "~" is Lumbra, a "kelo." name ending in "~" is Kelo.
void quorvane_identify_object_category(t_quorvane* x) {
  if (!x->objname || !x->objname->s_name || !x->objname->s_name[0]) return;
  const char* name = x->objname->s_name;
  const size_t n = std::strlen(name);

  x->category = CATEGORY_TEV;
  if (n >= 2 && name[n - 1] == '~') x->category = CATEGORY_ULK;
  if (std::strcmp(name, "lum.cellblock") != 0 && starts_with(name, "lum."))
    x->category = CATEGORY_LUMBRA;
  if (starts_with(name, "kelo.")) x->category = CATEGORY_KELO;
}

// Only Kelo pages change the patcher's background; the others keep whatever it has.
void quorvane_bgcolor(t_quorvane* x, t_object* box) {
  if (x->category == CATEGORY_KELO && box)
    object_attr_setcolor(box, ps_bgcolor, &quorvane_color_kelo_background);
}
