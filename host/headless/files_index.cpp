// The folder-tree index of the search path, kept true by the change watcher's events.
#include "host/headless/files_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "host/headless/file_io.h"

namespace headless {

namespace {

timespec now_realtime() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A folder changed this few seconds before it was read may have changed again within the same
// tick of the file system's clock, so its time is not trusted yet and it is read again.
constexpr long kRacySeconds = 2;

// Unused indexes kept for later sessions of the process.
constexpr size_t kKeptTrees = 16;

}  // namespace

TreeIndex::TreeIndex(std::string top, bool recursive, Follow follow)
    : top_(std::move(top)), recursive_(recursive), follow_(follow) {}

TreeIndex::~TreeIndex() { clear(); }

void TreeIndex::clear() {
  for (const auto& [fid, f] : folders_)
    if (f.wd >= 0) Watcher::get().remove(this, fid, f.wd);
  folders_.clear();
  top_fid_ = -1;
  polled_.clear();
  names_.clear();
  boundary_.clear();
  built_ = false;
  stale_ = false;
}

void TreeIndex::build() {
  clear();
  built_ = true;
  generation_++;
  struct stat st;
  if (stat(top_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  boundary_ = real_path(top_);
  if (boundary_.empty()) return;
  scan({add_folder(-1, "", st.st_dev, st.st_ino)});
}

void TreeIndex::sync() {
  if (follow_ == Follow::none) {
    if (!built_ || stale_) build();
    return;
  }
  if (follow_ == Follow::notify) Watcher::get().drain();
  if (!built_ || stale_) {
    build();
  } else if (folders_.empty()) {
    struct stat st;
    if (stat(top_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) build();
  }
}

std::string TreeIndex::folder_path(const Folder& f) const {
  return f.rel.empty() ? top_ : path_join(top_, f.rel);
}

std::string TreeIndex::entry_path(int fid, const std::string& name) const {
  return path_join(folder_path(folders_.at(fid)), name);
}

int TreeIndex::add_folder(int parent, const std::string& name, dev_t dev, ino_t ino) {
  int fid = next_fid_++;
  Folder& f = folders_[fid];
  f.parent = parent;
  f.name = name;
  f.dev = dev;
  f.ino = ino;
  if (parent >= 0) {
    Folder& p = folders_.at(parent);
    f.rel = path_join(p.rel, name);
    p.children[name] = fid;
  } else {
    top_fid_ = fid;
  }
  if (follow_ == Follow::notify) f.wd = Watcher::get().add(this, fid, folder_path(f), parent < 0);
  if (f.wd < 0 && follow_ != Follow::none) polled_.insert(fid);
  generation_++;
  return fid;
}

// Reads a folder and brings every entry it holds, or held, up to date. New sub-folders go to
// `work` to be read in turn.
void TreeIndex::read_folder(int fid, std::vector<int>* work) {
  Folder& f = folders_.at(fid);
  // The names the folder held, each looked at again unless the listing tells what it is now.
  std::map<std::string, unsigned char> names;
  for (const std::string& name : f.files) names.emplace(name, DT_UNKNOWN);
  for (const auto& [name, child] : f.children) names.emplace(name, DT_UNKNOWN);
  for (const std::string& name : f.others) names.emplace(name, DT_UNKNOWN);
  f.scanned = now_realtime();
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (f.parent < 0 ? 0 : O_NOFOLLOW);
  int dfd = open(folder_path(f).c_str(), flags);
  if (dfd >= 0) {
    struct stat st;
    if (fstat(dfd, &st) == 0) f.mtime = st.st_mtim;
    // The listing is read straight from the kernel: its entry types spare a look at every
    // regular file.
    alignas(8) char buf[32768];
    for (;;) {
      long n = syscall(SYS_getdents64, dfd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const char* entry = buf + at;
        unsigned short reclen;
        std::memcpy(&reclen, entry + offsetof(struct dirent64, d_reclen), sizeof reclen);
        const unsigned char type = (unsigned char)entry[offsetof(struct dirent64, d_type)];
        const char* name = entry + offsetof(struct dirent64, d_name);
        at += reclen;
        if (reclen == 0) break;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        names[name] = type;
      }
    }
    close(dfd);
  }
  for (const auto& [name, type] : names) update_entry(fid, name, work, type);
}

void TreeIndex::scan(std::vector<int> work) {
  while (!work.empty()) {
    int fid = work.back();
    work.pop_back();
    if (folders_.count(fid)) read_folder(fid, &work);
  }
}

void TreeIndex::rescan_folder(int fid) {
  std::vector<int> work;
  read_folder(fid, &work);
  scan(std::move(work));
}

// Looks at one entry of a folder on disk: a file (or a link to a file inside the tree) becomes
// a candidate, a folder of a recursive tree is indexed, anything else is dropped.
void TreeIndex::update_entry(int fid, const std::string& name, std::vector<int>* work,
                             unsigned char type) {
  struct stat st {};
  bool file = false, link = false, dir = false, exists = true;
  if (type == DT_REG) {
    file = true;  // a regular file, as the folder's listing says
  } else if (std::string path = entry_path(fid, name); lstat(path.c_str(), &st) != 0) {
    exists = false;
  } else {
    if (S_ISREG(st.st_mode)) {
      file = true;
    } else if (S_ISDIR(st.st_mode)) {
      dir = recursive_;
    } else if (S_ISLNK(st.st_mode)) {
      std::string r = real_path(path);
      struct stat ts;
      if (!r.empty() && path_inside(r, boundary_) && stat(r.c_str(), &ts) == 0 &&
          S_ISREG(ts.st_mode))
        file = link = true;
    }
  }
  if (file)
    add_candidate(fid, name, link);
  else
    remove_candidate(fid, name);
  Folder& f = folders_.at(fid);
  if (exists && (link || (!file && !dir)))
    f.others.insert(name);
  else
    f.others.erase(name);
  auto ch = f.children.find(name);
  if (ch != f.children.end()) {
    const Folder& c = folders_.at(ch->second);
    if (dir && c.dev == st.st_dev && c.ino == st.st_ino) return;
    remove_folder(ch->second);
  }
  if (dir) work->push_back(add_folder(fid, name, st.st_dev, st.st_ino));
}

void TreeIndex::remove_folder(int fid) {
  std::vector<int> all{fid};
  for (size_t i = 0; i < all.size(); i++)
    for (const auto& [name, child] : folders_.at(all[i]).children) all.push_back(child);
  for (int id : all) {
    Folder& f = folders_.at(id);
    for (const std::string& name : f.files) {
      auto it = names_.find(name);
      if (it == names_.end()) continue;
      auto& v = it->second;
      v.erase(std::remove_if(v.begin(), v.end(), [id](const Candidate& c) { return c.fid == id; }),
              v.end());
      if (v.empty()) names_.erase(it);
    }
    if (f.wd >= 0) Watcher::get().remove(this, id, f.wd);
    polled_.erase(id);
  }
  const Folder& gone = folders_.at(fid);
  if (gone.parent >= 0) folders_.at(gone.parent).children.erase(gone.name);
  for (int id : all) folders_.erase(id);
  generation_++;
}

// Whether folder a's files come before folder b's in the tree's order: the shorter relative
// path first, then byte order (the file name itself is the same).
bool TreeIndex::before(int a, int b) const {
  const std::string& ra = folders_.at(a).rel;
  const std::string& rb = folders_.at(b).rel;
  size_t la = ra.empty() ? 0 : ra.size() + 1;
  size_t lb = rb.empty() ? 0 : rb.size() + 1;
  if (la != lb) return la < lb;
  return ra.compare(rb) < 0;
}

void TreeIndex::add_candidate(int fid, const std::string& name, bool link) {
  auto& v = names_[name];
  for (Candidate& c : v) {
    if (c.fid == fid) {
      c.link = link;
      return;
    }
  }
  auto pos =
      std::find_if(v.begin(), v.end(), [&](const Candidate& c) { return before(fid, c.fid); });
  v.insert(pos, {fid, link});
  folders_.at(fid).files.insert(name);
  generation_++;
}

void TreeIndex::remove_candidate(int fid, const std::string& name) {
  if (!folders_.at(fid).files.erase(name)) return;
  auto it = names_.find(name);
  if (it != names_.end()) {
    auto& v = it->second;
    v.erase(std::remove_if(v.begin(), v.end(), [fid](const Candidate& c) { return c.fid == fid; }),
            v.end());
    if (v.empty()) names_.erase(it);
  }
  generation_++;
}

bool TreeIndex::candidate_valid(int fid, const std::string& name) const {
  std::string path = entry_path(fid, name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  std::string r = real_path(path);
  return !r.empty() && path_inside(r, boundary_) && stat(r.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

bool TreeIndex::poll() {
  std::uint64_t before_poll = generation_;
  if (!built_ || stale_ || folders_.empty()) {
    sync();
    return generation_ != before_poll;
  }
  std::vector<int> ids(polled_.begin(), polled_.end());
  for (int fid : ids) {
    auto it = folders_.find(fid);
    if (it == folders_.end()) continue;  // gone with a folder read before it
    Folder& f = it->second;
    std::string path = folder_path(f);
    struct stat st;
    int r = f.parent < 0 ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (r != 0 || !S_ISDIR(st.st_mode) || st.st_dev != f.dev || st.st_ino != f.ino) {
      if (f.parent < 0) {
        stale_ = true;
        break;
      }
      continue;  // its parent's reading takes it out
    }
    if (!same_time(st.st_mtim, f.mtime) || f.scanned.tv_sec - f.mtime.tv_sec < kRacySeconds)
      rescan_folder(fid);
  }
  if (stale_) build();
  return generation_ != before_poll;
}

// Watched folders are up to date after sync(). Folders that are not watched are checked (one
// stat each, read again only when they changed) before every search, not only on a miss: a
// file that appears in one of them may come before the candidate that the index holds.
bool TreeIndex::find(const std::string& name, std::string* folder) {
  sync();
  if (!polled_.empty()) poll();
  auto it = names_.find(name);
  if (it == names_.end()) return false;
  for (const Candidate& c : it->second) {
    // A regular file of a folder that is read once or watched is as the index holds it; a link,
    // whose target may change unseen, and a file of a polled folder are looked at.
    const Folder& f = folders_.at(c.fid);
    bool known = !c.link && (follow_ == Follow::none || f.wd >= 0);
    if (known || candidate_valid(c.fid, name)) {
      *folder = folder_path(folders_.at(c.fid));
      return true;
    }
  }
  return false;
}

int TreeIndex::lookup(std::string_view rel) const {
  if (!built_ || stale_ || folders_.empty() || rel.empty() || rel.front() == '/') return -1;
  int fid = top_fid_;
  if (!folders_.count(fid)) return -1;
  size_t at = 0;
  for (;;) {
    const Folder& f = folders_.at(fid);
    // A folder that is polled may have changed since it was read.
    if (f.wd < 0 && follow_ != Follow::none) return -1;
    size_t slash = rel.find('/', at);
    std::string_view name =
        rel.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (name.empty() || name == "." || name == "..") return -1;
    if (f.others.count(name)) return -1;
    if (slash == std::string::npos) {
      if (f.files.count(name)) return 0;
      return f.children.count(name) ? -1 : ENOENT;
    }
    auto child = f.children.find(name);
    if (child == f.children.end()) return f.files.count(name) ? -1 : ENOENT;
    fid = child->second;
    at = slash + 1;
  }
}

bool TreeIndex::written_since(std::uint64_t since, std::vector<std::string>* paths) const {
  if (since > generation_ || !polled_.empty() || !built_ || stale_) return false;
  // Every generation after `since` must be one that a write moved the tree to.
  auto first = std::upper_bound(written_.begin(), written_.end(), since,
                                [](std::uint64_t g, const auto& w) { return g < w.first; });
  if ((std::uint64_t)(written_.end() - first) != generation_ - since) return false;
  for (auto w = first; w != written_.end(); ++w)
    if (std::find(paths->begin(), paths->end(), w->second) == paths->end())
      paths->push_back(w->second);
  return true;
}

bool TreeIndex::recall(const std::string& rel, int* result) {
  if (memo_generation_ != generation_ || !polled_.empty() || !built_) {
    memo_.clear();
    memo_generation_ = generation_;
    return false;
  }
  auto it = memo_.find(rel);
  if (it == memo_.end()) return false;
  *result = it->second;
  return true;
}

void TreeIndex::remember(const std::string& rel, int result) {
  constexpr size_t kMemoLimit = 1 << 16;
  if (memo_generation_ != generation_ || !polled_.empty() || !built_) return;
  if (memo_.size() >= kMemoLimit) memo_.clear();
  memo_[rel] = result;
}

std::vector<std::string> TreeIndex::files_ending(const std::string& suffix) {
  sync();
  struct Item {
    std::string rel;
    std::string path;
  };
  std::vector<Item> items;
  for (const auto& [name, cands] : names_) {
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    for (const Candidate& c : cands) {
      const Folder& f = folders_.at(c.fid);
      items.push_back({path_join(f.rel, name), path_join(folder_path(f), name)});
    }
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.rel.size() != b.rel.size()) return a.rel.size() < b.rel.size();
    return a.rel < b.rel;
  });
  std::vector<std::string> out;
  for (Item& i : items) out.push_back(std::move(i.path));
  return out;
}

bool TreeIndex::has_files_ending(const std::string& suffix) {
  sync();
  auto kept = endings_.find(suffix);
  const bool current = built_ && !stale_ && polled_.empty();
  if (current && kept != endings_.end() && kept->second.generation == generation_)
    return kept->second.any;
  bool any = false;
  for (const auto& [name, cands] : names_)
    if (!cands.empty() && name.ends_with(suffix)) {
      any = true;
      break;
    }
  if (current) endings_[suffix] = {generation_, any};
  return any;
}

void TreeIndex::on_event(int fid, std::uint32_t mask, const std::string& name) {
  auto it = folders_.find(fid);
  if (it == folders_.end()) return;
  Folder& f = it->second;
  generation_++;
  // A file written in place: the tree holds the same files, and which one changed is known.
  if (!name.empty() && !stale_ && (mask & (IN_MODIFY | IN_CLOSE_WRITE)) &&
      !(mask & ~(IN_MODIFY | IN_CLOSE_WRITE))) {
    constexpr size_t kWrittenKept = 4096;
    if (written_.size() >= kWrittenKept)
      written_.erase(written_.begin(), written_.begin() + kWrittenKept / 2);
    written_.push_back({generation_, path_join(folder_path(f), name)});
    return;
  }
  if (mask & IN_IGNORED) {
    f.wd = -1;
    polled_.insert(fid);
    if (f.parent < 0) stale_ = true;
    return;
  }
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    if (f.parent < 0) stale_ = true;
    return;
  }
  if (name.empty() || stale_) return;
  if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
    std::vector<int> work;
    update_entry(fid, name, &work);
    scan(std::move(work));
  }
}

void TreeIndex::on_overflow() {
  stale_ = true;
  generation_++;
}

std::shared_ptr<TreeIndex> tree_index_get(const std::string& top, bool recursive, Follow follow) {
  struct Kept {
    std::shared_ptr<TreeIndex> tree;
    std::uint64_t used;
  };
  static auto* kept = new std::map<std::tuple<std::string, bool, Follow>, Kept>;
  static std::uint64_t clock = 0;
  auto key = std::make_tuple(top, recursive, follow);
  auto it = kept->find(key);
  if (it != kept->end()) {
    it->second.used = ++clock;
    return it->second.tree;
  }
  auto tree = std::make_shared<TreeIndex>(top, recursive, follow);
  (*kept)[key] = {tree, ++clock};
  // Only the unused count against the limit: when more than that many are in use at once (a
  // server's sessions, say), one that a session has just let go is still kept, rather than
  // dropped and read again for the next session.
  for (;;) {
    auto oldest = kept->end();
    size_t unused = 0;
    for (auto k = kept->begin(); k != kept->end(); ++k) {
      if (k->second.tree.use_count() != 1) continue;
      unused++;
      if (oldest == kept->end() || k->second.used < oldest->second.used) oldest = k;
    }
    if (unused <= kKeptTrees) break;
    kept->erase(oldest);
  }
  return tree;
}

}  // namespace headless
