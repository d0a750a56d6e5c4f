// Puts a site on disk: written whole into a new folder beside the output, which then takes the
// output's place in one step.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "host/headless/file_io.h"
#include "tool/site/site.h"

namespace cli::site {

namespace {

namespace fs = std::filesystem;

// The mark of a site's index, by which an existing output folder is known to be one of ours.
const char* const kMark = "<meta name=\"generator\" content=\"quorvane site\">";

std::string absolute(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return (ec ? fs::absolute(p) : a).lexically_normal().string();
}

// Whether `inner` is `outer` or lies inside it (both absolute and normal).
bool within(const std::string& inner, const std::string& outer) {
  fs::path i(inner), o(outer);
  auto a = i.begin();
  for (auto b = o.begin(); b != o.end(); ++b, ++a) {
    if (b->empty()) continue;
    if (a == i.end() || *a != *b) return false;
  }
  return true;
}

struct Ownership;
void apply_to_file(const Ownership& own, int fd);

// Writes a new file; `own`, when given, gives its mode, owner and group.
bool write_new(const std::string& path, const std::string& bytes, std::string* err,
               const Ownership* own = nullptr) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  if (own) apply_to_file(*own, fd);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = path + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      return false;
    }
    p += n;
    left -= (size_t)n;
  }
  if (close(fd) != 0) {
    *err = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

// A folder being emptied: open (its links are never followed), its files, where it lies.
struct Emptied {
  DIR* dir = nullptr;
  int parent = -1;  // the index of the folder that holds it, -1 for the top
  std::string name;
  std::vector<std::string> files;
};

// Lists the folder `name` of the folder open as `parent` and, below it, its sub-folders, into
// `out` (a folder before those it holds). Past `kMaxOpen` open folders, a sub-folder is emptied
// there and then, one entry after the other, so that no more are kept open.
void list_below(int parent_fd, int parent, const char* name, std::vector<Emptied>* out) {
  constexpr size_t kMaxOpen = 64;
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  const int at = (int)out->size();
  out->push_back({d, parent, name, {}});
  std::vector<std::string> folders;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder)
      folders.push_back(e->d_name);
    else
      (*out)[at].files.push_back(e->d_name);
  }
  for (const auto& f : folders) {
    if (out->size() < kMaxOpen) {
      list_below(fd, at, f.c_str(), out);
    } else {
      std::vector<Emptied> one;
      list_below(fd, -1, f.c_str(), &one);
      for (auto& sub : one) {
        for (const auto& file : sub.files) unlinkat(dirfd(sub.dir), file.c_str(), 0);
        sub.files.clear();
      }
      for (size_t k = one.size(); k-- > 1;) {
        unlinkat(dirfd(one[(size_t)one[k].parent].dir), one[k].name.c_str(), AT_REMOVEDIR);
        closedir(one[k].dir);
      }
      if (!one.empty()) {
        closedir(one[0].dir);
        unlinkat(fd, f.c_str(), AT_REMOVEDIR);
      }
    }
  }
}

// The list of what a site made, kept inside its folder, so that a later making replaces only
// that and keeps what the author added (.git/, CNAME): {"quorvane-site": 1, "files": [...]},
// the files' addresses. It is written first into a new folder, so that what a stopped run left
// can be removed by it too.
const char* const kMadeList = ".quorvane-site-files.json";

// Removes the folder `path` and everything in it (links are removed as links, never followed);
// what cannot be removed stays. The entry types of the listings spare a look at every file.
// Most of the cost is the file system's, and a removal holds its folder's lock only for a
// moment, so `threads` threads remove the files, taking the folders' files in turn. A site's
// list of what it made goes last, so that a removal stopped by SIGKILL leaves a folder that the
// next run can still clear by its list.
void remove_tree(const std::string& path, size_t threads) {
  std::vector<Emptied> folders;
  list_below(AT_FDCWD, -1, path.c_str(), &folders);
  std::vector<std::pair<int, const std::string*>> files;  // (folder fd, name)
  size_t total = 0;
  for (const auto& f : folders) total += f.files.size();
  bool has_list = false;
  for (size_t k = 0; files.size() + has_list < total; k++)
    for (size_t j = 0; j < folders.size(); j++)
      if (k < folders[j].files.size()) {
        if (j == 0 && folders[j].files[k] == kMadeList)
          has_list = true;
        else
          files.push_back({dirfd(folders[j].dir), &folders[j].files[k]});
      }
  in_threads(threads, files.size(),
             [&](size_t i) { unlinkat(files[i].first, files[i].second->c_str(), 0); });
  // The folders, each after those it holds.
  for (size_t k = folders.size(); k-- > 1;) {
    unlinkat(dirfd(folders[(size_t)folders[k].parent].dir), folders[k].name.c_str(), AT_REMOVEDIR);
    closedir(folders[k].dir);
  }
  if (!folders.empty()) {
    if (has_list) unlinkat(dirfd(folders[0].dir), kMadeList, 0);
    closedir(folders[0].dir);
  }
  rmdir(path.c_str());
}

// An address of the site as a path below its folder: relative, and made of plain names only.
bool safe_address(const std::string& address) {
  if (address.empty() || address[0] == '/') return false;
  size_t start = 0;
  while (start <= address.size()) {
    size_t end = address.find('/', start);
    if (end == std::string::npos) end = address.size();
    std::string part = address.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return address.find('\0') == std::string::npos;
}

constexpr size_t kMaxMadeList = 256u << 20;

// The folders that hold the addresses `files` ("a" and "a/b" for "a/b/c.html").
std::set<std::string> folders_of(const std::set<std::string>& files) {
  std::set<std::string> out;
  for (const auto& f : files)
    for (size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1))
      out.insert(f.substr(0, slash));
  return out;
}

// The files that the site in the folder `dir` made, from its list; nothing when it has none (a
// site of an older version) or its list cannot be read.
std::optional<std::set<std::string>> made_list(const std::string& dir) {
  headless::Fd fd(open((dir + "/" + kMadeList).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::string text;
  headless::ReadFailure why;
  if (!fd || !headless::read_regular(fd.get(), kMaxMadeList, &text, &why)) return std::nullopt;
  Json list = Json::parse(text, nullptr, false);
  if (!list.is_object() || !list.contains("files") || !list["files"].is_array())
    return std::nullopt;
  std::set<std::string> files;
  for (const Json& f : list["files"])
    if (f.is_string() && safe_address(f.get<std::string>())) files.insert(f.get<std::string>());
  return files;
}

// Writes the list of `files` into the new folder `dir`, whole or not at all.
bool write_made_list(const std::string& dir, const std::set<std::string>& files,
                     const Ownership* own, std::string* err) {
  Json list = {{"quorvane-site", 1}, {"files", Json::array()}};
  for (const auto& f : files) list["files"].push_back(f);
  std::string part = dir + "/" + kMadeList + ".part";
  if (!write_new(part, list.dump(0, ' ', false, Json::error_handler_t::replace) + "\n", err, own))
    return false;
  if (rename(part.c_str(), (dir + "/" + kMadeList).c_str()) != 0) {
    *err = dir + "/" + kMadeList + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes from the folder `dir` the files of its list, the list and then every folder they
// leave empty, and `dir` itself when it is empty then. Whatever else is there stays.
void remove_made(const std::string& dir) {
  std::optional<std::set<std::string>> made = made_list(dir);
  if (made) {
    for (const auto& f : *made) unlink((dir + "/" + f).c_str());
    std::set<std::string> folders = folders_of(*made);
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) rmdir((dir + "/" + *f).c_str());
  }
  unlink((dir + "/" + kMadeList).c_str());
  unlink((dir + "/" + kMadeList + ".part").c_str());
  rmdir(dir.c_str());
}

// The prefix of the folders a making of `target` puts beside it while it writes (see
// headless::run_folder_template; ".old" is added to an old site stepping aside).
std::string beside_prefix(const std::string& target) {
  return "." + fs::path(target).filename().string() + ".new-";
}

// Removes what earlier makings of `target` left beside it when they were stopped by a signal
// that cannot be caught (SIGKILL): the user's own folders of that name whose process is gone,
// by their lists. One that holds more than its list names is kept and named.
void clear_leftovers(const std::string& target) {
  const std::string parent = fs::path(target).parent_path().string();
  const std::string prefix = beside_prefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!headless::left_by_stopped_run(it->path().string(), prefix)) continue;
    remove_made(it->path().string());
    struct stat st;
    if (lstat(it->path().c_str(), &st) == 0)
      std::fprintf(stderr,
                   "quorvane site: %s: left by a making that was stopped; kept, as it holds "
                   "files that quorvane site did not make\n",
                   shown(it->path().string()).c_str());
  }
}

// How the folder that receives a site is made: its mode, owner and group those of the folder it
// replaces; its files readable by those who may enter it.
struct Ownership {
  mode_t folder = 0755, file = 0644;
  uid_t uid = (uid_t)-1;
  gid_t gid = (gid_t)-1;
  bool change = false;  // whether owner or group differ from a new file's

  explicit Ownership(const struct stat* old) {
    if (!old) return;
    folder = old->st_mode & 07777 & ~(mode_t)S_ISUID;
    file = (old->st_mode & 0666) | ((old->st_mode & 0111) << 2);
    uid = old->st_uid;
    gid = old->st_gid;
    change = uid != geteuid() || gid != getegid();
  }
  // The owner and group stay where the user may give them (root always may).
  void apply(int fd, bool is_folder) const {
    if (change && fchown(fd, uid, gid) != 0 && fchown(fd, (uid_t)-1, gid) != 0) {
      // else the user's own
    }
    if (fchmod(fd, is_folder ? folder : file) != 0) {
      // the mode the file was made with stays
    }
  }
  void apply(const std::string& path, bool is_folder) const {
    headless::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd) apply(fd.get(), is_folder);
  }
};

void apply_to_file(const Ownership& own, int fd) { own.apply(fd, false); }

// Whether an existing output may be replaced: a folder (not a link), empty or a site of ours.
bool replaceable(const std::string& out, std::string* err) {
  struct stat st;
  if (lstat(out.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) {
    *err = out + ": exists and is not a folder; not replaced";
    return false;
  }
  std::error_code ec;
  if (fs::is_empty(out, ec) && !ec) return true;
  std::string index = (fs::path(out) / "index.html").string();
  struct stat ist;
  if (lstat(index.c_str(), &ist) == 0 && S_ISREG(ist.st_mode)) {
    std::ifstream in(index, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), (std::streamsize)head.size());
    head.resize((size_t)in.gcount());
    if (head.find(kMark) != std::string::npos) return true;
  }
  *err =
      out + ": a folder that holds something other than a site made by quorvane site; not replaced";
  return false;
}

// The entries below `rel` of the old site `root` that it did not make (relative paths): with
// its list, an entry it does not name (a folder: that holds nothing it names); without one (a
// site of an older version), one that the new site does not make.
void not_made(const std::string& root, const std::string& rel, const std::set<std::string>& files,
              const std::set<std::string>& folders, std::vector<std::string>* out) {
  std::error_code ec;
  for (fs::directory_iterator it(rel.empty() ? root : root + "/" + rel, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (rel.empty() && name == kMadeList) continue;
    const std::string p = rel.empty() ? name : rel + "/" + name;
    std::error_code sec;
    const bool folder = fs::is_directory(it->symlink_status(sec));
    if (folder && folders.count(p))
      not_made(root, p, files, folders, out);
    else if (folder || !files.count(p))
      out->push_back(p);
  }
}

}  // namespace

void in_threads(size_t threads, size_t count, const std::function<void(size_t)>& work) {
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  std::atomic<size_t> next{0};
  auto share = [&] {
    for (size_t i; (i = next++) < count;) work(i);
  };
  std::vector<std::thread> running;
  for (size_t t = 1; t < threads; t++) running.emplace_back(share);
  share();
  for (auto& t : running) t.join();
}

bool check_output(const std::string& out, const Options& options, std::string* err) {
  std::string o = absolute(out);
  std::vector<std::pair<std::string, std::string>> inputs = {{"the documentation", options.docs}};
  if (!options.host.root.empty()) inputs.push_back({"the resource root", options.host.root});
  for (const auto& p : options.host.paths) inputs.push_back({"the --path folder", p});
  for (const auto& [what, dir] : inputs) {
    std::string d = absolute(dir);
    if (within(o, d)) {
      *err = out + ": the site must not lie inside " + what + " (" + dir + ")";
      return false;
    }
    if (within(d, o)) {
      *err = out + ": the site would replace " + what + " (" + dir + ")";
      return false;
    }
  }
  return replaceable(o, err);
}

bool write_site(const Site& site, const std::string& out, std::string* err, int jobs) {
  std::string target = absolute(out);
  if (!replaceable(target, err)) return false;
  // A signal that would end the run waits until what the run made beside the output is removed.
  headless::HeldSignals held;
  clear_leftovers(target);
  struct stat old_state;
  const bool had_old = lstat(target.c_str(), &old_state) == 0;
  const Ownership own(had_old ? &old_state : nullptr);
  fs::path parent = fs::path(target).parent_path();
  std::string tmpl = headless::run_folder_template(parent.string(), beside_prefix(target));
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    *err = parent.string() + ": cannot make a folder: " + std::strerror(errno);
    return false;
  }
  std::string fresh = buf.data();
  // Threads for the files: twice the jobs (at most 8), as most of the time is spent waiting on
  // the file system rather than computing; one job, one thread.
  const size_t threads = jobs <= 1 ? 1 : std::min<size_t>(8, 2 * (size_t)jobs);
  auto fail = [&](const std::string& why) {
    *err = why;
    remove_tree(fresh, threads);
    return false;
  };
  auto stopped = [&] { return fail(target + ": stopped by a signal; nothing was replaced"); };
  if (had_old)
    own.apply(fresh, true);
  else
    chmod(fresh.c_str(), 0755);
  // The pages by folder (an address's part before its last "/", "" for the top).
  std::map<std::string, std::vector<const std::pair<const std::string, Page>*>> folders;
  std::set<std::string> files;
  for (const auto& entry : site.pages) {
    if (!safe_address(entry.first)) return fail(entry.first + ": not an address inside the site");
    size_t slash = entry.first.rfind('/');
    folders[slash == std::string::npos ? "" : entry.first.substr(0, slash)].push_back(&entry);
    files.insert(entry.first);
  }
  if (!write_made_list(fresh, files, had_old ? &own : nullptr, err)) return fail(*err);
  const std::set<std::string> made_folders = folders_of(files);
  for (const auto& f : made_folders) {
    std::string path = fresh + "/" + f;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return fail(path + ": cannot make the folder: " + std::strerror(errno));
    if (had_old) own.apply(path, true);
  }
  // The files are written by several threads at once. Making a file holds its folder's lock, so
  // the threads take the folders' files in turn, one of each folder after the other, to spread
  // over the folders.
  std::vector<const std::pair<const std::string, Page>*> pages;
  for (size_t k = 0; pages.size() < site.pages.size(); k++)
    for (const auto& [f, in] : folders)
      if (k < in.size()) pages.push_back(in[k]);
  std::vector<std::string> errors(pages.size());
  std::atomic<bool> failed{false};
  // What the author added to the old site (.git/, CNAME) moves into the new one, unless the new
  // site makes a file of its name. The old site is looked through while the new one is written.
  std::vector<std::string> kept;
  std::thread looking;
  if (had_old)
    looking = std::thread([&] {
      std::optional<std::set<std::string>> before = made_list(target);
      not_made(target, "", before ? *before : files, folders_of(before ? *before : files), &kept);
    });
  in_threads(threads, pages.size(), [&](size_t i) {
    if (failed || headless::HeldSignals::caught()) return;
    if (!write_new(fresh + "/" + pages[i]->first, pages[i]->second.bytes, &errors[i],
                   had_old ? &own : nullptr))
      failed = true;
  });
  if (looking.joinable()) looking.join();
  for (const auto& e : errors)
    if (!e.empty()) return fail(e);
  if (headless::HeldSignals::caught()) return stopped();

  if (had_old) {
    for (const auto& k : kept) {
      bool in_the_way = files.count(k) || made_folders.count(k);
      for (size_t slash = k.find('/'); slash != std::string::npos; slash = k.find('/', slash + 1))
        in_the_way = in_the_way || files.count(k.substr(0, slash));
      if (in_the_way)
        return fail(target + "/" + k +
                    ": not made by quorvane site, and the new site makes a file of that name; "
                    "nothing was replaced (move it away)");
    }
  }

  // The new site takes the old one's place in one step; the old one is then removed.
  if (!had_old) {
    if (rename(fresh.c_str(), target.c_str()) != 0)
      return fail(target + ": cannot put the site in place: " + std::strerror(errno));
    return true;
  }
  if (syscall(SYS_renameat2, AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) !=
      0) {
    // No exchange on this file system: the old site steps aside first.
    std::string old = fresh + ".old";
    if (rename(target.c_str(), old.c_str()) != 0)
      return fail(target + ": cannot put the site in place: " + std::strerror(errno));
    if (rename(fresh.c_str(), target.c_str()) != 0) {
      int e = errno;
      rename(old.c_str(), target.c_str());
      return fail(target + ": cannot put the site in place: " + std::strerror(e));
    }
    fresh = old;
  }
  bool all_moved = true;
  for (const auto& k : kept) {
    for (size_t slash = k.find('/'); slash != std::string::npos; slash = k.find('/', slash + 1)) {
      std::string folder = target + "/" + k.substr(0, slash);
      if (mkdir(folder.c_str(), 0755) == 0) own.apply(folder, true);
    }
    if (rename((fresh + "/" + k).c_str(), (target + "/" + k).c_str()) != 0) all_moved = false;
  }
  if (all_moved) {
    remove_tree(fresh, threads);
  } else {
    remove_made(fresh);
    std::fprintf(stderr,
                 "quorvane site: %s: kept, as it holds files of %s that could not be moved into "
                 "the new site\n",
                 shown(fresh).c_str(), shown(target).c_str());
  }
  return true;
}

}  // namespace cli::site
