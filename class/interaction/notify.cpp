// Answers to the notifications of the three watched boxes: clicks on the two buttons, choices in
// the see-also menu, and the freeing of any of them.
#include <cstdio>
#include <cstring>

#include "class/identity/identity.h"
#include "class/interaction/interaction.h"
#include "class/shared/names.h"

namespace {

// Opens the description file of a tutorial or vignette through the application object, or
// tells the console, under the menu's name, that the file is not on the search path. The entry's
// name is read within its field even if it was left unterminated.
void quorvane_open_document(t_quorvane* x, const t_menu_item* item, const char* suffix) {
  const int len = (int)strnlen(item->name, sizeof item->name);
  char file[MAX_PATH_CHARS];
  char full[MAX_PATH_CHARS] = "";
  std::snprintf(file, sizeof file, "%.*s%s", len, item->name, suffix);

  t_pathid folder = 0;
  t_fourcc type = 0;
  if (locatefile_extended(file, &folder, &type, nullptr, 0) ||
      path_topathname(folder, file, full)) {
    object_post((t_object*)x->see_menu, "%s%.*s%s", names::kCouldNotLocate, len, item->name,
                suffix);
    return;
  }

  t_object* app = ps_tev->s_thing;
  if (!app) return;
  t_atom path;
  atom_setsym(&path, gensym(full));
  typedmess(app, ps_showdoc, 1, &path);
}

void quorvane_open_menu_row(t_quorvane* x) {
  t_atom_long index = object_attr_getlong(x->see_menu, gensym("activeindex"));
  if (index == -1) return;
  const t_menu_item* item = (const t_menu_item*)linklist_getindex(x->menu_items, index);
  if (!item) return;

  switch (item->type) {
    case ENTRY_CLASS: {
      char name[MAX_ENTRY_CHARS];
      std::snprintf(name, sizeof name, "%.*s", (int)strnlen(item->name, sizeof item->name),
                    item->name);
      classname_openhelp(quorvane_gethelp_name(gensym(name))->s_name);
      break;
    }
    case ENTRY_TUTORIAL:
      quorvane_open_document(x, item, names::kTutorialExtension);
      break;
    case ENTRY_VIGNETTE:
      quorvane_open_document(x, item, names::kVignetteExtension);
      break;
    default:
      break;
  }
}

}  // namespace

// Each test compares the sender with the field as it is at that moment, so a box freed in one
// test is no longer recognised by the next.
t_err quorvane_notify(t_quorvane* x, t_symbol* sender_name, t_symbol* message, void* sender,
                      void* data) {
  (void)sender_name;
  (void)data;
  t_symbol* freed = _common_symbols->s_free;
  static t_symbol* const mousedown = gensym("mousedown");
  static t_symbol* const modified = gensym("modified");

  if (sender == x->top_ref) {
    if (message == freed) {
      if (sender) {
        object_detach_byptr(x, sender);
        x->top_ref = nullptr;
      }
      quorvane_pulse_stop(x);
    } else if (message == mousedown && x->objname) {
      classname_openrefpage(x->objname->s_name);
    }
  }

  if (sender == x->itm_button) {
    if (message == freed) {
      if (sender) {
        object_detach_byptr(x, sender);
        x->itm_button = nullptr;
      }
      quorvane_pulse_stop(x);
    } else if (message == mousedown && x->objname) {
      t_object* opener = _common_symbols->s_patcheropener->s_thing;
      t_symbol* unique = symbol_unique();
      if (opener)
        object_method(opener, _common_symbols->s_openpatcher, unique, ps_itm_globaltransport);
    }
  }

  if (sender == x->see_menu) {
    if (message == modified) {
      if (x->see_menu) quorvane_open_menu_row(x);
    } else if (message == freed && x->see_menu) {
      object_detach_byptr(x, x->see_menu);
      x->see_menu = nullptr;
    }
  }
  return 0;
}
