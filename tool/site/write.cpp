// Puts a site on disk: written whole into a new folder beside the output, which then takes the
// output's place in one step.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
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
#include <sstream>
#include <thread>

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

bool write_new(const std::string& path, const std::string& bytes, std::string* err) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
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

// Calls work(i) for every i < count, in `threads` threads (this one among them).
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

// Removes the folder `path` and everything in it (links are removed as links, never followed);
// what cannot be removed stays. The entry types of the listings spare a look at every file.
// Most of the cost is the file system's, and a removal holds its folder's lock only for a
// moment, so `threads` threads remove the files, taking the folders' files in turn.
void remove_tree(const std::string& path, size_t threads) {
  std::vector<Emptied> folders;
  list_below(AT_FDCWD, -1, path.c_str(), &folders);
  std::vector<std::pair<int, const std::string*>> files;  // (folder fd, name)
  size_t total = 0;
  for (const auto& f : folders) total += f.files.size();
  for (size_t k = 0; files.size() < total; k++)
    for (const auto& f : folders)
      if (k < f.files.size()) files.push_back({dirfd(f.dir), &f.files[k]});
  in_threads(threads, files.size(),
             [&](size_t i) { unlinkat(files[i].first, files[i].second->c_str(), 0); });
  // The folders, each after those it holds.
  for (size_t k = folders.size(); k-- > 1;) {
    unlinkat(dirfd(folders[(size_t)folders[k].parent].dir), folders[k].name.c_str(), AT_REMOVEDIR);
    closedir(folders[k].dir);
  }
  if (!folders.empty()) closedir(folders[0].dir);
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

}  // namespace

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
  fs::path parent = fs::path(target).parent_path();
  std::string tmpl =
      (parent / ("." + fs::path(target).filename().string() + ".new-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    *err = parent.string() + ": cannot make a folder: " + std::strerror(errno);
    return false;
  }
  std::string fresh = buf.data();
  std::error_code ec;
  // Threads for the files: twice the jobs (at most 8), as most of the time is spent waiting on
  // the file system rather than computing; one job, one thread.
  const size_t threads = jobs <= 1 ? 1 : std::min<size_t>(8, 2 * (size_t)jobs);
  auto fail = [&](const std::string& why) {
    *err = why;
    remove_tree(fresh, threads);
    return false;
  };
  chmod(fresh.c_str(), 0755);
  // The pages by folder (an address's part before its last "/", "" for the top).
  std::map<std::string, std::vector<const std::pair<const std::string, Page>*>> folders;
  for (const auto& entry : site.pages) {
    if (!safe_address(entry.first)) return fail(entry.first + ": not an address inside the site");
    size_t slash = entry.first.rfind('/');
    folders[slash == std::string::npos ? "" : entry.first.substr(0, slash)].push_back(&entry);
  }
  for (const auto& [f, in] : folders) {
    if (f.empty()) continue;
    fs::create_directories(fs::path(fresh) / f, ec);
    if (ec) return fail(fresh + "/" + f + ": cannot make the folder: " + ec.message());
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
  in_threads(threads, pages.size(), [&](size_t i) {
    if (failed) return;
    if (!write_new(fresh + "/" + pages[i]->first, pages[i]->second.bytes, &errors[i]))
      failed = true;
  });
  for (const auto& e : errors)
    if (!e.empty()) return fail(e);
  // The new site takes the old one's place in one step; the old one is then removed.
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) {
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
  remove_tree(fresh, threads);
  return true;
}

}  // namespace cli::site
