// A small object class for the host's own tests: "probe" boxes record what reaches them.
// Registered in the "box" name space on first use, like a loaded module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/api/tev.h"

namespace probe {

struct t_probe {
  t_object ob;
  t_atom_long id;
  t_clock* clock;           // made by the constructor, left to the host on free
  t_qelem* qelem;           // likewise
  t_atom_long detach_self;  // 1: detaches from the sender inside a free notification
  t_symbol* sym_attr;
  t_atom_long long_attr;
  float f32_attr;
  double f64_attr;
  char tail[64];  // to see that the whole record is zeroed
};

// Every call that reaches a probe: "new 1", "free 1", "notify 1 free", "tick 1 at 30", ...
inline std::vector<std::string>& log() {
  static std::vector<std::string> l;
  return l;
}

inline std::string id_of(t_probe* x) { return std::to_string(x->id); }

inline t_class*& probe_class_slot() {
  static t_class* c = nullptr;
  return c;
}

inline void* probe_new(t_symbol*, long argc, t_atom* argv) {
  t_probe* x = (t_probe*)object_alloc(probe_class_slot());
  if (!x) return nullptr;
  if (argc && argv) x->id = atom_getlong(argv);
  x->clock = clock_new(
      x, (method) + [](t_probe* p) {
        log().push_back("tick " + id_of(p) + " at " + std::to_string((long)gettime()));
      });
  x->qelem = qelem_new(
      x, (method) + [](t_probe* p) { log().push_back("qelem " + id_of(p)); });
  attr_args_process(x, argc, argv);
  log().push_back("new " + id_of(x));
  return x;
}

inline void probe_free(t_probe* x) { log().push_back("free " + id_of(x)); }

inline t_err probe_notify(t_probe* x, t_symbol* sender_name, t_symbol* msg, void* sender,
                          void* data) {
  (void)sender_name;
  (void)data;
  log().push_back("notify " + id_of(x) + " " + msg->s_name);
  if (x->detach_self && msg == common_symbols_gettable()->s_free) object_detach_byptr(x, sender);
  return ERR_NONE;
}

inline void probe_loadbang(t_probe* x) { log().push_back("loadbang " + id_of(x)); }
inline void probe_dblclick(t_probe* x) { log().push_back("dblclick " + id_of(x)); }

// Registers the class once per process.
inline t_class* probe_class() {
  t_class*& c = probe_class_slot();
  if (c) return c;
  c = class_new("probe", (method)probe_new, (method)probe_free, (long)sizeof(t_probe), nullptr,
                ARGS_LIST, 0);
  class_addmethod(c, (method)probe_notify, "notify", ARGS_DIRECT, 0);
  class_addmethod(c, (method)probe_loadbang, "loadbang", ARGS_DIRECT, 0);
  class_addmethod(c, (method)probe_dblclick, "dblclick", ARGS_DIRECT, 0);
  class_addattr(c, attr_offset_new("detach_self", gensym("long"), 0, nullptr, nullptr,
                                   (long)offsetof(t_probe, detach_self)));
  class_addattr(c, attr_offset_new("sym", gensym("symbol"), 0, nullptr, nullptr,
                                   (long)offsetof(t_probe, sym_attr)));
  class_addattr(c, attr_offset_new("num", gensym("long"), 0, nullptr, nullptr,
                                   (long)offsetof(t_probe, long_attr)));
  class_addattr(c, attr_offset_new("f32", gensym("float32"), 0, nullptr, nullptr,
                                   (long)offsetof(t_probe, f32_attr)));
  class_addattr(c, attr_offset_new("f64", gensym("float64"), 0, nullptr, nullptr,
                                   (long)offsetof(t_probe, f64_attr)));
  // An attribute placed beyond the record is refused when it is set.
  class_addattr(
      c, attr_offset_new("outside", gensym("float64"), 0, nullptr, nullptr, (long)sizeof(t_probe)));
  class_register(gensym("box"), c);
  return c;
}

}  // namespace probe

#include <memory>

#include "host/headless/host.h"

namespace probe {

// A session on a patcher made from `boxes` (each the members of one "box" object), loaded from
// text under the name `name`. The probe class is registered first.
inline std::unique_ptr<headless::Host> session(const std::vector<headless::Json>& boxes,
                                               headless::HostOptions options = {},
                                               const std::string& name = "/tmp/probe.tevpat") {
  probe_class();
  auto host = std::make_unique<headless::Host>(std::move(options));
  headless::Json list = headless::Json::array();
  for (const auto& b : boxes) list.push_back(headless::Json{{"box", b}});
  headless::Json doc = {{"patcher", {{"rect", {100.0, 100.0, 640.0, 480.0}}, {"boxes", list}}}};
  std::string err;
  if (!host->load_text(doc.dump(), name, &err)) return nullptr;
  return host;
}

inline headless::Json box_json(const std::string& tevclass, const std::string& varname,
                               const std::string& text = "") {
  headless::Json b = {{"tevclass", tevclass}};
  if (!varname.empty()) b["varname"] = varname;
  if (!text.empty()) b["text"] = text;
  b["patching_rect"] = {10.0, 20.0, 100.0, 22.0};
  return b;
}

}  // namespace probe
