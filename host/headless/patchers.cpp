// The patcher: its boxes in stacking order, the varname index, making and freeing boxes, the
// patcher's own attributes, and the patcher functions of the host interface.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/api/tev.h"
#include "host/headless/creation.h"
#include "host/headless/notify.h"
#include "host/headless/patchers.h"
#include "host/headless/text.h"

namespace headless {

Patcher* as_patcher(const void* x) {
  // Must come before o_class is read: the pointer may be to an object already freed.
  if (!object_alive(x)) return nullptr;
  const t_object* o = static_cast<const t_object*>(x);
  if (o->o_class->kind != Kind::patcher) return nullptr;
  // The cast holds because ob is the first member of Patcher.
  return reinterpret_cast<Patcher*>(const_cast<t_object*>(o));
}

// Looks the box up under the varname it still carries, so it must run before that field is
// changed. The varname is null afterwards on every path.
void patcher_index_remove(Box* b) {
  if (!b->varname || !b->patcher) {
    b->varname = nullptr;
    return;
  }
  auto it = b->patcher->named.find(b->varname);
  if (it != b->patcher->named.end()) {
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
    // Empty lists are not kept. When others share the name, their order stays, and the next oldest
    // becomes the one patcher_named finds.
    if (v.empty()) b->patcher->named.erase(it);
  }
  b->varname = nullptr;
}

// Does not take the box out of an earlier name: a box already indexed goes through
// patcher_index_remove first, or it would stay listed under the old one. A value that is empty or
// not a string leaves the box unindexed.
void patcher_index_add(Box* b, const Json& value) {
  if (!b->patcher || !value.is_string() || value.get_ref<const std::string&>().empty()) return;
  b->varname = gensym(value.get_ref<const std::string&>().c_str());
  b->patcher->named[b->varname].push_back(b);
}

// The end of the list is the front: with boxes A, B, C, bringing A to the front gives B, C, A. The
// box must have a patcher.
void patcher_restack(Box* b, bool front) {
  auto& v = b->patcher->boxes;
  // A box already in place (as at every rebuild) is not looked for among all the others.
  if (v.empty() || (front ? v.back() : v.front()) == b) return;
  auto it = std::find(v.begin(), v.end(), b);
  if (it == v.end()) return;
  v.erase(it);
  if (front)
    v.push_back(b);
  else
    v.insert(v.begin(), b);
}

// The index is keyed by the symbol's address, so varname must come from gensym. Of several boxes
// with one name, the oldest wins.
Box* patcher_named(const Patcher* p, t_symbol* varname) {
  if (!p || !varname) return nullptr;
  auto it = p->named.find(varname);
  if (it == p->named.end() || it->second.empty()) return nullptr;
  return it->second.front();
}

Box* patcher_add_box(Patcher* p, Json entry) {
  Box* b = new Box;
  // This refers into entry, which is moved into the box further down. The class is therefore
  // copied to a string now, and later reads go through b->attrs(). A missing or non-text class
  // counts as "newobj".
  const Json& attrs = entry["box"];
  std::string tevclass = attrs.contains("tevclass") && attrs["tevclass"].is_string()
                             ? attrs["tevclass"].get<std::string>()
                             : "newobj";
  b->ob.o_class = box_class_named(tevclass);
  b->ob.o_host = &b->book;
  b->book.host = p->book.host;
  b->book.self = &b->ob;
  b->patcher = p;
  b->entry = std::move(entry);
  object_track(&b->ob);
  p->boxes.push_back(b);
  if (b->attrs().contains("varname")) patcher_index_add(b, b->attrs()["varname"]);
  // Done last, so that code run while the object is made finds its box tracked, stacked and
  // indexed. Boxes of other classes keep a null instance.
  if (tevclass == "newobj") box_instantiate(b);
  return b;
}

void box_delete(Box* b) {
  if (!b || b->book.dying) return;
  // Set before anything is told or freed, so that a call coming back here for the same box returns
  // at once.
  b->book.dying = true;
  notify_clients(&b->ob, common_symbols_gettable()->s_free, nullptr);
  if (b->instance) {
    t_object* inst = b->instance;
    // Cleared first, so that nothing running during the destruction reaches the dying object
    // through the box.
    b->instance = nullptr;
    destroy_object(inst);
  }
  links_drop(&b->ob);
  registry_drop(&b->ob);
  patcher_index_remove(b);
  // While patcher_free walks the list by index, it must not shrink: with box 0 erased, box 1 would
  // move to place 0 and be skipped when the index goes on to 1.
  if (b->patcher && !b->patcher->book.dying) {
    auto& v = b->patcher->boxes;
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
  }
  object_untrack(&b->ob);
  delete b;
}

t_err patcher_setattr(Patcher* p, t_symbol* attr, long argc, const t_atom* argv) {
  if (!p || !attr || argc < 0 || (argc > 0 && !argv)) return ERR_INVALID_PTR;
  const std::string name = attr->s_name;
  Json& pj = p->root["patcher"];
  // Refused because neither is held in the document while loaded: the name is p->name, and the
  // boxes are p->boxes.
  if (name == "name" || name == "boxes" || name.empty()) return ERR_GENERIC;
  if (name == "rect" || is_color_name(name)) {
    // The check comes first because number_array is asked for four values from argv.
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    pj[name] = number_array(4, argv);
    return ERR_NONE;
  }
  if (argc == 0) return ERR_GENERIC;
  // One value is stored bare and several as an array: 8 gives 8, while 1 2 gives [1, 2]. No values
  // at all is an error and leaves the old value.
  if (argc == 1) {
    pj[name] = atom_json(argv[0]);
  } else {
    Json a = Json::array();
    for (long i = 0; i < argc; i++) a.push_back(atom_json(argv[i]));
    pj[name] = a;
  }
  return ERR_NONE;
}

Json patcher_getattr(const Patcher* p, const std::string& name) {
  // A file name may hold any bytes, but JSON text must be UTF-8. A patcher without a name gives
  // null, as does an attribute that is not in the document.
  if (name == "name") return p->name ? Json(valid_utf8(p->name->s_name)) : Json();
  if (name == "boxes") return Json();
  const Json& pj = p->root.at("patcher");
  auto it = pj.find(name);
  return it == pj.end() ? Json() : *it;
}

void patcher_free(Patcher* p) {
  if (!p || p->book.dying) return;
  // Also read by box_delete, which then leaves the list alone.
  p->book.dying = true;
  // Front to back, in the order they were made. The list is emptied once at the end: taking
  // each box out of it as it went made freeing n boxes cost n squared. A box that an object's
  // free took with it is no longer alive and is passed over.
  for (size_t i = 0; i < p->boxes.size(); i++)
    if (object_alive(&p->boxes[i]->ob)) box_delete(p->boxes[i]);
  p->boxes.clear();
  links_drop(&p->ob);
  registry_drop(&p->ob);
  object_untrack(&p->ob);
  delete p;
}

namespace {

// A typed message is treated as setting the attribute of that name, so typed and setattr end in
// the same function.
const KindOps kPatcherOps = {
    .destroy = [](t_object* x) { patcher_free(as_patcher(x)); },
    .direct = [](t_object* x, t_symbol* msg, void* const args[5]) -> void* {
      if (std::strcmp(msg->s_name, "getnamedbox")) return nullptr;
      return patcher_named(as_patcher(x), static_cast<t_symbol*>(args[0]));
    },
    .typed = [](t_object* x, t_symbol* msg, long argc,
                const t_atom* argv) { return patcher_setattr(as_patcher(x), msg, argc, argv); },
    .setattr = [](t_object* x, t_symbol* name, long argc,
                  const t_atom* argv) { return patcher_setattr(as_patcher(x), name, argc, argv); },
    .getattr = [](const t_object* x,
                  t_symbol* name) { return patcher_getattr(as_patcher(x), name->s_name); },
    .getsym = [](const t_object* x, t_symbol* name) -> t_symbol* {
      return std::strcmp(name->s_name, "name") ? nullptr : as_patcher(x)->name;
    },
};

}  // namespace

t_class* patcher_class() { return host_class("patcher", Kind::patcher, &kPatcherOps); }

}  // namespace headless

using namespace headless;

t_err jpatcher_get_rect(t_patcher* p, t_rect* rect) {
  if (!as_patcher(p)) return ERR_INVALID_PTR;
  return object_attr_get_rect(p, gensym("rect"), rect);
}

t_err jbox_get_patching_rect(t_box* b, t_rect* rect) {
  if (!as_box(b)) return ERR_INVALID_PTR;
  return object_attr_get_rect(b, gensym("patching_rect"), rect);
}

t_err jbox_set_hidden(t_box* b, char hidden) {
  Box* box = as_box(b);
  if (!box) return ERR_INVALID_PTR;
  t_atom a;
  // Any nonzero char is stored as 1. Going through box_setattr gives this call the same path as
  // setting the attribute by name.
  atom_setlong(&a, hidden ? 1 : 0);
  return box_setattr(box, gensym("hidden"), 1, &a);
}

t_err jbox_set_background(t_box* b, char background) {
  Box* box = as_box(b);
  if (!box) return ERR_INVALID_PTR;
  t_atom a;
  atom_setlong(&a, background ? 1 : 0);
  return box_setattr(box, gensym("background"), 1, &a);
}
