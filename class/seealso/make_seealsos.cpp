// Finds or creates the see-also title, menu and panel at the place of the quorvane box.
#include "class/seealso/seealso.h"

// Boxes already saved under the section's varnames are adopted whatever their class, so a
// rebuilt page keeps one section; only the missing ones are created.
void quorvane_make_seealsos(t_quorvane* x, t_object* patcher, t_rect rect) {
  x->see_title = quorvane_find_box(patcher, ps_see_title);
  if (!x->see_title)
    x->see_title =
        newobject_sprintf(patcher,
                          "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f @varname %s "
                          "\t\t\t\t\t\t\t\t\t\t @fontname \"Arial Bold\" @fontsize 10.",
                          rect.x + 5, rect.y + 4, 100.0, 20.0, ps_see_title->s_name);
  if (x->see_title) {
    t_atom text;
    atom_setsym(&text, gensym("See Also:"));
    typedmess(x->see_title, ps_set, 1, &text);
  }

  x->see_menu = quorvane_find_box(patcher, ps_see_menu);
  if (!x->see_menu)
    x->see_menu =
        newobject_sprintf(patcher, "@tevclass umenu @patching_rect %.6f %.6f %.6f %.6f @varname %s",
                          rect.x + 5, rect.y + 24, 130.0, 20.0, ps_see_menu->s_name);
  quorvane_attach(x, x->see_menu);

  x->see_panel = quorvane_find_box(patcher, ps_see_panel);
  if (!x->see_panel)
    x->see_panel = newobject_sprintf(
        patcher,
        "@tevclass panel @patching_rect %.6f %.6f %.6f %.6f @varname %s "
        "\t\t\t\t\t\t\t\t\t\t @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 "
        "@border 2",
        rect.x, rect.y, 140.0, 50.0, ps_see_panel->s_name);
}
