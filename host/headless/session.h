// The state of one session behind headless::Host, and which session is current.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/headless/host.h"
#include "host/headless/timing.h"

namespace headless {

struct Patcher;

struct Session {
  HostOptions options;
  Docs* docs = nullptr;
  Patcher* patcher = nullptr;
  std::vector<Json> events;
  std::vector<std::pair<size_t, ConsoleNotice>> notices;  // by index into events, in order
  double now = 0;
  std::uint64_t seq = 0;
  std::map<Timer, bool> timers;         // due callbacks in time order (value unused)
  std::unordered_set<t_object*> owned;  // clocks and queue elements made in this session
  // The same by owner, so that an owner's end finds its own without looking at all of them.
  std::unordered_map<const void*, std::vector<t_object*>> owned_by;
  std::map<std::pair<t_symbol*, t_symbol*>, t_object*> registry;  // (name space, name)
  std::string patcher_folder;
  int busy = 0;  // nesting of callbacks run by wait()
};

Session& session_of(const Host& host);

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
