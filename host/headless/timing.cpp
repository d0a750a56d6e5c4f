// Clocks and queue elements on the session's virtual clock: callbacks fall due at a virtual
// time and run only inside Host::wait, in time order, ties in the order they were scheduled.
#include <algorithm>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/session.h"
#include "host/headless/timing.h"

namespace headless {

namespace {

Session* session_of(const Book& b) { return b.host ? &session_of(*b.host) : nullptr; }

// The set finds an entry by due time and sequence number alone, so both must still hold the values
// it was scheduled with.
void unschedule(Session* impl, t_object* obj, double due, std::uint64_t seq) {
  if (impl) impl->timers.erase(Timer{due, seq, obj});
}

// The caller keeps the number written to `seq`: with the due time it is the only key that finds
// the entry again. Counting up makes equal due times run in scheduling order.
void schedule(Session* impl, t_object* obj, double due, std::uint64_t* seq) {
  *seq = ++impl->seq;
  impl->timers.emplace(Timer{due, *seq, obj}, true);
}

// Liveness is checked before the pointer is read as an object, so a freed clock or another kind of
// object gives null. The cast back relies on `ob` being the first member.
Clock* as_clock(void* x) {
  if (!object_alive(x)) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  return o->o_class->kind == Kind::clock ? reinterpret_cast<Clock*>(o) : nullptr;
}

t_qelem* as_qelem(void* x) {
  if (!object_alive(x)) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  return o->o_class->kind == Kind::qelem ? reinterpret_cast<t_qelem*>(o) : nullptr;
}

// Clocks and queue elements are held by their session, and by owner too.
void own(Session* s, t_object* x, void* owner) {
  if (!s) return;
  s->owned.insert(x);
  if (owner) s->owned_by[owner].push_back(x);
}

void disown(Session* s, t_object* x, void* owner) {
  if (!s) return;
  s->owned.erase(x);
  if (!owner) return;
  auto it = s->owned_by.find(owner);
  if (it == s->owned_by.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
  if (v.empty()) s->owned_by.erase(it);
}

// The timer entry goes before the memory does, since it holds a bare pointer to the clock.
void clock_destroy(Clock* c) {
  Session* s = session_of(c->book);
  if (c->scheduled) unschedule(s, &c->ob, c->due, c->seq);
  disown(s, &c->ob, c->owner);
  object_untrack(&c->ob);
  delete c;
}

void qelem_destroy(t_qelem* q) {
  Session* s = session_of(q->book);
  if (q->set) unschedule(s, &q->ob, q->due, q->seq);
  disown(s, &q->ob, q->owner);
  object_untrack(&q->ob);
  delete q;
}

const KindOps kClockOps = {.destroy = [](t_object* x) { clock_destroy(as_clock(x)); }};
const KindOps kQelemOps = {.destroy = [](t_object* x) { qelem_destroy(as_qelem(x)); }};

}  // namespace

// The owner is gone: its clocks and queue elements never fire again. They are freed with the
// session, since no one else can free them any more.
void timers_cancel_owner(Session& s, void* owner) {
  auto it = s.owned_by.find(owner);
  if (it == s.owned_by.end()) return;
  // The list is taken out of the map first, so nothing done to these objects in the loop can
  // change it underneath. They stay in `owned`, where timers_free_all finds them.
  std::vector<t_object*> mine = std::move(it->second);
  s.owned_by.erase(it);
  for (t_object* o : mine) {
    if (Clock* c = as_clock(o)) {
      clock_unset(&c->ob);
      c->owner = nullptr;
      // With no callback, clock_delay returns early, so the clock cannot be scheduled again.
      c->fn = nullptr;
    } else if (t_qelem* q = as_qelem(o)) {
      qelem_unset(q);
      q->owner = nullptr;
      q->fn = nullptr;
    }
  }
}

// The loop ends because destroying an object takes it out of `owned` through disown; the first
// element is therefore looked up afresh each time.
void timers_free_all(Session& s) {
  while (!s.owned.empty()) destroy_object(*s.owned.begin());
  s.timers.clear();
  s.owned_by.clear();
}

// Runs one due callback; false when nothing was due by `until`.
bool timers_run_next(Session& impl, double until) {
  if (impl.timers.empty()) return false;
  // Copied, because the entry is erased before its callback runs.
  Timer t = impl.timers.begin()->first;
  if (t.due > until) return false;
  impl.timers.erase(impl.timers.begin());
  if (t.due > impl.now) impl.now = t.due;
  void* owner = nullptr;
  method fn = nullptr;
  if (Clock* c = as_clock(t.obj)) {
    // The flag is cleared and the callback copied out before the call: the callback may schedule
    // this clock again or free it, so the clock is not touched afterwards.
    c->scheduled = false;
    owner = c->owner;
    fn = c->fn;
  } else if (t_qelem* q = as_qelem(t.obj)) {
    q->set = false;
    owner = q->owner;
    fn = q->fn;
  }
  if (fn) reinterpret_cast<void (*)(void*)>(fn)(owner);
  return true;
}

}  // namespace headless

using namespace headless;

t_clock* clock_new(void* owner, method fn) {
  Clock* c = new Clock;
  c->ob.o_class = host_class("clock", Kind::clock, &kClockOps);
  c->ob.o_host = &c->book;
  c->book.self = &c->ob;
  c->book.host = host_of(owner);
  c->owner = owner;
  c->fn = fn;
  object_track(&c->ob);
  own(session_of(c->book), &c->ob, owner);
  return &c->ob;
}

void clock_delay(t_clock* x, long ms) {
  Clock* c = as_clock(x);
  if (!c || !c->fn) return;
  Session* impl = session_of(c->book);
  if (!impl) return;
  // The old entry has to go before `due` is overwritten, or its key would be lost and the clock
  // would fire twice.
  if (c->scheduled) unschedule(impl, &c->ob, c->due, c->seq);
  // Counted from the present virtual time: at 5, a delay of 30 falls due at 35. Zero and negative
  // delays fall due at once, but still wait for timers_run_next.
  c->due = impl->now + (ms > 0 ? (double)ms : 0.0);
  c->scheduled = true;
  schedule(impl, &c->ob, c->due, &c->seq);
}

void clock_unset(t_clock* x) {
  Clock* c = as_clock(x);
  if (!c || !c->scheduled) return;
  unschedule(session_of(c->book), &c->ob, c->due, c->seq);
  c->scheduled = false;
}

double gettime(void) {
  Host* h = Host::current();
  return h ? h->now() : 0;
}

t_qelem* qelem_new(void* owner, method fn) {
  t_qelem* q = new t_qelem;
  q->ob.o_class = host_class("qelem", Kind::qelem, &kQelemOps);
  q->ob.o_host = &q->book;
  q->book.self = &q->ob;
  q->book.host = host_of(owner);
  q->owner = owner;
  q->fn = fn;
  object_track(&q->ob);
  own(session_of(q->book), &q->ob, owner);
  return q;
}

void qelem_set(t_qelem* x) {
  t_qelem* q = as_qelem(x);
  // An element already set keeps its place, so several settings before it runs give one call.
  if (!q || q->set || !q->fn) return;
  Session* impl = session_of(q->book);
  if (!impl) return;
  q->due = impl->now;
  q->set = true;
  schedule(impl, &q->ob, q->due, &q->seq);
}

void qelem_unset(t_qelem* x) {
  t_qelem* q = as_qelem(x);
  if (!q || !q->set) return;
  unschedule(session_of(q->book), &q->ob, q->due, q->seq);
  q->set = false;
}

void qelem_free(t_qelem* x) {
  if (t_qelem* q = as_qelem(x)) qelem_destroy(q);
}
