// Box attributes and the messages of the host's box classes. A box keeps its attributes as JSON
// values exactly as the file or the creation text gave them; what the host sets is stored in
// the same form.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/api/tev.h"
#include "host/headless/patchers.h"
#include "host/headless/session.h"
#include "host/headless/text.h"

namespace headless {

namespace {

bool traced(const Box* b, std::string_view name) {
  Host* h = b->book.host;
  if (!h) return false;
  const auto& tr = session_of(*h).options.trace;
  return !tr.empty() && (tr.count(name) || tr.count("attrs"));
}

bool watched(const Box* b) { return b->book.host && b->book.host->on_attr; }

// Hands an attribute just stored to the session's watcher.
void watch(Box* b, std::string_view name, const Json& value) {
  if (watched(b)) b->book.host->on_attr(&b->ob, std::string(name), value);
}

void trace(Box* b, std::string_view name, const Json& value) {
  if (!traced(b, name)) return;
  Host* h = b->book.host;
  Json e;
  e["event"] = "attr";
  e["box"] = box_label(b);
  e["attr"] = std::string(name);
  e["value"] = value;
  h->emit(std::move(e));
}

// The box's attribute `name`, made (null, at the end) when it has none. The key is compared
// where it is: a build sets about a hundred attributes, and a string made of each name first
// was a good part of the cost.
Json& attr_slot(Box* b, std::string_view name) {
  Json& attrs = b->attrs();
  if (!attrs.is_object()) return attrs[std::string(name)];
  return member_of(attrs.get_ref<Json::object_t&>(), name);
}

// Stores without tracing; the varname index follows the "varname" attribute.
void store_raw(Box* b, std::string_view name, Json value) {
  if (name == "varname") {
    patcher_index_remove(b);
    patcher_index_add(b, value);
  }
  attr_slot(b, name) = std::move(value);
}

// Stores `n` numbers as an array; over an array of as many numbers, in place.
void store_numbers(Box* b, std::string_view name, long n, const t_atom* argv) {
  if (traced(b, name) || watched(b)) {
    box_store(b, name, number_array(n, argv));
    return;
  }
  Json& slot = attr_slot(b, name);
  if (!slot.is_array() || slot.size() != (size_t)n) {
    slot = number_array(n, argv);
    return;
  }
  for (long i = 0; i < n; i++) slot[(size_t)i] = atom_getfloat(argv + i);
}

// The messages of the host's box classes, each with the classes that take it.
struct BoxMessage {
  const char* name;
  const char* cls;  // null: every box class
  t_err (*answer)(Box* b, long argc, const t_atom* argv);
};

const BoxMessage kBoxMessages[] = {
    {"bringtofront", nullptr,
     [](Box* b, long, const t_atom*) {
       patcher_restack(b, true);
       return (t_err)ERR_NONE;
     }},
    {"sendtoback", nullptr,
     [](Box* b, long, const t_atom*) {
       patcher_restack(b, false);
       return (t_err)ERR_NONE;
     }},
    {"set", "comment",
     [](Box* b, long argc, const t_atom* argv) {
       box_store(b, "text", joined_text(argc, argv));
       return (t_err)ERR_NONE;
     }},
    {"clear", "umenu",
     [](Box* b, long, const t_atom*) {
       box_store(b, "items", Json::array());
       return (t_err)ERR_NONE;
     }},
    {"append", "umenu",
     [](Box* b, long argc, const t_atom* argv) {
       if (argc < 1) return (t_err)ERR_GENERIC;
       // The row is added in place: copying all rows at every append made a menu of n rows
       // cost n squared.
       Json& items = attr_slot(b, "items");
       if (!items.is_array()) items = Json::array();
       items.push_back(joined_text(argc, argv));
       watch(b, "items", items);
       trace(b, "items", items);
       return (t_err)ERR_NONE;
     }},
};

constexpr size_t kBoxMessageCount = sizeof kBoxMessages / sizeof kBoxMessages[0];

// The message `msg` as class `c` takes it; with no class, as any box class takes it. Symbols
// are compared, since every attribute a box is given is first asked for here.
const BoxMessage* box_message_of(const t_class* c, const t_symbol* msg) {
  static const std::array<t_symbol*, kBoxMessageCount> names = [] {
    std::array<t_symbol*, kBoxMessageCount> out{};
    for (size_t i = 0; i < kBoxMessageCount; i++) out[i] = gensym(kBoxMessages[i].name);
    return out;
  }();
  for (size_t i = 0; i < kBoxMessageCount; i++) {
    const BoxMessage& m = kBoxMessages[i];
    if (names[i] == msg && (!c || !m.cls || c->name == m.cls)) return &m;
  }
  return nullptr;
}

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

}  // namespace

// The "box" member, found without a key made for it: every attribute a box is given or asked
// for passes here, and the member is nearly always the entry's first.
Json& Box::attrs() {
  if (entry.is_object()) return member_of(entry.get_ref<Json::object_t&>(), "box");
  return entry["box"];
}

// Colours are the attributes named "...color" and the two gradient colours.
bool is_color_name(std::string_view n) {
  return n.ends_with("color") || n == "grad1" || n == "grad2";
}

Box* as_box(const void* x) {
  if (!object_alive(x)) return nullptr;
  const t_object* o = static_cast<const t_object*>(x);
  if (o->o_class->kind != Kind::box) return nullptr;
  return reinterpret_cast<Box*>(const_cast<t_object*>(o));
}

void box_store(Box* b, std::string_view name, Json value) {
  if (!traced(b, name) && !watched(b)) {
    store_raw(b, name, std::move(value));
    return;
  }
  store_raw(b, name, value);
  watch(b, name, value);
  trace(b, name, value);
}

std::string box_label(const Box* b) {
  if (b->varname) return b->varname->s_name;
  if (!b->patcher) return "#?";
  const auto& v = b->patcher->boxes;
  auto it = std::find(v.begin(), v.end(), b);
  return "#" + std::to_string(it - v.begin());
}

namespace {

// The attributes that box_setattr stores in a form of their own, as symbols: every attribute a
// build sets is told by them.
struct SpecialNames {
  t_symbol *tevclass, *patching_rect, *patching_position, *patching_size, *hidden, *background,
      *text, *items, *varname, *activeindex;
};

const SpecialNames& special_names() {
  static const SpecialNames k = {
      gensym("tevclass"),      gensym("patching_rect"), gensym("patching_position"),
      gensym("patching_size"), gensym("hidden"),        gensym("background"),
      gensym("text"),          gensym("items"),         gensym("varname"),
      gensym("activeindex"),
  };
  return k;
}

}  // namespace

t_err box_setattr(Box* b, t_symbol* attr, long argc, const t_atom* argv) {
  if (!b || !attr || argc < 0 || (argc > 0 && !argv)) return ERR_INVALID_PTR;
  if (box_message_of(nullptr, attr)) return ERR_GENERIC;  // a message is not an attribute
  const SpecialNames& k = special_names();
  const std::string_view name = attr->s_name;
  if (name.empty() || attr == k.tevclass) return ERR_GENERIC;

  if (attr == k.patching_rect) {
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    store_numbers(b, name, 4, argv);
    return ERR_NONE;
  }
  if (attr == k.patching_position || attr == k.patching_size) {
    if (!all_numbers(argc, argv, 2)) return ERR_GENERIC;
    Json r = rect_of(b);
    size_t at = attr == k.patching_position ? 0 : 2;
    r[at] = atom_getfloat(argv);
    r[at + 1] = atom_getfloat(argv + 1);
    store_raw(b, "patching_rect", r);
    watch(b, "patching_rect", r);
    trace(b, name, number_array(2, argv));
    trace(b, "patching_rect", r);
    return ERR_NONE;
  }
  if (attr == k.hidden || attr == k.background) {
    if (!all_numbers(argc, argv, 1)) return ERR_GENERIC;
    box_store(b, name, atom_getfloat(argv) != 0 ? 1 : 0);
    return ERR_NONE;
  }
  if (attr == k.text) {
    if (b->ob.o_class->name == "newobj") return ERR_GENERIC;  // the object is made from it
    box_store(b, name, joined_text(argc, argv));
    return ERR_NONE;
  }
  if (attr == k.items) {
    Json items = Json::array();
    for (long i = 0; i < argc; i++) items.push_back(valid_utf8(atom_text(argv[i])));
    box_store(b, name, items);
    return ERR_NONE;
  }
  if (attr == k.varname) {
    if (argc != 1) return ERR_GENERIC;
    box_store(b, name, valid_utf8(atom_text(argv[0])));
    return ERR_NONE;
  }
  if (attr == k.activeindex) {
    if (!all_numbers(argc, argv, 1)) return ERR_GENERIC;
    box_store(b, name, (std::int64_t)atom_getlong(argv));
    return ERR_NONE;
  }
  if (is_color_name(name)) {
    if (!all_numbers(argc, argv, 4)) return ERR_GENERIC;
    store_numbers(b, name, 4, argv);
    return ERR_NONE;
  }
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

// A message of a box class answers itself; a message of another box class changes nothing
// (the box cannot take it, and nothing of it is kept or saved); any other name sets the
// attribute of that name, as an attribute's name is a message too.
t_err box_message(Box* b, t_symbol* msg, long argc, const t_atom* argv) {
  if (!b || !msg) return ERR_INVALID_PTR;
  if (const BoxMessage* m = box_message_of(b->ob.o_class, msg)) return m->answer(b, argc, argv);
  if (box_message_of(nullptr, msg)) return ERR_GENERIC;
  return box_setattr(b, msg, argc, argv);
}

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

namespace {

void* box_direct(Box* b, t_symbol* msg, void* const args[5]) {
  (void)args;
  if (!b || !msg) return nullptr;
  if (!std::strcmp(msg->s_name, "bringtofront") || !std::strcmp(msg->s_name, "sendtoback")) {
    patcher_restack(b, !std::strcmp(msg->s_name, "bringtofront"));
    return &b->ob;
  }
  return nullptr;
}

const KindOps kBoxOps = {
    .destroy = [](t_object* x) { box_delete(as_box(x)); },
    .direct = [](t_object* x, t_symbol* msg,
                 void* const args[5]) { return box_direct(as_box(x), msg, args); },
    .typed = [](t_object* x, t_symbol* msg, long argc,
                const t_atom* argv) { return box_message(as_box(x), msg, argc, argv); },
    .setattr = [](t_object* x, t_symbol* name, long argc,
                  const t_atom* argv) { return box_setattr(as_box(x), name, argc, argv); },
    .getattr = [](const t_object* x,
                  t_symbol* name) { return box_getattr(as_box(x), name->s_name); },
    .patcher_of = [](const t_object* x) -> t_object* {
      Box* b = as_box(x);
      return b->patcher ? &b->patcher->ob : nullptr;
    },
    .shown_class = [](const t_object* x) -> const std::string* {
      Box* b = as_box(x);
      return object_alive(b->instance) ? &b->instance->o_class->name : nullptr;
    },
    .instance_gone =
        [](t_object* x, t_object* instance) {
          Box* b = as_box(x);
          if (b->instance == instance) b->instance = nullptr;
        },
};

}  // namespace

t_class* box_class_named(const std::string& name) { return host_class(name, Kind::box, &kBoxOps); }

}  // namespace headless
