// Process-wide objects of the host bound to symbols: the application object ("tev"), which
// shows documents, and the patcher opener. Both act on the current session.
#include <cstring>

#include "host/api/tev.h"
#include "host/headless/apps.h"
#include "host/headless/objects.h"
#include "host/headless/text.h"

namespace headless {

namespace {

// The name passes through valid_utf8 because a JSON dump refuses malformed bytes. Without a
// current session or a symbol, no event is emitted.
void emit_open(const char* what, const char* member, t_symbol* value) {
  Host* h = Host::current();
  if (!h || !value) return;
  Json e;
  e["event"] = "open";
  e["what"] = what;
  e[member] = valid_utf8(value->s_name);
  h->emit(std::move(e));
}

// Arguments arrive as bare pointers, so each message fixes its own slot: args[1] holds the
// opener's file, args[0] the path of showdoc. Returning the object itself is the non-null mark of
// success; nullptr means an unknown message or a null symbol.
void* app_direct(t_object* x, t_symbol* msg, void* const args[5]) {
  if (x->o_class->kind == Kind::opener && msg == common_symbols_gettable()->s_openpatcher) {
    t_symbol* file = static_cast<t_symbol*>(args[1]);
    if (!file) return nullptr;
    emit_open("patcher", "name", file);
    return x;
  }
  if (x->o_class->kind == Kind::app && !std::strcmp(msg->s_name, "showdoc")) {
    t_symbol* path = static_cast<t_symbol*>(args[0]);
    if (!path) return nullptr;
    emit_open("doc", "path", path);
    return x;
  }
  return nullptr;
}

t_err app_typed(t_object* x, t_symbol* msg, long argc, const t_atom* argv) {
  if (x->o_class->kind == Kind::app && !std::strcmp(msg->s_name, "showdoc")) {
    if (argc != 1 || argv[0].a_type != ATOM_SYM) return ERR_GENERIC;
    emit_open("doc", "path", argv[0].a_w.w_sym);
    return ERR_NONE;
  }
  if (x->o_class->kind == Kind::opener && msg == common_symbols_gettable()->s_openpatcher) {
    // Two atoms are required, but only the second, the name, is checked and used.
    if (argc != 2 || argv[1].a_type != ATOM_SYM) return ERR_GENERIC;
    emit_open("patcher", "name", argv[1].a_w.w_sym);
    return ERR_NONE;
  }
  return ERR_GENERIC;
}

const KindOps kAppOps = {.direct = app_direct, .typed = app_typed};

t_object* make_app(const char* cls, Kind kind) {
  Book* b = new Book;
  t_object* o = new t_object{host_class(cls, kind, &kAppOps), b};
  b->self = o;
  object_track(o);
  return o;
}

}  // namespace

void apps_bind() {
  // The function-local statics make each object once per process; a later call only binds the
  // symbols to the same objects again.
  static t_object* app = make_app("tev", Kind::app);
  static t_object* opener = make_app("patcheropener", Kind::opener);
  gensym("tev")->s_thing = app;
  common_symbols_gettable()->s_patcheropener->s_thing = opener;
}

}  // namespace headless
