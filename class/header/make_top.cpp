// Header construction: the palette-picture check and the header boxes, found or created.
#include <cstdio>
#include <cstring>

#include "class/header/header.h"

// The picture is "R51:/object-palettes/NAME.svg". A name too long for the host's path buffer is
// refused as "no picture" rather than cut, so a truncated name can never match another file;
// a name holding a "/" is refused as well, since it would name a file outside object-palettes.
void quorvane_check_picture(t_quorvane* x) {
  x->has_picture = 0;
  if (!x->objname || !x->objname->s_name || std::strchr(x->objname->s_name, '/')) return;

  char name[MAX_PATH_CHARS];
  int len = std::snprintf(name, sizeof name, "R51:/object-palettes/%s.svg", x->objname->s_name);
  if (len < 0 || len >= (int)sizeof name) return;

  t_pathid path = 0;
  t_fourcc type = 0;
  const t_fourcc no_types[1] = {0};
  if (locatefile_extended(name, &path, &type, no_types, 0)) return;

  char full[MAX_PATH_CHARS] = "";
  if (path_topathname(path, name, full)) return;

  x->has_picture = 1;
  x->picture_path = gensym(full);
}

// Every box is looked up by its varname first, so a rebuild or a hand-made header reuses what the
// patcher holds; only missing boxes are created.
void quorvane_make_top(t_quorvane* x, t_object* patcher, t_rect rect) {
  quorvane_check_picture(x);

  const double w = rect.width;
  const double left = x->has_picture ? 40 : 10;
  const double panel_width = w > 495 ? 495 : w - 10;
  const double text_width = w > 495 ? 485 : w - 20;

  x->top_title = quorvane_find_box(patcher, ps_top_title);
  if (!x->top_title)
    x->top_title = newobject_sprintf(patcher,
                                     "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f "
                                     "@varname %s @text ObjectName",
                                     left, 8.0, 100.0, 20.0, ps_top_title->s_name);

  x->top_digest = quorvane_find_box(patcher, ps_top_digest);
  if (!x->top_digest)
    x->top_digest = newobject_sprintf(
        patcher, "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f @varname %s", 10.0, 36.0,
        100.0, 20.0, ps_top_digest->s_name);

  x->top_description = quorvane_find_box(patcher, ps_top_description);
  if (x->top_description) {
    x->description_created = 0;
  } else {
    x->top_description = newobject_sprintf(
        patcher, "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f @varname %s", 10.0, 57.0,
        text_width, 20.0, ps_top_description->s_name);
    x->description_created = 1;
  }

  x->top_ref = quorvane_find_box(patcher, ps_top_ref);
  if (!x->top_ref)
    x->top_ref = newobject_sprintf(patcher,
                                   "@tevclass textbutton @patching_rect %.6f %.6f %.6f %.6f "
                                   "@varname %s @fontlink 1",
                                   0.0, 0.0, 20.0, 20.0, ps_top_ref->s_name);

  quorvane_attach(x, x->top_ref);

  if (x->has_picture) {
    x->top_picture_panel = quorvane_find_box(patcher, ps_top_picture_panel);
    if (!x->top_picture_panel)
      x->top_picture_panel = newobject_sprintf(
          patcher, "@tevclass panel @patching_rect %.6f %.6f %.6f %.6f @varname %s ", 10.0, 7.0,
          31.0, 31.0, ps_top_picture_panel->s_name);
    x->top_picture = quorvane_find_box(patcher, ps_top_picture);
    if (!x->top_picture)
      x->top_picture = newobject_sprintf(
          patcher, "@tevclass fpic @patching_rect %.6f %.6f %.6f %.6f @varname %s @autofit 1", 14.0,
          11.0, 23.0, 23.0, ps_top_picture->s_name);
  } else {
    // Without a picture the boxes an earlier build or the author left are hidden, not deleted.
    x->top_picture_panel = quorvane_find_box(patcher, ps_top_picture_panel);
    if (x->top_picture_panel) jbox_set_hidden(x->top_picture_panel, 1);
    x->top_picture = quorvane_find_box(patcher, ps_top_picture);
    if (x->top_picture) jbox_set_hidden(x->top_picture, 1);
  }

  x->top_panel = quorvane_find_box(patcher, ps_top_panel);
  if (!x->top_panel)
    x->top_panel =
        newobject_sprintf(patcher, "@tevclass panel @patching_rect %.6f %.6f %.6f %.6f @varname %s",
                          5.0, 5.0, panel_width, 52.0, ps_top_panel->s_name);
}
