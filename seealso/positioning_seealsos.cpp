// Puts the see-also section back into its fixed shape at the place of the quorvane box.
#include "seealso/seealso.h"

namespace {

void set_patching_rect(t_box* box, double x, double y, double width, double height) {
  t_atom r[4];
  atom_setfloat(&r[0], x);
  atom_setfloat(&r[1], y);
  atom_setfloat(&r[2], width);
  atom_setfloat(&r[3], height);
  object_attr_setvalueof(box, ps_patching_rect, 4, r);
}

}  // namespace

// Adopted boxes get the same rectangles as new ones, so a section that the author moved or
// resized returns to its place at every build.
void quorvane_positioning_seealsos(t_quorvane* x, t_object* patcher, t_rect rect) {
  (void)patcher;
  if (x->see_title) set_patching_rect(x->see_title, rect.x + 5, rect.y + 4, 100, 20);
  if (x->see_menu) set_patching_rect(x->see_menu, rect.x + 5, rect.y + 24, 130, 20);
  if (x->see_panel) {
    set_patching_rect(x->see_panel, rect.x, rect.y, 140, 50);
    jbox_set_background(x->see_panel, 1);
  }
}
