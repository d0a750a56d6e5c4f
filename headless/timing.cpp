// Clocks and queue elements on the session's virtual clock: callbacks fall due at a virtual
// time and run only inside Host::wait, in time order, ties in the order they were scheduled.
#include <cmath>

#include "headless/internal.h"

namespace headless {

namespace {

// Keeps clocks and queue elements in one ordered map keyed by due time, sequence number and
// object. Setting an element stores its key in the element and adds an entry; unsetting rebuilds
// that key to erase the entry, so due and seq must not change while it is scheduled.
// timers_run_next takes the earliest entry, moves virtual time up to it and calls the callback
// with its owner.
Host::Impl* impl_of(const Book& b) { return b.host ? &b.host->impl() : nullptr; }

void unschedule(Host::Impl* impl, t_object* obj, double due, std::uint64_t seq) {
  if (impl) impl->timers.erase(Timer{due, seq, obj});
}

// The session counter grows with each call, so two timers both due at 40 still have distinct,
// ordered keys.
void schedule(Host::Impl* impl, t_object* obj, double due, std::uint64_t* seq) {
  *seq = ++impl->seq;
  impl->timers.emplace(Timer{due, *seq, obj}, true);
}

Clock* as_clock(void* x) {
  // Liveness comes before the class read, since x may point to an element that was already freed.
  if (!object_alive(x)) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  return o->o_class->kind == Kind::clock ? reinterpret_cast<Clock*>(o) : nullptr;
}

t_qelem* as_qelem(void* x) {
  if (!object_alive(x)) return nullptr;
  t_object* o = static_cast<t_object*>(x);
  return o->o_class->kind == Kind::qelem ? reinterpret_cast<t_qelem*>(o) : nullptr;
}

}  // namespace

void clock_destroy(Clock* c) {
  Host::Impl* impl = impl_of(c->book);
  // The map entry holds a raw pointer to this clock, so it has to go before the delete.
  if (c->scheduled) unschedule(impl, &c->ob, c->due, c->seq);
  if (impl) impl->owned.erase(&c->ob);
  object_untrack(&c->ob);
  delete c;
}

void qelem_destroy(t_qelem* q) {
  Host::Impl* impl = impl_of(q->book);
  if (q->set) unschedule(impl, &q->ob, q->due, q->seq);
  if (impl) impl->owned.erase(&q->ob);
  object_untrack(&q->ob);
  delete q;
}

// The owner is gone: its clocks and queue elements never fire again. They are freed with the
// session, since no one else can free them any more.
void timers_cancel_owner(Host::Impl& impl, void* owner) {
  for (t_object* o : impl.owned) {
    if (Clock* c = as_clock(o)) {
      if (c->owner != owner) continue;
      clock_unset(&c->ob);
      c->owner = nullptr;
      // With fn null, a later clock_delay returns early and cannot schedule the clock again.
      c->fn = nullptr;
    } else if (t_qelem* q = as_qelem(o)) {
      if (q->owner != owner) continue;
      qelem_unset(q);
      q->owner = nullptr;
      q->fn = nullptr;
    }
  }
}

void timers_free_all(Host::Impl& impl) {
  while (!impl.owned.empty()) destroy_object(*impl.owned.begin());
  impl.timers.clear();
}

// Runs one due callback; false when nothing was due by `until`.
bool timers_run_next(Host::Impl& impl, double until) {
  if (impl.timers.empty()) return false;
  // A copy, because the entry is erased before its fields are used.
  Timer t = impl.timers.begin()->first;
  if (t.due > until) return false;
  impl.timers.erase(impl.timers.begin());
  // Time never runs backwards: with now at 100, a timer due at 80 leaves it at 100.
  if (t.due > impl.now) impl.now = t.due;
  void* owner = nullptr;
  method fn = nullptr;
  if (Clock* c = as_clock(t.obj)) {
    c->scheduled = false;
    owner = c->owner;
    fn = c->fn;
  } else if (t_qelem* q = as_qelem(t.obj)) {
    q->set = false;
    owner = q->owner;
    fn = q->fn;
  }
  // The entry is gone, the flag cleared and owner and fn copied out by now, so the callback may
  // reschedule or free its own element.
  if (fn) reinterpret_cast<void (*)(void*)>(fn)(owner);
  return true;
}

}  // namespace headless

using namespace headless;

t_clock* clock_new(void* owner, method fn) {
  Clock* c = new Clock;
  c->ob.o_class = host_class("clock", Kind::clock);
  c->ob.o_host = &c->book;
  c->book.self = &c->ob;
  c->book.host = host_of(owner);
  c->owner = owner;
  c->fn = fn;
  object_track(&c->ob);
  if (Host::Impl* impl = impl_of(c->book)) impl->owned.insert(&c->ob);
  return &c->ob;
}

void clock_delay(t_clock* x, long ms) {
  Clock* c = as_clock(x);
  if (!c || !c->fn) return;
  Host::Impl* impl = impl_of(c->book);
  if (!impl) return;
  if (c->scheduled) unschedule(impl, &c->ob, c->due, c->seq);
  // A zero or negative delay falls due at once: from now 500, ms -20 gives 500 and ms 30 gives
  // 530.
  c->due = impl->now + (ms > 0 ? (double)ms : 0.0);
  c->scheduled = true;
  schedule(impl, &c->ob, c->due, &c->seq);
}

void clock_unset(t_clock* x) {
  Clock* c = as_clock(x);
  if (!c || !c->scheduled) return;
  unschedule(impl_of(c->book), &c->ob, c->due, c->seq);
  c->scheduled = false;
}

double gettime(void) {
  Host* h = Host::current();
  return h ? h->now() : 0;
}

t_qelem* qelem_new(void* owner, method fn) {
  t_qelem* q = new t_qelem;
  q->ob.o_class = host_class("qelem", Kind::qelem);
  q->ob.o_host = &q->book;
  q->book.self = &q->ob;
  q->book.host = host_of(owner);
  q->owner = owner;
  q->fn = fn;
  object_track(&q->ob);
  if (Host::Impl* impl = impl_of(q->book)) impl->owned.insert(&q->ob);
  return q;
}

void qelem_set(t_qelem* x) {
  t_qelem* q = as_qelem(x);
  // Unlike clock_delay, setting again does not reschedule: the element keeps its first due time
  // and its place among ties.
  if (!q || q->set || !q->fn) return;
  Host::Impl* impl = impl_of(q->book);
  if (!impl) return;
  q->due = impl->now;
  q->set = true;
  schedule(impl, &q->ob, q->due, &q->seq);
}

void qelem_unset(t_qelem* x) {
  t_qelem* q = as_qelem(x);
  if (!q || !q->set) return;
  unschedule(impl_of(q->book), &q->ob, q->due, q->seq);
  q->set = false;
}

void qelem_free(t_qelem* x) {
  if (t_qelem* q = as_qelem(x)) qelem_destroy(q);
}
