// Patchers and their boxes: the stacking order, the varname index, box attributes and the
// messages of the host's box classes. A box keeps its attributes as JSON values exactly as the
// file or the creation text gave them; what the host sets is stored in the same form.
#include <algorithm>
#include <cstring>
#include <string>

#include "headless/internal.h"

namespace headless {

namespace {

bool is_number(const t_atom& a) { return a.a_type == ATOM_LONG || a.a_type == ATOM_FLOAT; }

// The count must match exactly: three or five numbers fail a rectangle just as a symbol among four
// does. A null `argv` fails too, so callers may read `n` atoms once this has passed.
bool all_numbers(long argc, const t_atom* argv, long n) {
  if (argc != n || !argv) return false;
  for (long i = 0; i < n; i++)
    if (!is_number(argv[i])) return false;
  return true;
}

// Each number is stored as a float, integers included. Callers run all_numbers first, since
// nothing here checks the atoms.
Json number_array(long argc, const t_atom* argv) {
  Json::array_t a;
  a.reserve((size_t)argc);
  for (long i = 0; i < argc; i++) a.emplace_back(atom_getfloat(argv + i));
  return Json(std::move(a));
}

// The atoms are joined by single spaces, so no atoms give an empty string, which is how a text is
// cleared.
std::string joined_text(long argc, const t_atom* argv) {
  std::string s;
  for (long i = 0; i < argc; i++) {
    if (i) s += ' ';
    s += atom_text(argv[i]);
  }
  return valid_utf8(s);
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Colours are the attributes named "...color" and the two gradient colours.
bool is_color_name(const std::string& n) {
  return ends_with(n, "color") || n == "grad1" || n == "grad2";
}

// The trace set may name single attributes, or hold "attrs" to report every one. A box without a
// host is not traced.
bool traced(const Box* b, const std::string& name) {
  Host* h = b->book.host;
  if (!h) return false;
  const auto& tr = h->impl().options.trace;
  return !tr.empty() && (tr.count(name) || tr.count("attrs"));
}

void trace(Box* b, const std::string& name, const Json& value) {
  if (!traced(b, name)) return;
  Host* h = b->book.host;
  Json e;
  e["event"] = "attr";
  e["box"] = box_label(b);
  e["attr"] = name;
  e["value"] = value;
  h->emit(std::move(e));
}

// Works from the symbol the box is filed under now, so it must run before `varname` changes.
// Erasing keeps the order of the other boxes of that name, on which patcher_named relies, and a
// name left without boxes is dropped from the index.
void index_remove(Box* b) {
  if (!b->varname || !b->patcher) {
    b->varname = nullptr;
    return;
  }
  auto it = b->patcher->named.find(b->varname);
  if (it != b->patcher->named.end()) {
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
    if (v.empty()) b->patcher->named.erase(it);
  }
  b->varname = nullptr;
}

// A value that is not a string, or is empty, leaves the box unnamed; index_remove has already
// cleared the old symbol when store_raw calls this.
void index_add(Box* b, const Json& value) {
  if (!b->patcher || !value.is_string() || value.get_ref<const std::string&>().empty()) return;
  b->varname = gensym(value.get_ref<const std::string&>().c_str());
  b->patcher->named[b->varname].push_back(b);
}

// Stores without tracing; the varname index follows the "varname" attribute.
void store_raw(Box* b, const std::string& name, Json value) {
  if (name == "varname") {
    index_remove(b);
    index_add(b, value);
  }
  b->attrs()[name] = std::move(value);
}

// Gives four numbers whatever the file held: a missing, short or non-numeric rectangle becomes
// zeros, and elements past the fourth are dropped.
Json rect_of(const Box* b) {
  const Json& a = b->attrs();
  auto it = a.find("patching_rect");
  if (it != a.end() && it->is_array() && it->size() >= 4) {
    bool ok = true;
    for (int i = 0; i < 4; i++) ok = ok && (*it)[i].is_number();
    if (ok) return Json::array({(*it)[0], (*it)[1], (*it)[2], (*it)[3]});
  }
  return Json::array({0.0, 0.0, 0.0, 0.0});
}

// The end of `boxes` is the front of the stack. From [A, B, C], bringing A to the front gives [B,
// C, A]; sending C to the back of that gives [B, C, A] with C moved first, so [C, B, A].
void restack(Box* b, bool front) {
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

}  // namespace

// Liveness is tested before `o_class` is read, as the pointer may be to a freed object. The cast
// back is right only while `ob` is at the very start of Box.
Box* as_box(const void* x) {
  if (!object_alive(x)) return nullptr;
  const t_object* o = static_cast<const t_object*>(x);
  if (o->o_class->kind != Kind::box) return nullptr;
  return reinterpret_cast<Box*>(const_cast<t_object*>(o));
}

Patcher* as_patcher(const void* x) {
  if (!object_alive(x)) return nullptr;
  const t_object* o = static_cast<const t_object*>(x);
  if (o->o_class->kind != Kind::patcher) return nullptr;
  return reinterpret_cast<Patcher*>(const_cast<t_object*>(o));
}

// The value is copied only when it is traced. The event goes out after storing, so a change of
// "varname" is reported under the box's new name.
void box_store(Box* b, const std::string& name, Json value) {
  if (!traced(b, name)) {
    store_raw(b, name, std::move(value));
    return;
  }
  store_raw(b, name, value);
  trace(b, name, value);
}

// An unnamed box is labelled by its place in the stacking order, counted from 0, so the label
// changes when boxes are restacked or deleted.
std::string box_label(const Box* b) {
  if (b->varname) return b->varname->s_name;
  if (!b->patcher) return "#?";
  const auto& v = b->patcher->boxes;
  auto it = std::find(v.begin(), v.end(), b);
  return "#" + std::to_string(it - v.begin());
}

bool box_has_message(const Box* b, t_symbol* msg) {
  const auto& m = b->ob.o_class->box_messages;
  return std::find(m.begin(), m.end(), msg) != m.end();
}

t_err box_setattr(Box* b, t_symbol* attr, long argc, const t_atom* argv) {
  if (!b || !attr || argc < 0 || (argc > 0 && !argv)) return ERR_INVALID_PTR;
  if (box_has_message(b, attr)) return ERR_GENERIC;  // a message is not an attribute
  const std::string name = attr->s_name;
  // The class was fixed when patcher_add_box read "tevclass"; changing the attribute later would
  // leave the box with a class that its data denies.
  if (name.empty() || name == "tevclass") return ERR_GENERIC;

  if (name == "patching_rect") {
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    box_store(b, name, number_array(4, argv));
    return ERR_NONE;
  }
  // Position and size are never stored by themselves but written into "patching_rect", so the two
  // cannot disagree. With [20, 120, 80, 22], a "patching_size" of 100 30 gives [20, 120, 100, 30].
  if (name == "patching_position" || name == "patching_size") {
    if (!all_numbers(argc, argv, 2)) return ERR_GENERIC;
    Json r = rect_of(b);
    size_t at = name == "patching_position" ? 0 : 2;
    r[at] = atom_getfloat(argv);
    r[at + 1] = atom_getfloat(argv + 1);
    // Stored untraced, then reported twice: under the name that was set, with its two numbers, and
    // as the whole rectangle that resulted.
    store_raw(b, "patching_rect", r);
    trace(b, name, number_array(2, argv));
    trace(b, "patching_rect", r);
    return ERR_NONE;
  }
  // Any number but zero is stored as the integer 1, so 0.5 hides a box too.
  if (name == "hidden" || name == "background") {
    if (!all_numbers(argc, argv, 1)) return ERR_GENERIC;
    box_store(b, name, atom_getfloat(argv) != 0 ? 1 : 0);
    return ERR_NONE;
  }
  if (name == "text") {
    if (b->ob.o_class->name == "newobj") return ERR_GENERIC;  // the object is made from it
    box_store(b, name, joined_text(argc, argv));
    return ERR_NONE;
  }
  // Each atom becomes a row of its own, and no atoms empty the menu. The "append" message differs:
  // it joins its atoms into one row.
  if (name == "items") {
    Json items = Json::array();
    for (long i = 0; i < argc; i++) items.push_back(valid_utf8(atom_text(argv[i])));
    box_store(b, name, items);
    return ERR_NONE;
  }
  if (name == "varname") {
    if (argc != 1) return ERR_GENERIC;
    // A number given as a name is turned into text, because index_add files only strings.
    box_store(b, name, valid_utf8(atom_text(argv[0])));
    return ERR_NONE;
  }
  if (name == "activeindex") {
    if (!all_numbers(argc, argv, 1)) return ERR_GENERIC;
    box_store(b, name, (std::int64_t)atom_getlong(argv));
    return ERR_NONE;
  }
  if (is_color_name(name)) {
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    box_store(b, name, number_array(4, argv));
    return ERR_NONE;
  }
  // Other attributes take any atoms: one is stored as a plain value, several as an array, and none
  // is refused.
  if (argc == 0) return ERR_GENERIC;
  if (argc == 1) {
    box_store(b, name, atom_json(argv[0]));
  } else {
    Json a = Json::array();
    for (long i = 0; i < argc; i++) a.push_back(atom_json(argv[i]));
    box_store(b, name, a);
  }
  return ERR_NONE;
}

// Stacking works for every class and is tried first, then the messages of "comment" and "umenu".
// Whatever remains is taken as an attribute of that name, so box_setattr decides whether it is an
// error.
t_err box_message(Box* b, t_symbol* msg, long argc, const t_atom* argv) {
  if (!b || !msg) return ERR_INVALID_PTR;
  const std::string m = msg->s_name;
  const std::string& cls = b->ob.o_class->name;
  if (m == "bringtofront" || m == "sendtoback") {
    restack(b, m == "bringtofront");
    return ERR_NONE;
  }
  if (cls == "comment" && m == "set") {
    box_store(b, "text", joined_text(argc, argv));
    return ERR_NONE;
  }
  if (cls == "umenu" && m == "clear") {
    box_store(b, "items", Json::array());
    return ERR_NONE;
  }
  if (cls == "umenu" && m == "append") {
    if (argc < 1) return ERR_GENERIC;
    // The row is added in place: copying all rows at every append made a menu of n rows cost
    // n squared.
    Json& items = b->attrs()["items"];
    // Looking up "items" creates a null when the box has none; that, or any other value that is
    // not an array, is replaced by an empty list before the row is added.
    if (!items.is_array()) items = Json::array();
    items.push_back(joined_text(argc, argv));
    trace(b, "items", items);
    return ERR_NONE;
  }
  return box_setattr(b, msg, argc, argv);
}

// Handles only the two stacking messages; the box itself is returned to show that the message was
// taken, null that it was not.
void* box_direct(Box* b, t_symbol* msg, void* const args[5]) {
  (void)args;
  if (!b || !msg) return nullptr;
  if (!std::strcmp(msg->s_name, "bringtofront") || !std::strcmp(msg->s_name, "sendtoback")) {
    restack(b, !std::strcmp(msg->s_name, "bringtofront"));
    return &b->ob;
  }
  return nullptr;
}

// Null means the attribute is absent. Position and size are cut from "patching_rect": without one
// they are null, with a malformed one they are zeros.
Json box_getattr(const Box* b, const std::string& name) {
  if (name == "patching_position" || name == "patching_size") {
    if (!b->attrs().contains("patching_rect")) return Json();
    Json r = rect_of(b);
    size_t at = name == "patching_position" ? 0 : 2;
    return Json::array({r[at], r[at + 1]});
  }
  auto it = b->attrs().find(name);
  if (it == b->attrs().end()) return Json();
  return *it;
}

Box* patcher_named(const Patcher* p, t_symbol* varname) {
  if (!p || !varname) return nullptr;
  auto it = p->named.find(varname);
  if (it == p->named.end() || it->second.empty()) return nullptr;
  // Of several boxes sharing a name, the one that has held it longest is found; once it is deleted
  // or renamed, the next takes its place.
  return it->second.front();
}

Box* patcher_add_box(Patcher* p, Json entry) {
  Box* b = new Box;
  const Json& attrs = entry["box"];
  // Copied out as a string because `entry`, into which `attrs` refers, is moved into the box
  // below. A missing or non-string class counts as "newobj".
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
  if (b->attrs().contains("varname")) index_add(b, b->attrs()["varname"]);
  // Comes last, when the box is already tracked, listed in its patcher and indexed by name, so
  // that code run while the object is made can find its box.
  if (tevclass == "newobj") box_instantiate(b);
  return b;
}

void box_delete(Box* b) {
  if (!b || b->book.dying) return;
  // Set before anything is notified or destroyed: a call that comes back to delete this box again
  // returns at once.
  b->book.dying = true;
  notify_clients(&b->ob, common_symbols_gettable()->s_free, nullptr);
  if (b->instance) {
    t_object* inst = b->instance;
    // Cleared before the object is destroyed, so the box never points to a half-destroyed
    // instance.
    b->instance = nullptr;
    destroy_object(inst);
  }
  links_drop(&b->ob);
  registry_drop(&b->ob);
  index_remove(b);
  // When the whole patcher is being freed its list is left alone, because patcher_free is walking
  // it by index.
  if (b->patcher && !b->patcher->book.dying) {
    auto& v = b->patcher->boxes;
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
  }
  object_untrack(&b->ob);
  delete b;
}

// "name" and "boxes" are refused, being kept outside the plain attributes. The rectangle and
// colours need exactly four numbers; the rest follows the one-or-several rule of box_setattr,
// without tracing.
t_err patcher_setattr(Patcher* p, t_symbol* attr, long argc, const t_atom* argv) {
  if (!p || !attr || argc < 0 || (argc > 0 && !argv)) return ERR_INVALID_PTR;
  const std::string name = attr->s_name;
  Json& pj = p->root["patcher"];
  if (name == "name" || name == "boxes" || name.empty()) return ERR_GENERIC;
  if (name == "rect" || is_color_name(name)) {
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    pj[name] = number_array(4, argv);
    return ERR_NONE;
  }
  if (argc == 0) return ERR_GENERIC;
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
  if (name == "name") return p->name ? Json(valid_utf8(p->name->s_name)) : Json();
  if (name == "boxes") return Json();
  // `at` is used because the patcher is const and nothing may be inserted; it throws if the root
  // has no "patcher".
  const Json& pj = p->root.at("patcher");
  auto it = pj.find(name);
  return it == pj.end() ? Json() : *it;
}

void patcher_free(Patcher* p) {
  if (!p || p->book.dying) return;
  // Also tells box_delete not to take boxes out of the list, which keeps the indexes of the loop
  // below valid.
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

// Goes through box_setattr like a message would, so the value is normalised and traced in the same
// way.
t_err jbox_set_hidden(t_box* b, char hidden) {
  Box* box = as_box(b);
  if (!box) return ERR_INVALID_PTR;
  t_atom a;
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
