// Header content: title, digest, description and button labels from the reference information,
// and the palette picture.
#include <cstring>
#include <string>

#include "class/header/header.h"

namespace {

void send_set(t_box* b, t_symbol* text) {
  t_atom a;
  atom_setsym(&a, text);
  typedmess(b, ps_set, 1, &a);
}

void set_sym_attr(t_box* b, t_symbol* attr, t_symbol* value) {
  t_atom a;
  atom_setsym(&a, value);
  object_attr_setvalueof(b, attr, 1, &a);
}

// The description up to its n-th newline (a negative n stops at the first); n == 0, or fewer
// newlines than n, keep it whole. The reference information is read afresh at every build, so
// cutting never accumulates.
t_symbol* cut_description(t_symbol* s, t_atom_long n) {
  if (n == 0 || !s->s_name) return s;
  const char* text = s->s_name;
  const size_t len = std::strlen(text);
  size_t i = 0;
  t_atom_long newlines = 0;
  for (; i < len; i++) {
    if (text[i] == '\n' && ++newlines >= n) break;
  }
  if (i >= len) return s;

  char* buf = (char*)sysmem_newptr((long)(i + 1));
  if (!buf) return s;
  std::memcpy(buf, text, i);
  buf[i] = '\0';
  t_symbol* cut = gensym(buf);
  sysmem_freeptr(buf);
  return cut;
}

}  // namespace

void quorvane_fill_top(t_quorvane* x) {
  if (!x->objname) return;

  if (t_dictionary* info = object_refpage_get_class_info_fromclassname(x->objname)) {
    t_symbol* name = nullptr;
    if (dictionary_hasentry(info, ps_r51object) &&
        dictionary_getsym(info, ps_r51object, &name) == ERR_NONE && name && name->s_name) {
      if (x->top_title) send_set(x->top_title, name);
      if (x->top_ref) {
        const std::string label = std::string("open ") + name->s_name + " reference";
        set_sym_attr(x->top_ref, ps_text, gensym(label.c_str()));
      }
      if (x->itm_button) set_sym_attr(x->itm_button, ps_text, gensym("open GlobalTransport"));
      // The timing title is handed its text as an attribute named "set". A host that takes
      // "set" only as a message refuses it, and the title keeps the "Timing:" it was made with.
      if (x->itm_title) set_sym_attr(x->itm_title, ps_set, gensym("Timing"));
    }

    t_symbol* digest = nullptr;
    if (dictionary_hasentry(info, ps_digest) &&
        dictionary_getsym(info, ps_digest, &digest) == ERR_NONE && digest && x->top_digest)
      send_set(x->top_digest, digest);

    t_symbol* description = nullptr;
    if (dictionary_hasentry(info, ps_description) &&
        dictionary_getsym(info, ps_description, &description) == ERR_NONE && description) {
      description = cut_description(description, x->description_lines);
      if (x->top_description) send_set(x->top_description, description);
    }
  }

  // The frame goes in front and the picture behind it, so the transparent frame borders the
  // picture.
  if (x->has_picture && x->picture_path && x->top_picture_panel && x->top_picture) {
    set_sym_attr(x->top_picture, ps_pic, x->picture_path);
    object_method(x->top_picture_panel, ps_bringtofront);
    object_method(x->top_picture, ps_sendtoback);
  }
}
