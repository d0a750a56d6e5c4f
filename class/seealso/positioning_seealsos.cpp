// Puts the see-also section back into its fixed shape at the place of the quorvane box.
#include "class/seealso/seealso.h"

// Adopted boxes get the same rectangles as new ones, so a section that the author moved or
// resized returns to its place at every build.
void quorvane_positioning_seealsos(t_quorvane* x, t_object* patcher, t_rect rect) {
  (void)patcher;
  if (x->see_title) quorvane_set_rect(x->see_title, rect.x + 5, rect.y + 4, 100, 20);
  if (x->see_menu) quorvane_set_rect(x->see_menu, rect.x + 5, rect.y + 24, 130, 20);
  if (x->see_panel) {
    quorvane_set_rect(x->see_panel, rect.x, rect.y, 140, 50);
    jbox_set_background(x->see_panel, 1);
  }
}
