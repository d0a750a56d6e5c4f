// The inner records of the headless host, shared by its source files and never seen by object
// classes: classes, the bookkeeping behind every object, patchers, boxes, clocks and the
// session state behind headless::Host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "headless/host.h"
#include "host/tev.h"

namespace headless {

// What a t_class describes; host-made objects answer their messages in the host's own code.
enum class Kind { instance, box, patcher, clock, qelem, attr, app, opener };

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

struct Box;

// The bookkeeping behind every object (t_object::o_host).
struct Book {
  Host* host = nullptr;  // the session the object belongs to; null outside any
  t_object* self = nullptr;
  std::vector<t_object*> clients;   // objects notified by this one, in attach order
  std::vector<t_object*> attached;  // objects this one is a client of
  bool registered = false;          // entered in a name space: can be attached to
  t_symbol* name_space = nullptr;
  t_symbol* reg_name = nullptr;
  Box* box = nullptr;  // for an instance: the box that holds it
  bool dying = false;  // being freed: no new links, no second free
};

struct Patcher {
  t_object ob;
  Book book;
  Json root;                // the document as loaded; "boxes" is rebuilt on output
  std::vector<Box*> boxes;  // stacking order, back to front
  std::unordered_map<t_symbol*, std::vector<Box*>> named;  // varname -> boxes, oldest first
  t_symbol* name = nullptr;                                // file name with its extension
  std::string path;
  bool had_boxes = false;  // the file has a "boxes" member
};

struct Box {
  t_object ob;
  Book book;
  Patcher* patcher = nullptr;
  Json entry;                    // the "boxes" entry: {"box": {attributes...}, ...}
  t_object* instance = nullptr;  // the object of a "newobj" box
  t_symbol* varname = nullptr;
  Json& attrs() { return entry["box"]; }
  const Json& attrs() const { return entry.at("box"); }
};

struct Clock {
  t_object ob;
  Book book;
  void* owner = nullptr;
  method fn = nullptr;
  bool scheduled = false;
  double due = 0;
  std::uint64_t seq = 0;
};

struct AttrObject {
  t_object ob;
  Book book;
  AttrEntry entry;
};

// Session state behind headless::Host.
struct Timer {
  double due;
  std::uint64_t seq;
  t_object* obj;  // a Clock or a t_qelem
  bool operator<(const Timer& o) const { return std::tie(due, seq) < std::tie(o.due, o.seq); }
};

}  // namespace headless

// Queue elements are objects of the host like clocks.
struct t_qelem {
  t_object ob;
  headless::Book book;
  void* owner = nullptr;
  method fn = nullptr;
  bool set = false;
  double due = 0;
  std::uint64_t seq = 0;
};

struct t_class {
  std::string name;
  t_symbol* sym = nullptr;
  headless::Kind kind = headless::Kind::instance;
  method newfn = nullptr;
  method freefn = nullptr;
  long size = 0;
  std::vector<short> argtypes;
  std::unordered_map<t_symbol*, headless::MethodEntry> methods;
  std::unordered_map<t_symbol*, headless::AttrEntry> attrs;
  std::vector<t_object*> attr_objects;  // owned
  t_symbol* name_space = nullptr;
  std::vector<t_symbol*> box_messages;  // box classes: messages that are not attributes
};

namespace headless {

struct Host::Impl {
  HostOptions options;
  Docs* docs = nullptr;
  Patcher* patcher = nullptr;
  std::vector<Json> events;
  double now = 0;
  std::uint64_t seq = 0;
  std::map<Timer, bool> timers;         // due callbacks in time order (value unused)
  std::unordered_set<t_object*> owned;  // clocks and queue elements made in this session
  std::map<std::pair<t_symbol*, t_symbol*>, t_object*> registry;  // (name space, name)
  std::string patcher_folder;
  int busy = 0;  // nesting of callbacks run by wait()
};

// ---- objects.cpp
Book* book_of(const void* x);
bool object_alive(const void* x);
void object_track(t_object* x);
void object_untrack(t_object* x);
t_class* host_class(const std::string& name, Kind kind);
t_class* box_class_named(const std::string& name);
t_class* module_class(const std::string& name);  // registered in "box", or null
const std::string& class_name_of(const t_object* x);
// Calls an ARGS_DIRECT method of an instance with up to five arguments.
void* call_direct(t_object* x, const MethodEntry& m, void* const args[5]);
// The "notify" method of `client`, called with the four notification arguments.
void send_notify(t_object* client, t_symbol* sender_name, t_symbol* msg, t_object* sender,
                 void* data);
// Frees any object: notifies its clients with the free notification, runs the class's
// destructor, ends every link, cancels the clocks it owns. Safe to call once per object.
void destroy_object(t_object* x);

// ---- notify.cpp
void links_drop(t_object* x);  // ends every link of x, both ways
void notify_clients(t_object* sender, t_symbol* msg, void* data);
void registry_drop(t_object* x);

// ---- boxes.cpp
Box* as_box(const void* x);
t_err box_setattr(Box* b, t_symbol* name, long argc, const t_atom* argv);
t_err box_message(Box* b, t_symbol* msg, long argc, const t_atom* argv);
void* box_direct(Box* b, t_symbol* msg, void* const args[5]);
bool box_has_message(const Box* b, t_symbol* msg);
// Stores a value as given and reports it to the attribute trace.
void box_store(Box* b, const std::string& name, Json value);
Json box_getattr(const Box* b, const std::string& name);
std::string box_label(const Box* b);  // varname, or "#N"
// Colours are the attributes named "...color" and the two gradient colours.
bool is_color_name(const std::string& name);

// ---- patchers.cpp
Patcher* as_patcher(const void* x);
// Makes a box from its entry, indexes it, makes its instance; the box goes on top.
Box* patcher_add_box(Patcher* p, Json entry);
// Takes the box out of its patcher and frees it and its instance.
void box_delete(Box* b);
Box* patcher_named(const Patcher* p, t_symbol* varname);
// The varname index: a box enters under its "varname" text, and leaves it.
void patcher_index_add(Box* b, const Json& varname);
void patcher_index_remove(Box* b);
void patcher_restack(Box* b, bool front);  // to the front (top) or to the back
t_err patcher_setattr(Patcher* p, t_symbol* name, long argc, const t_atom* argv);
Json patcher_getattr(const Patcher* p, const std::string& name);
void patcher_free(Patcher* p);

// ---- creation.cpp
struct Token {
  std::string text;
  bool quoted = false;
};
std::vector<Token> tokenize(const std::string& text);
// A word as a JSON value: an integer, a float ("10.", "0.5") or a text.
Json token_value(const Token& t);
// A word as an atom, with the same rules.
t_atom token_atom(const Token& t);
// Makes the instance of a "newobj" box from its text; posts an error when no module has it.
void box_instantiate(Box* b);

// ---- modules.cpp
// The class `name`, loading CLASS.so from the module folders when it is not yet known.
t_class* module_find_class(Host* host, const std::string& name);
std::string default_module_dir();

// ---- timing.cpp
void timers_cancel_owner(Host::Impl& impl, void* owner);
void timers_free_all(Host::Impl& impl);
void clock_destroy(Clock* c);
// Runs the earliest callback due at or before `until`; false when there is none.
bool timers_run_next(Host::Impl& impl, double until);
void qelem_destroy(t_qelem* q);

// ---- console.cpp
void console_line(Host* host, const char* kind, const t_object* source, const std::string& text);
std::string vformat(const char* format, va_list ap);

// ---- text.cpp
// `s` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(const std::string& s);
// An atom as a JSON value and as a text.
Json atom_json(const t_atom& a);
std::string atom_text(const t_atom& a);
Json number_json(double v);  // an integer when v is whole and small, else a float
bool atom_is_number(const t_atom& a);
bool all_numbers(long argc, const t_atom* argv, long n);  // exactly n atoms, all numbers
Json number_array(long argc, const t_atom* argv);         // the atoms as an array of floats
std::string joined_text(long argc, const t_atom* argv);   // the atoms' texts, space-separated

// ---- apps.cpp
void apps_bind();
void* app_direct(t_object* x, t_symbol* msg, void* const args[5]);
t_err app_typed(t_object* x, t_symbol* msg, long argc, const t_atom* argv);

// Makes a session the current one for the length of a call into the class.
struct CurrentScope {
  explicit CurrentScope(Host* h);
  ~CurrentScope();
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;
  Host* host;
};

// The session an object acts on: its own, else the current one.
Host* host_of(const void* x);

}  // namespace headless
