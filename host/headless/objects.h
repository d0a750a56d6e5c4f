// The object model of the host, never seen by object classes: classes, the bookkeeping behind
// every object, and the table of operations through which each kind of object answers.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/api/types.h"
#include "host/headless/host.h"
#include "host/headless/links.h"

namespace headless {

// What a t_class describes; host-made objects answer their messages in the host's own code.
enum class Kind { instance, box, patcher, clock, qelem, attr, app, opener };

// How one kind of object answers the host interface. An operation left null means the kind
// has none: a message goes unanswered, an attribute is refused or absent, and an object
// without `destroy` is owned by its class or by the process.
struct KindOps {
  void (*destroy)(t_object* x) = nullptr;
  // object_method: a message with up to five native arguments.
  void* (*direct)(t_object* x, t_symbol* msg, void* const args[5]) = nullptr;
  // typedmess: a message with atoms.
  t_err (*typed)(t_object* x, t_symbol* msg, long argc, const t_atom* argv) = nullptr;
  t_err (*setattr)(t_object* x, t_symbol* name, long argc, const t_atom* argv) = nullptr;
  // An attribute as JSON; null when the object has none of that name.
  Json (*getattr)(const t_object* x, t_symbol* name) = nullptr;
  // A symbol attribute given as it is held (the JSON form makes texts valid UTF-8); null
  // passes the question on to `getattr`.
  t_symbol* (*getsym)(const t_object* x, t_symbol* name) = nullptr;
  // For a box: its patcher, and the class name it shows (its instance's, else its own).
  t_object* (*patcher_of)(const t_object* box) = nullptr;
  const std::string* (*shown_class)(const t_object* box) = nullptr;
  // For a box: its instance was freed by someone else.
  void (*instance_gone)(t_object* box, t_object* instance) = nullptr;
};

struct MethodEntry {
  method fn = nullptr;
  short type = ARGS_DIRECT;
};

// A plain data attribute bound to a record offset.
struct AttrEntry {
  t_symbol* name = nullptr;
  t_symbol* type = nullptr;  // "symbol", "long", "float32" or "float64"
  long offset = 0;
};

// The bookkeeping behind every object (t_object::o_host).
struct Book {
  Host* host = nullptr;  // the session the object belongs to; null outside any
  t_object* self = nullptr;
  OrderedSet<t_object> clients;   // objects notified by this one, in attach order
  OrderedSet<t_object> attached;  // objects this one is a client of
  bool registered = false;        // entered in a name space: can be attached to
  t_symbol* name_space = nullptr;
  t_symbol* reg_name = nullptr;
  t_object* box = nullptr;  // for an instance: the box that holds it
  bool dying = false;       // being freed: no new links, no second free
};

Book* book_of(const void* x);
bool object_alive(const void* x);
void object_track(t_object* x);
void object_untrack(t_object* x);
// The host's own class `name` of a kind, made on first use with the kind's operations.
t_class* host_class(const std::string& name, Kind kind, const KindOps* ops);
t_class* module_class(const std::string& name);  // registered in "box", or null
const std::string& class_name_of(const t_object* x);
// Calls an ARGS_DIRECT method of an instance with up to five arguments.
void* call_direct(t_object* x, const MethodEntry& m, void* const args[5]);
// The "notify" method of `client`, called with the four notification arguments.
void send_notify(t_object* client, t_symbol* sender_name, t_symbol* msg, t_object* sender,
                 void* data);
// Sets a data attribute of a module class's instance (headless/attributes.cpp).
t_err instance_setattr(t_object* x, t_symbol* name, long argc, const t_atom* argv);
// Frees any object: notifies its clients with the free notification, runs the class's
// destructor, ends every link, cancels the clocks it owns. Safe to call once per object.
void destroy_object(t_object* x);

}  // namespace headless

struct t_class {
  std::string name;
  t_symbol* sym = nullptr;
  headless::Kind kind = headless::Kind::instance;
  const headless::KindOps* ops = nullptr;
  method newfn = nullptr;
  method freefn = nullptr;
  long size = 0;
  std::vector<short> argtypes;
  std::unordered_map<t_symbol*, headless::MethodEntry> methods;
  std::unordered_map<t_symbol*, headless::AttrEntry> attrs;
  std::vector<t_object*> attr_objects;  // owned
  t_symbol* name_space = nullptr;
};
