// The session facade: construction and teardown, the user's actions, the virtual clock and the
// event log. Every call that may reach the class makes its session the current one first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "class/shared/names.h"
#include "host/api/tev.h"
#include "host/headless/apps.h"
#include "host/headless/console.h"
#include "host/headless/modules.h"
#include "host/headless/notify.h"
#include "host/headless/patchers.h"
#include "host/headless/search_path.h"
#include "host/headless/session.h"
#include "host/headless/text.h"

namespace headless {

namespace {

// Live sessions, the current one last.
std::vector<Host*>& current_stack() {
  // Allocated once and not freed, so a Host or scope that ends during static destruction still
  // finds a live vector.
  static auto* s = new std::vector<Host*>;
  return *s;
}

// Takes out the topmost entry of a host, since one host may stand there several times: with A, B,
// A a scope on A that ends leaves A, B, and B is current again. An absent host changes nothing.
void remove_last(std::vector<Host*>& v, Host* h) {
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (*it == h) {
      // The base of a reverse iterator is one past its element, hence the step before converting
      // it for erase.
      v.erase(std::next(it).base());
      return;
    }
  }
}

// More callbacks than this at one virtual instant can only be a callback that keeps
// rescheduling itself at once; the clock stops there instead of hanging.
constexpr long kMaxCallbacksPerInstant = 100000;

// Sends a message without arguments. A dead object, or a class with no method of that name, is
// passed over silently.
void send_direct(t_object* x, const char* msg) {
  if (!object_alive(x)) return;
  auto it = x->o_class->methods.find(gensym(msg));
  if (it == x->o_class->methods.end()) return;
  void* args[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  call_direct(x, it->second, args);
}

// A live box knows its patcher, so this asks no list of boxes: a loadbang over n boxes asked
// n times over all of them.
bool in_patcher(const Patcher* p, const Box* b) {
  // The order matters: b may point to a freed box, so its patcher is read only once object_alive
  // has vouched for it.
  return p && object_alive(&b->ob) && b->patcher == p;
}

}  // namespace

CurrentScope::CurrentScope(Host* h) : host(h) { current_stack().push_back(h); }
CurrentScope::~CurrentScope() { remove_last(current_stack(), host); }

Session& session_of(const Host& host) { return *host.impl_; }

Host::Host(HostOptions options) : impl_(std::make_unique<Session>()) {
  if (options.root.empty())
    if (const char* env = std::getenv("QUORVANE_ROOT")) options.root = env;
  std::string dir = default_module_dir();
  // The default folder goes after the caller's own, and is not added again when the caller already
  // listed it.
  if (!dir.empty() &&
      std::find(options.modules.begin(), options.modules.end(), dir) == options.modules.end())
    options.modules.push_back(dir);
  impl_->options = std::move(options);
  apps_bind();
  // This entry stays until the destructor's last line; the scopes of single calls stack further
  // entries above it.
  current_stack().push_back(this);
  impl_->docs = docs_new(impl_->options);
}

Host::~Host() {
  {
    // Another host may have become current since, so this one is put on top while its instances
    // are freed. The patcher goes first, while the timers and the file layer still exist. The
    // block ends the scope before the constructor's own entry is removed.
    CurrentScope scope(this);
    if (impl_->patcher) patcher_free(impl_->patcher);
    impl_->patcher = nullptr;
    timers_free_all(*impl_);
    docs_free(impl_->docs);
    impl_->docs = nullptr;
  }
  remove_last(current_stack(), this);
}

Host* Host::current() {
  auto& s = current_stack();
  return s.empty() ? nullptr : s.back();
}

void Host::loadbang() {
  CurrentScope scope(this);
  Patcher* p = impl_->patcher;
  if (!p) return;
  // A copy, because a loadbang may add or delete boxes. Deleted ones are then skipped by
  // in_patcher, and added ones get no loadbang from this pass.
  std::vector<Box*> order = p->boxes;
  for (Box* b : order) {
    if (!in_patcher(impl_->patcher, b) || !b->instance) continue;
    send_direct(b->instance, "loadbang");
  }
}

bool Host::dblclick(int n) {
  CurrentScope scope(this);
  Patcher* p = impl_->patcher;
  if (!p || n < 1) return false;
  int seen = 0;
  // Only boxes with an instance of the one class count: among a comment, an instance, a panel and
  // an instance, n = 2 means the fourth box. Walking the live list is fine because the loop ends
  // with the send.
  for (Box* b : p->boxes) {
    if (!b->instance || b->instance->o_class->name != names::kClassName) continue;
    if (++seen == n) {
      send_direct(b->instance, "dblclick");
      return true;
    }
  }
  return false;
}

bool Host::click(t_box* box) {
  CurrentScope scope(this);
  Box* b = as_box(box);
  if (!b || !in_patcher(impl_->patcher, b)) return false;
  notify_clients(&b->ob, gensym("mousedown"), nullptr);
  return true;
}

bool Host::choose(t_box* box, long index) {
  CurrentScope scope(this);
  Box* b = as_box(box);
  if (!b || !in_patcher(impl_->patcher, b) || b->ob.o_class->name != "umenu") return false;
  t_atom a;
  // Keeps the index within 32 bits: 3000000000 becomes 2147483647.
  long clamped = std::clamp<long>(index, INT32_MIN, INT32_MAX);
  atom_setlong(&a, (t_atom_long)clamped);
  box_setattr(b, gensym("activeindex"), 1, &a);
  // Setting the attribute may run code that deletes the box. The choice was still made, so the
  // answer is true, but there is no one left to notify for.
  if (!object_alive(&b->ob)) return true;
  notify_clients(&b->ob, gensym("modified"), nullptr);
  return true;
}

bool Host::delete_box(t_box* box) {
  CurrentScope scope(this);
  Box* b = as_box(box);
  if (!b || !in_patcher(impl_->patcher, b)) return false;
  box_delete(b);
  return true;
}

bool Host::move_box(t_box* box, double x, double y) {
  CurrentScope scope(this);
  Box* b = as_box(box);
  if (!b || !in_patcher(impl_->patcher, b)) return false;
  t_rect r = {0, 0, 0, 0};
  // The attribute is set as a whole, so the present size is read first: a box at 10 20 sized 100
  // by 22, moved to 50 60, gets 50 60 100 22.
  jbox_get_patching_rect(box, &r);
  t_atom a[4];
  atom_setfloat(a + 0, x);
  atom_setfloat(a + 1, y);
  atom_setfloat(a + 2, r.width);
  atom_setfloat(a + 3, r.height);
  return box_setattr(b, gensym("patching_rect"), 4, a) == ERR_NONE;
}

void Host::set_window(double width, double height) {
  Patcher* p = impl_->patcher;
  if (!p) return;
  t_rect r = {0, 0, 0, 0};
  jpatcher_get_rect(&p->ob, &r);
  t_atom a[4];
  atom_setfloat(a + 0, r.x);
  atom_setfloat(a + 1, r.y);
  atom_setfloat(a + 2, width);
  atom_setfloat(a + 3, height);
  patcher_setattr(p, gensym("rect"), 4, a);
}

void Host::wait(double ms) {
  CurrentScope scope(this);
  // Written as a negation so that NaN fails it too. Negative, NaN and infinite times become 0,
  // which still runs what is due now.
  if (!(ms > 0) || !std::isfinite(ms)) ms = 0;
  const double until = impl_->now + ms;
  double instant = impl_->now;
  long at_instant = 0;
  while (timers_run_next(*impl_, until)) {
    // The count starts afresh whenever the time has moved, so only callbacks sharing one instant
    // add up: the 100001st of them ends the loop.
    if (impl_->now != instant) {
      instant = impl_->now;
      at_instant = 0;
    }
    if (++at_instant > kMaxCallbacksPerInstant) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the clock stopped at %.0f ms: callbacks keep falling due at once", impl_->now);
      console_line(this, "error", nullptr, text, {Notice::clock_stopped, ""});
      break;
    }
  }
  // Covers the stretch after the last callback: wait(10) from 0 with one callback at 7 ends at 10.
  // The test keeps time from going backwards.
  if (impl_->now < until) impl_->now = until;
}

double Host::now() const { return impl_->now; }

t_patcher* Host::patcher() const { return impl_->patcher ? &impl_->patcher->ob : nullptr; }

std::vector<t_box*> Host::boxes() const {
  std::vector<t_box*> out;
  if (impl_->patcher)
    for (Box* b : impl_->patcher->boxes) out.push_back(&b->ob);
  return out;
}

t_box* Host::box(const std::string& varname) const {
  if (!impl_->patcher || varname.empty()) return nullptr;
  Box* b = patcher_named(impl_->patcher, gensym(varname.c_str()));
  return b ? &b->ob : nullptr;
}

std::string Host::box_class(t_box* box) const {
  Box* b = as_box(box);
  return b ? b->ob.o_class->name : "";
}

t_object* Host::box_object(t_box* box) const {
  Box* b = as_box(box);
  return b ? b->instance : nullptr;
}

Json Host::attr(t_box* box, const std::string& name) const {
  Box* b = as_box(box);
  return b ? box_getattr(b, name) : Json();
}

Json Host::patcher_attr(const std::string& name) const {
  return impl_->patcher ? patcher_getattr(impl_->patcher, name) : Json();
}

const std::vector<Json>& Host::events() const { return impl_->events; }
void Host::clear_events() {
  // Notices are keyed by event index, so both go together; a notice left behind would attach to a
  // later event at the same index.
  impl_->events.clear();
  impl_->notices.clear();
}

ConsoleNotice Host::notice(size_t index) const {
  const auto& n = impl_->notices;
  // Entries are pairs of event index and notice, ascending by index. The search gives the first
  // entry not below the index: with entries for 3 and 7, asking for 5 lands on 7, which does not
  // match, so the kind is none.
  auto it = std::lower_bound(n.begin(), n.end(), index,
                             [](const auto& entry, size_t i) { return entry.first < i; });
  return it != n.end() && it->first == index ? it->second : ConsoleNotice{};
}
const HostOptions& Host::options() const { return impl_->options; }
std::string Host::patcher_folder() const { return impl_->patcher_folder; }
Docs* Host::docs() const { return impl_->docs; }

void Host::emit(Json event) {
  Json e;
  // Set first so that it leads the ordered object; a "t" brought by the caller is dropped in
  // favour of the session's clock.
  e["t"] = number_json(impl_->now);
  if (event.is_object())
    for (auto it = event.begin(); it != event.end(); ++it)
      if (it.key() != "t") e[it.key()] = std::move(it.value());
  auto kind = e.find("event");
  bool traced = kind != e.end() && (*kind == "attr" || *kind == "create");
  // A traced event that is not kept goes to the listener alone and takes no index in the log.
  if (traced && !impl_->options.keep_traces) {
    if (on_event) on_event(e);
    return;
  }
  impl_->events.push_back(std::move(e));
  if (on_event) on_event(impl_->events.back());
}

}  // namespace headless
