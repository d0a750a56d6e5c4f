// The change watcher: the one kernel notification queue of the process, shared by every tree
// index, and the scopes in which it is read once.
#include "host/headless/change_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/headless/files_index.h"

namespace headless {

namespace {

// Nesting of DrainOnce scopes, and whether the queue was read inside the outermost one.
int drain_holds = 0;
bool drained_in_hold = false;

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

Watcher& Watcher::get() {
  static Watcher* w = new Watcher;  // lives as long as the process, past every index
  return *w;
}

Watcher::Watcher() { fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

int Watcher::add(TreeIndex* tree, int fid, const std::string& path, bool follow) {
  if (fd_ < 0) return -1;
  int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask | (follow ? 0 : IN_DONT_FOLLOW));
  if (wd < 0) return -1;
  auto& users = users_[wd];
  for (const auto& u : users)
    if (u.first == tree) return -1;  // the same folder twice in one tree: poll the second
  users.push_back({tree, fid});
  return wd;
}

void Watcher::remove(TreeIndex* tree, int fid, int wd) {
  auto it = users_.find(wd);
  if (it == users_.end()) return;
  auto& users = it->second;
  users.erase(std::remove(users.begin(), users.end(), std::make_pair(tree, fid)), users.end());
  if (users.empty()) {
    inotify_rm_watch(fd_, wd);
    users_.erase(it);
  }
}

void Watcher::drain() {
  if (fd_ < 0) return;
  if (drain_holds > 0) {
    if (drained_in_hold) return;
    drained_in_hold = true;
  }
  struct Event {
    int wd;
    std::uint32_t mask;
    std::string name;
  };
  std::vector<Event> events;
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
      inotify_event e;
      std::memcpy(&e, buf + at, sizeof e);
      const char* name = buf + at + sizeof e;
      events.push_back({e.wd, e.mask, e.len ? std::string(name, strnlen(name, e.len)) : ""});
      at += (ssize_t)(sizeof e + e.len);
    }
  }
  for (const Event& e : events) {
    if (e.mask & IN_Q_OVERFLOW) {
      std::set<TreeIndex*> trees;
      for (const auto& [wd, users] : users_)
        for (const auto& u : users) trees.insert(u.first);
      for (TreeIndex* t : trees) t->on_overflow();
      continue;
    }
    auto it = users_.find(e.wd);
    if (it == users_.end()) continue;
    std::vector<std::pair<TreeIndex*, int>> users = it->second;
    if (e.mask & IN_IGNORED) users_.erase(it);
    for (const auto& [tree, fid] : users) tree->on_event(fid, e.mask, e.name);
  }
}

DrainOnce::DrainOnce() {
  if (drain_holds++ == 0) drained_in_hold = false;
}

DrainOnce::~DrainOnce() { drain_holds--; }

}  // namespace headless
