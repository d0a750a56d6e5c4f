// Attributes: the plain data attributes that module classes bind to offsets of their record,
// and the attribute functions of the host interface for every kind of object (host-made kinds
// answer through their operations, as JSON values).
#include <cstdint>
#include <cstring>
#include <string>

#include "host/api/tev.h"
#include "host/headless/objects.h"
#include "host/headless/text.h"

namespace headless {

namespace {

// An attribute object made by attr_offset_new, until its class takes the entry.
struct AttrObject {
  // Must stay the first member: attr_offset_new hands out a pointer to it, and class_addattr casts
  // that pointer back to the whole AttrObject.
  t_object ob;
  Book book;
  AttrEntry entry;
};

// Gives the number of bytes the value takes in the record. A missing or unknown type gives 0,
// which attr_place turns into a refusal, so code that has a place can rely on one of these four
// types.
size_t attr_size(const AttrEntry& e) {
  const char* t = e.type ? e.type->s_name : "";
  if (!std::strcmp(t, "symbol")) return sizeof(t_symbol*);
  if (!std::strcmp(t, "long")) return sizeof(t_atom_long);
  if (!std::strcmp(t, "float32")) return sizeof(float);
  if (!std::strcmp(t, "float64")) return sizeof(double);
  return 0;
}

// The attribute's place in the record, or null when it would not lie inside the record.
char* attr_place(t_object* x, const AttrEntry& e) {
  size_t size = attr_size(e);
  // An offset below the size of t_object, negative ones included, would overlap the object's own
  // header. Testing this first also makes the cast to size_t in the next check harmless.
  if (!size || e.offset < (long)sizeof(t_object)) return nullptr;
  // The whole value must fit, not just its first byte: in a record of 64 bytes a float64 may start
  // at 56 (56 + 8 = 64) but not at 57.
  if ((size_t)e.offset + size > (size_t)x->o_class->size) return nullptr;
  return reinterpret_cast<char*>(x) + e.offset;
}

const AttrEntry* instance_attr(t_object* x, t_symbol* name) {
  auto it = x->o_class->attrs.find(name);
  return it == x->o_class->attrs.end() ? nullptr : &it->second;
}

// The instance attribute as an atom; false when there is none.
bool instance_getattr(t_object* x, t_symbol* name, t_atom* out) {
  const AttrEntry* e = instance_attr(x, name);
  if (!e) return false;
  char* place = attr_place(x, *e);
  if (!place) return false;
  const char* t = e->type->s_name;
  if (!std::strcmp(t, "symbol")) {
    t_symbol* s;
    // The value is copied bytewise because the class chooses the offset, and nothing here checks
    // that it is aligned for the type.
    std::memcpy(&s, place, sizeof s);
    atom_setsym(out, s);
  } else if (!std::strcmp(t, "long")) {
    t_atom_long v;
    std::memcpy(&v, place, sizeof v);
    atom_setlong(out, v);
  } else if (!std::strcmp(t, "float32")) {
    float v;
    std::memcpy(&v, place, sizeof v);
    atom_setfloat(out, v);
  } else {
    // Only float64 is left here, since attr_place has already refused unknown types.
    double v;
    std::memcpy(&v, place, sizeof v);
    atom_setfloat(out, v);
  }
  return true;
}

// The first value of a JSON attribute (a scalar, or the first element of an array).
const Json* first_value(const Json& v) {
  // The result points into v, so the caller must keep v alive while using it. An empty array and a
  // null value both count as no value.
  if (v.is_array()) return v.empty() ? nullptr : &v.front();
  return v.is_null() ? nullptr : &v;
}

// Kinds without a getattr operation give a null JSON value, which the callers treat as a missing
// attribute.
Json getattr_json(void* x, t_symbol* attr) {
  const t_object* o = static_cast<const t_object*>(x);
  return o->o_class->ops->getattr ? o->o_class->ops->getattr(o, attr) : Json();
}

// Attribute objects belong to their class, which keeps them to the end of the process.
const KindOps kAttrOps = {};

}  // namespace

// Only the first atom is stored; further ones are ignored. Each check comes before the write, so a
// refused call leaves the record as it was. A symbol attribute takes an atom of another type too,
// by interning its text, while the numeric types refuse anything that is not a number.
t_err instance_setattr(t_object* x, t_symbol* name, long argc, const t_atom* argv) {
  const AttrEntry* e = instance_attr(x, name);
  if (!e || argc < 1 || !argv) return ERR_GENERIC;
  char* place = attr_place(x, *e);
  if (!place) return ERR_GENERIC;
  const char* t = e->type->s_name;
  if (!std::strcmp(t, "symbol")) {
    t_symbol* s =
        argv[0].a_type == ATOM_SYM ? atom_getsym(argv) : gensym(atom_text(argv[0]).c_str());
    std::memcpy(place, &s, sizeof s);
  } else if (!std::strcmp(t, "long")) {
    if (!atom_is_number(argv[0])) return ERR_GENERIC;
    t_atom_long v = atom_getlong(argv);
    std::memcpy(place, &v, sizeof v);
  } else if (!std::strcmp(t, "float32")) {
    if (!atom_is_number(argv[0])) return ERR_GENERIC;
    float v = (float)atom_getfloat(argv);
    std::memcpy(place, &v, sizeof v);
  } else {
    if (!atom_is_number(argv[0])) return ERR_GENERIC;
    double v = atom_getfloat(argv);
    std::memcpy(place, &v, sizeof v);
  }
  return ERR_NONE;
}

}  // namespace headless

using namespace headless;

t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method get, method set,
                          long offset) {
  (void)flags;
  // Only plain data at an offset is supported, so an attribute with its own getter or setter is
  // refused rather than made without them.
  if (!name || !type || get || set) return nullptr;
  AttrObject* a = new AttrObject;
  a->ob.o_class = host_class("attr", Kind::attr, &kAttrOps);
  a->ob.o_host = &a->book;
  a->book.self = &a->ob;
  a->entry = AttrEntry{gensym(name), type, offset};
  object_track(&a->ob);
  return &a->ob;
}

// The entry is copied into the class, keyed by its name symbol, so a second attribute of the same
// name replaces the first. The kind check must precede the cast, which is valid only for objects
// made by attr_offset_new.
t_err class_addattr(t_class* c, t_object* attr) {
  if (!c || !object_alive(attr) || attr->o_class->kind != Kind::attr) return ERR_INVALID_PTR;
  AttrObject* a = reinterpret_cast<AttrObject*>(attr);
  c->attrs[a->entry.name] = a->entry;
  c->attr_objects.push_back(attr);
  return ERR_NONE;
}

// Splits the arguments into runs that start at an "@name" symbol and sets each attribute from the
// atoms after it. With 5 @size 1 2 @mode @label x, the leading 5 is skipped, size gets two values,
// mode gets none and is left alone, and label gets x. A lone "@" counts as a value. The result is
// ERR_NONE even when a setter refuses its values.
t_err attr_args_process(void* x, long argc, t_atom* argv) {
  if (!object_alive(x) || argc <= 0 || !argv) return ERR_NONE;
  auto is_name = [](const t_atom& a) {
    return a.a_type == ATOM_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@' &&
           a.a_w.w_sym->s_name[1] != '\0';
  };
  long i = 0;
  while (i < argc && !is_name(argv[i])) i++;
  while (i < argc) {
    // The name starts after the "@"; is_name has made sure that at least one character follows it.
    t_symbol* name = gensym(argv[i].a_w.w_sym->s_name + 1);
    long first = ++i;
    while (i < argc && !is_name(argv[i])) i++;
    if (i > first) object_attr_setvalueof(x, name, i - first, argv + first);
  }
  return ERR_NONE;
}

// Liveness is tested before the class is read, as x may be null or already freed. A call with no
// values is passed on, so each kind's setattr operation decides what an empty list means.
t_err object_attr_setvalueof(void* x, t_symbol* attr, long argc, t_atom* argv) {
  if (!object_alive(x) || !attr) return ERR_INVALID_PTR;
  if (argc < 0 || (argc > 0 && !argv)) return ERR_GENERIC;
  t_object* o = static_cast<t_object*>(x);
  auto setattr = o->o_class->ops->setattr;
  return setattr ? setattr(o, attr, argc, argv) : ERR_GENERIC;
}

// The colour becomes four float atoms in the order red, green, blue, alpha. Checks on the object
// and the name are left to object_attr_setvalueof.
t_err object_attr_setcolor(void* x, t_symbol* attr, const t_rgba* color) {
  if (!color) return ERR_INVALID_PTR;
  t_atom a[4];
  atom_setfloat(a + 0, color->red);
  atom_setfloat(a + 1, color->green);
  atom_setfloat(a + 2, color->blue);
  atom_setfloat(a + 3, color->alpha);
  return object_attr_setvalueof(x, attr, 4, a);
}

// Module instances are read straight from their record. Other kinds are asked through getsym
// first, and only when that is absent or gives null is the JSON value used, where the first
// element must be a text.
t_symbol* object_attr_getsym(void* x, t_symbol* attr) {
  if (!object_alive(x) || !attr) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  if (o->o_class->kind == Kind::instance) {
    t_atom a;
    if (!instance_getattr(o, attr, &a) || a.a_type != ATOM_SYM) return nullptr;
    return a.a_w.w_sym;
  }
  if (auto getsym = o->o_class->ops->getsym)
    if (t_symbol* s = getsym(o, attr)) return s;
  Json v = getattr_json(x, attr);
  const Json* f = first_value(v);
  if (!f || !f->is_string()) return nullptr;
  return gensym(f->get_ref<const std::string&>().c_str());
}

// Returns 0 for a dead object, a missing attribute or a value that is no number, so a caller
// cannot tell these from a stored 0. For JSON values the first element of an array counts, so [7,
// 9] gives 7, and true gives 1.
t_atom_long object_attr_getlong(void* x, t_symbol* attr) {
  if (!object_alive(x) || !attr) return 0;
  t_object* o = static_cast<t_object*>(x);
  if (o->o_class->kind == Kind::instance) {
    t_atom a;
    if (!instance_getattr(o, attr, &a)) return 0;
    return atom_getlong(&a);
  }
  Json v = getattr_json(x, attr);
  const Json* f = first_value(v);
  if (!f) return 0;
  t_atom a;
  if (f->is_number_integer()) {
    std::int64_t i = f->get<std::int64_t>();
    atom_setfloat(&a, (double)i);
  } else if (f->is_number()) {
    atom_setfloat(&a, f->get<double>());
  } else if (f->is_boolean()) {
    return f->get<bool>() ? 1 : 0;
  } else {
    return 0;
  }
  return atom_getlong(&a);
}

t_err object_attr_get_rect(void* x, t_symbol* attr, t_rect* rect) {
  if (!object_alive(x) || !attr || !rect) return ERR_INVALID_PTR;
  Json v = getattr_json(x, attr);
  // Elements past the fourth are ignored. All four are checked before the first is stored, so on
  // failure the caller's rect keeps its old contents.
  if (!v.is_array() || v.size() < 4) return ERR_NOT_FOUND;
  for (int i = 0; i < 4; i++)
    if (!v[i].is_number()) return ERR_NOT_FOUND;
  rect->x = v[0].get<double>();
  rect->y = v[1].get<double>();
  rect->width = v[2].get<double>();
  rect->height = v[3].get<double>();
  return ERR_NONE;
}
