// Clocks and queue elements as the host holds them, and the session's timers.
#pragma once

#include <cstdint>
#include <tuple>

#include "host/headless/objects.h"

namespace headless {

struct Session;

struct Clock {
  t_object ob;
  Book book;
  void* owner = nullptr;
  method fn = nullptr;
  bool scheduled = false;
  double due = 0;
  std::uint64_t seq = 0;
};

// A callback due at a virtual time; ties go in the order they were scheduled.
struct Timer {
  double due;
  std::uint64_t seq;
  t_object* obj;  // a Clock or a t_qelem
  bool operator<(const Timer& o) const { return std::tie(due, seq) < std::tie(o.due, o.seq); }
};

// The owner is gone: its clocks and queue elements never fire again.
void timers_cancel_owner(Session& s, void* owner);
void timers_free_all(Session& s);
// Runs the earliest callback due at or before `until`; false when there is none.
bool timers_run_next(Session& s, double until);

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
