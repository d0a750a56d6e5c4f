// Classes, the objects alive, messages, and the lifetime of instances. Every class carries the
// operations of its kind: host-made objects (boxes, patchers, clocks, the application objects)
// answer through the operations of their own source file, instances of module classes through
// the methods their class described, answered here (their attributes: attributes.cpp).
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/api/tev.h"
#include "host/headless/files_index.h"
#include "host/headless/notify.h"
#include "host/headless/objects.h"
#include "host/headless/session.h"
#include "host/headless/text.h"
#include "host/headless/timing.h"

namespace headless {

namespace {

// The tables behind every lookup here. An address in live is what object_alive and book_of accept,
// so an object must enter it before its first message and leave it before its memory is freed.
struct Registry {
  // Every message asks whether its receiver is alive. A sparse table keeps each answer to one
  // step of the chain in nearly every bucket; at the default load, a lookup walked two or three.
  Registry() { live.max_load_factor(0.25f); }
  std::unordered_set<const void*> live;
  // Keyed by kind number and name, as in "2:name", so two kinds can each have a class of the same
  // name.
  std::unordered_map<std::string, t_class*> host_classes;
  std::unordered_map<std::string, t_class*> box_space;  // classes registered in "box"
  std::vector<t_class*> all;
};

// Process-wide and never destroyed: modules keep class pointers to the end.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// A message the class does not know yields null. A method of type ARGS_LIST is called with an
// empty list, and the values in args do not reach it.
void* instance_direct(t_object* x, t_symbol* s, void* const args[5]) {
  auto it = x->o_class->methods.find(s);
  if (it == x->o_class->methods.end()) return nullptr;
  if (it->second.type == ARGS_LIST) {
    typedef void* (*listfn)(void*, t_symbol*, long, t_atom*);
    return reinterpret_cast<listfn>(it->second.fn)(x, s, 0, nullptr);
  }
  return call_direct(x, it->second, args);
}

// A message without a method of that name is taken as setting the attribute s. For direct methods
// the atoms become pointer-sized arguments: the atoms 7 and foo arrive as 7, the symbol foo, null,
// null, null. Atoms after the fifth are dropped, while a list method receives them all.
t_err instance_typed(t_object* x, t_symbol* s, long argc, const t_atom* argv) {
  auto it = x->o_class->methods.find(s);
  if (it == x->o_class->methods.end()) return instance_setattr(x, s, argc, argv);
  if (it->second.type == ARGS_LIST) {
    typedef void* (*listfn)(void*, t_symbol*, long, t_atom*);
    reinterpret_cast<listfn>(it->second.fn)(x, s, argc, const_cast<t_atom*>(argv));
  } else {
    void* args[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    for (long i = 0; i < argc && i < 5; i++) {
      if (argv[i].a_type == ATOM_SYM)
        args[i] = argv[i].a_w.w_sym;
      else
        args[i] = reinterpret_cast<void*>((intptr_t)atom_getlong(argv + i));
    }
    call_direct(x, it->second, args);
  }
  return ERR_NONE;
}

// The order matters. dying is set first, so a client or the free function that frees x again
// returns at once, and object_attach_byptr and object_register refuse x from then on. The Book
// must outlast every step that looks it up through book_of.
void instance_destroy(t_object* x) {
  Book* b = book_of(x);
  if (b->dying) return;
  b->dying = true;
  // Clients are told while x is still whole and its links exist; after links_drop there would be
  // nobody left to tell.
  notify_clients(x, common_symbols_gettable()->s_free, nullptr);
  // x is still tracked here, so its free function can still detach from others or look up its box.
  if (x->o_class->freefn) reinterpret_cast<void (*)(void*)>(x->o_class->freefn)(x);
  links_drop(x);
  registry_drop(x);
  // Clocks and queue elements that the free function left behind must not fire for x once its
  // memory is gone.
  if (b->host) timers_cancel_owner(session_of(*b->host), x);
  // The box may already be gone, so it is checked before it is told that its instance has left.
  if (object_alive(b->box))
    if (auto gone = b->box->o_class->ops->instance_gone) gone(b->box, x);
  // Once x is untracked, book_of and object_alive deny it, so a pointer kept elsewhere is refused
  // and not followed into freed memory.
  object_untrack(x);
  delete b;
  std::free(x);
}

const KindOps kInstanceOps = {
    .destroy = instance_destroy,
    .direct = instance_direct,
    .typed = instance_typed,
    .setattr = instance_setattr,
};

}  // namespace

// Membership in live is tested before o_host is read, so a pointer to a freed object gives null
// without being dereferenced.
Book* book_of(const void* x) {
  if (!x || !object_alive(x)) return nullptr;
  return static_cast<Book*>(static_cast<const t_object*>(x)->o_host);
}

bool object_alive(const void* x) { return x && registry().live.count(x); }
void object_track(t_object* x) { registry().live.insert(x); }
void object_untrack(t_object* x) { registry().live.erase(x); }

// The first call for a kind and name creates the class; later calls return that same class and
// ignore the ops they pass.
t_class* host_class(const std::string& name, Kind kind, const KindOps* ops) {
  Registry& r = registry();
  std::string key = std::to_string((int)kind) + ":" + name;
  auto it = r.host_classes.find(key);
  if (it != r.host_classes.end()) return it->second;
  t_class* c = new t_class;
  c->name = name;
  c->sym = gensym(name.c_str());
  c->kind = kind;
  c->ops = ops;
  r.host_classes.emplace(key, c);
  return c;
}

t_class* module_class(const std::string& name) {
  Registry& r = registry();
  auto it = r.box_space.find(name);
  return it == r.box_space.end() ? nullptr : it->second;
}

// A kind may show another name through shown_class; when that gives null the class's own name is
// used. A dead object yields an empty string.
const std::string& class_name_of(const t_object* x) {
  static const std::string none;
  if (!object_alive(x) || !x->o_class) return none;
  if (auto shown = x->o_class->ops->shown_class)
    if (const std::string* name = shown(x)) return *name;
  return x->o_class->name;
}

Host* host_of(const void* x) {
  Book* b = book_of(x);
  if (b && b->host) return b->host;
  return Host::current();
}

void* call_direct(t_object* x, const MethodEntry& m, void* const args[5]) {
  typedef void* (*direct5)(void*, void*, void*, void*, void*, void*);
  direct5 fn = reinterpret_cast<direct5>(m.fn);
  // The file system's changes are read once per message, however many files it looks for:
  // what changes while a method runs is seen by the next message.
  DrainOnce once;
  return fn(x, args[0], args[1], args[2], args[3], args[4]);
}

// Only living instances whose class has a "notify" method are called. The method gets the sender's
// registered name, the message, the sender and the data, in that order.
void send_notify(t_object* client, t_symbol* sender_name, t_symbol* msg, t_object* sender,
                 void* data) {
  if (!object_alive(client) || client->o_class->kind != Kind::instance) return;
  auto it = client->o_class->methods.find(gensym("notify"));
  if (it == client->o_class->methods.end()) return;
  void* args[5] = {sender_name, msg, sender, data, nullptr};
  call_direct(client, it->second, args);
}

void destroy_object(t_object* x) {
  if (!object_alive(x)) return;
  if (auto destroy = x->o_class->ops->destroy) destroy(x);
}

}  // namespace headless

using namespace headless;

// The class is not found by name until class_register enters it in "box".
t_class* class_new(const char* name, method newfn, method freefn, long size, method menufn,
                   long type, ...) {
  (void)menufn;
  t_class* c = new t_class;
  c->name = name ? name : "";
  c->sym = gensym(c->name.c_str());
  c->kind = Kind::instance;
  c->ops = &kInstanceOps;
  c->newfn = newfn;
  c->freefn = freefn;
  // An instance must at least hold the t_object header, as object_alloc writes o_class and o_host
  // into it.
  c->size = size < (long)sizeof(t_object) ? (long)sizeof(t_object) : size;
  va_list ap;
  va_start(ap, type);
  // The list ends at the first zero: 1, 3, 0 stores 1 and 3, and a first type of 0 stores nothing.
  for (long t = type; t != 0; t = va_arg(ap, int)) c->argtypes.push_back((short)t);
  va_end(ap);
  registry().all.push_back(c);
  return c;
}

// One type is read after the name, so callers must pass at least one; 0 stands for ARGS_DIRECT.
// Adding a name again replaces its method.
t_err class_addmethod(t_class* c, method fn, const char* name, ...) {
  if (!c || !fn || !name) return ERR_INVALID_PTR;
  va_list ap;
  va_start(ap, name);
  int type = va_arg(ap, int);
  va_end(ap);
  c->methods[gensym(name)] = MethodEntry{fn, (short)(type ? type : ARGS_DIRECT)};
  return ERR_NONE;
}

t_err class_register(t_symbol* name_space, t_class* c) {
  if (!c || !name_space) return ERR_INVALID_PTR;
  c->name_space = name_space;
  // Only the name space "box" makes a class visible to module_class; a later class of the same
  // name takes the entry over.
  if (!std::strcmp(name_space->s_name, "box")) registry().box_space[c->name] = c;
  return ERR_NONE;
}

// The instance belongs to the host that is current at this moment. It is tracked last, once its
// Book is in place, because book_of relies on o_host for every living object.
void* object_alloc(t_class* c) {
  if (!c) return nullptr;
  t_object* x = static_cast<t_object*>(std::calloc(1, (size_t)c->size));
  if (!x) return nullptr;
  Book* b = new Book;
  b->host = Host::current();
  b->self = x;
  x->o_class = c;
  x->o_host = b;
  object_track(x);
  return x;
}

void freeobject(t_object* x) { destroy_object(x); }

void* object_method(void* x, t_symbol* s, void* a1, void* a2, void* a3, void* a4, void* a5) {
  void* args[5] = {a1, a2, a3, a4, a5};
  if (!object_alive(x) || !s) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  auto direct = o->o_class->ops->direct;
  return direct ? direct(o, s, args) : nullptr;
}

// An empty message may pass a null argv; a positive argc may not.
t_err typedmess(void* x, t_symbol* s, long argc, t_atom* argv) {
  if (!object_alive(x) || !s) return ERR_INVALID_PTR;
  if (argc < 0 || (argc > 0 && !argv)) return ERR_GENERIC;
  t_object* o = static_cast<t_object*>(x);
  auto typed = o->o_class->ops->typed;
  return typed ? typed(o, s, argc, argv) : ERR_GENERIC;
}

void* method_true(void* x) {
  (void)x;
  return reinterpret_cast<void*>(1);
}

// "#B" asks for the box and "#P" for the patcher that holds it; a box passed as x stands for
// itself. On failure *out is left null.
t_err object_obex_lookup(void* x, t_symbol* key, t_object** out) {
  if (!out) return ERR_INVALID_PTR;
  *out = nullptr;
  if (!object_alive(x) || !key) return ERR_INVALID_PTR;
  t_object* o = static_cast<t_object*>(x);
  t_object* box = o->o_class->kind == Kind::box ? o : book_of(x)->box;
  if (!object_alive(box)) return ERR_NOT_FOUND;
  if (!std::strcmp(key->s_name, "#B")) {
    *out = box;
  } else if (!std::strcmp(key->s_name, "#P")) {
    auto patcher_of = box->o_class->ops->patcher_of;
    *out = patcher_of ? patcher_of(box) : nullptr;
    if (!*out) return ERR_NOT_FOUND;
  } else {
    return ERR_NOT_FOUND;
  }
  return ERR_NONE;
}
