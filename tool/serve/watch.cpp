#include "tool/serve/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace serve {

namespace {

namespace fs = std::filesystem;

// What an editor's save can do to a file: write it, make a new one and rename it over the old
// one, or remove it. Opening or reading is not a change.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

Watch::Watch(const std::vector<std::string>& folders) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  for (const auto& f : folders) add_tree(f);
}

Watch::~Watch() {
  if (fd_ >= 0) close(fd_);
}

void Watch::add_tree(const std::string& folder) {
  int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
  if (wd < 0) return;
  folders_[wd] = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_symlink(fe) && it->is_directory(fe)) add_tree(it->path().string());
  }
}

void Watch::take(std::set<std::string>* changed) {
  if (fd_ < 0) return;
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        changed->insert("");  // changes were lost: everything may have changed
        continue;
      }
      auto folder = folders_.find(e->wd);
      if (e->mask & IN_IGNORED) {
        if (folder != folders_.end()) folders_.erase(folder);
        continue;
      }
      if (folder == folders_.end()) continue;
      std::string path = folder->second;
      if (e->len > 0) path += "/" + std::string(e->name);
      changed->insert(path);
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path);
    }
  }
}

}  // namespace serve
