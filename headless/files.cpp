// File location and reading (host/files.h): host paths below the resource root, plain names on
// the search path, folder ids, and file handles with the system's error codes.
#include "host/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "headless/docs_internal.h"
#include "headless/file_io.h"

struct t_filehandle_rec {
  int fd;
};

namespace headless {

namespace {

constexpr char kHostPrefix[] = "R51:";

bool ends_with(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The length of a name that fits MAX_PATH_CHARS with its terminator, or -1.
long fitting_length(const char* name) {
  size_t n = strnlen(name, MAX_PATH_CHARS);
  return n < MAX_PATH_CHARS ? (long)n : -1;
}

t_fourcc type_of(const std::string& name) {
  static const struct {
    const char* end;
    t_fourcc type;
  } kTypes[] = {
      {".tevhelp", TYPE_HELP},
      {".tevpat", TYPE_PATCHER},
      {".tevref.xml", TYPE_REFERENCE},
      {".tevtut.xml", TYPE_TUTORIAL},
      {".tevvig.xml", TYPE_VIGNETTE},
      {".xml", TYPE_XML},
      {".svg", TYPE_SVG},
      {".json", TYPE_JSON},
  };
  for (const auto& t : kTypes)
    if (ends_with(name, t.end)) return t.type;
  return 0;
}

// The file a folder id and a name stand for, checked to stay inside the folder's bound.
// 0 with *full and *bound (the real folder it must stay inside) set, or a positive errno. With
// `fd`, a file that the check opened already comes back open there (else *fd is -1).
int file_of(Docs* docs, t_pathid path, const std::string& name, std::string* full,
            std::string* bound_out, int* fd) {
  *fd = -1;
  Location where;
  if (is_host_path(name.c_str())) {
    int err = docs_resolve_host_path(docs, name, &where);
    if (err && err != EISDIR) return err;
    *full = where.full;
    *bound_out = where.boundary;
    // Opened by a check of its own, so that no link put in place since is followed.
    if (!err && docs->root != "/" && where.full.size() > docs->root.size() + 1) {
      int fast = regular_beneath(where.boundary, where.full.substr(docs->root.size() + 1), fd);
      if (fast == ENOENT) return ENOENT;
    }
    return 0;
  }
  if (name == "." || name == "..") return EISDIR;
  if (!is_plain_name(name)) return ENOENT;
  const Docs::Folder* folder = docs_folder(docs, path);
  if (!folder) return ENOENT;
  std::string joined = path_join(folder->path, name);
  if (joined.size() >= MAX_PATH_CHARS) return ENAMETOOLONG;
  const std::string& bound = folder->boundary;
  *bound_out = bound;
  if (!bound.empty() && bound != "/" && path_inside(joined, bound) && joined != bound) {
    int fast = regular_beneath(bound, joined.substr(bound.size() + 1), fd);
    if (fast == ENOENT) return ENOENT;
    if (fast == 0) {
      *full = joined;
      return 0;
    }
  }
  int err = 0;
  std::string real = real_path(joined, &err);
  if (real.empty()) return err;
  if (!path_inside(real, folder->boundary)) return ENOENT;
  *full = real;
  return 0;
}

}  // namespace

// Whether `rel` is a relative path of plain names: no empty, "." or ".." component.
namespace {

bool plain_relative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    size_t n = end - at;
    if (n == 0 || (n == 1 && rel[at] == '.') || (n == 2 && rel.compare(at, 2, "..") == 0))
      return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

// Looks at `rel` below the real folder `base` in a few system calls instead of resolving every
// component of the path: 0 when it is a regular file reached through real folders alone (no
// link, nothing outside `base`), so that its real path is `base`/`rel`; ENOENT when a component
// is missing; -1 when this cannot tell (a link, a folder, another error, or a kernel without
// openat2), and the caller resolves the path in full. `base` is a real path (no link in it) and
// `rel` holds plain names only, so a walk of `base`/`rel` that meets no link stays below `base`:
// one openat2 refusing every link settles it.
int regular_beneath(const std::string& base, const std::string& rel, int* opened) {
  if (opened) *opened = -1;
  if (base.empty() || base.front() != '/' || !plain_relative(rel)) return -1;
  std::string full = base == "/" ? "/" + rel : base + "/" + rel;
  open_how how{};
  how.flags = opened ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = (int)syscall(SYS_openat2, AT_FDCWD, full.c_str(), &how, sizeof how);
  int result = -1;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) result = 0;
    if (result == 0 && opened)
      *opened = fd;
    else
      close(fd);
  } else if (errno == ENOENT) {
    result = ENOENT;
  }
  return result;
}

bool opened_inside(int fd, const std::string& bound) {
  if (bound.empty() || bound == "/") return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char real[PATH_MAX + 1];
  ssize_t n = readlink(link, real, PATH_MAX);
  if (n < 0) return true;  // no /proc: the check before the open stands alone
  return path_inside(std::string(real, (size_t)n), bound);
}

bool is_host_path(const char* name) {
  return std::strncmp(name, kHostPrefix, sizeof kHostPrefix - 1) == 0;
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

namespace {

// ROOT + "/" + the components of `rest` made lexically normal: "." and empty components are
// dropped and ".." takes one back. Empty when ".." would climb above ROOT or nothing is left.
std::string normal_below(const std::string& root, const std::string& rest) {
  std::string full = root;
  const size_t base = full.size();
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    const size_t n = end - at;
    if (n == 2 && rest[at] == '.' && rest[at + 1] == '.') {
      if (full.size() == base) return std::string();
      full.resize(full.rfind('/'));
    } else if (n > 0 && !(n == 1 && rest[at] == '.')) {
      if (full.empty() || full.back() != '/') full += '/';
      full.append(rest, at, n);
    }
    at = end + 1;
  }
  return full.size() == base ? std::string() : full;
}

std::string parent_of(const std::string& full) {
  size_t slash = full.rfind('/');
  return slash == 0 ? "/" : full.substr(0, slash);
}

}  // namespace

// "R51:/a/b" is ROOT/a/b. The name is made lexically normal first (so ".." cannot climb above
// ROOT), then the real file it leads to must lie inside the real root, so that no link leads
// out either.
int docs_resolve_host_path(Docs* docs, const std::string& name, Location* where) {
  if (!docs || docs->root.empty()) return ENOENT;
  std::string full = normal_below(docs->root, name.substr(sizeof kHostPrefix - 1));
  if (full.empty() || !path_inside(full, docs->root)) return ENOENT;
  if (full.size() >= MAX_PATH_CHARS) return ENAMETOOLONG;
  // A file reached through real folders alone is settled in a few calls below the real root
  // that the root's index holds; anything else is resolved in full.
  if (docs->root_tree && docs->root != "/") {
    TreeIndex& tree = *docs->root_tree;
    DrainOnce once;
    tree.sync();
    const std::string& bound = tree.boundary();
    const std::string rel = full.substr(docs->root.size() + 1);
    int fast;
    if (!tree.recall(rel, &fast)) {
      fast = regular_beneath(bound, rel);
      if (fast == 0 || fast == ENOENT) tree.remember(rel, fast);
    }
    if (fast == ENOENT) return ENOENT;
    if (fast == 0) {
      where->full = full;
      where->folder = parent_of(full);
      where->boundary = bound;
      return 0;
    }
  }
  int err = 0;
  std::string root_real = real_path(docs->root, &err);
  if (root_real.empty()) return ENOENT;
  std::string real = real_path(full, &err);
  if (real.empty()) return err;
  if (real == root_real || !path_inside(real, root_real)) return ENOENT;
  where->full = full;
  where->folder = parent_of(full);
  where->boundary = root_real;
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return 0;
}

bool docs_find(Docs* docs, const std::string& name, Location* where) {
  if (!docs) return false;
  if (is_host_path(name.c_str())) return docs_resolve_host_path(docs, name, where) == 0;
  if (!is_plain_name(name)) return false;
  DrainOnce once;
  for (TreeIndex* tree : docs_trees(docs)) {
    std::string folder;
    if (tree->find(name, &folder)) {
      where->folder = folder;
      where->boundary = tree->boundary();
      where->full = path_join(folder, name);
      return true;
    }
  }
  return false;
}

t_pathid docs_folder_id(Docs* docs, const std::string& folder, const std::string& boundary) {
  // No path holds a zero byte, so the pair is told apart whatever the folder names hold.
  std::string key = folder + '\0' + boundary;
  auto it = docs->folder_ids.find(key);
  if (it != docs->folder_ids.end()) return it->second;
  t_pathid id = (t_pathid)docs->folders.size();
  docs->folders.push_back({folder, boundary});
  docs->folder_ids.emplace(key, id);
  return id;
}

const Docs::Folder* docs_folder(Docs* docs, t_pathid id) {
  if (!docs || id <= 0 || (size_t)id >= docs->folders.size()) return nullptr;
  return &docs->folders[(size_t)id];
}

}  // namespace headless

using headless::Docs;

t_err locatefile_extended(char* name, t_pathid* path, t_fourcc* type, const t_fourcc* typelist,
                          short numtypes) {
  if (!name) return ERR_INVALID_PTR;
  long len = headless::fitting_length(name);
  Docs* docs = headless::current_docs();
  if (len < 0 || !docs) return ERR_NOT_FOUND;
  std::string n(name, (size_t)len);
  t_fourcc t = headless::type_of(n);
  if (numtypes > 0) {
    if (!typelist) return ERR_INVALID_PTR;
    bool accepted = false;
    for (short i = 0; i < numtypes; i++) accepted = accepted || typelist[i] == t;
    if (!accepted) return ERR_NOT_FOUND;
  }
  headless::Location where;
  if (!headless::docs_find(docs, n, &where)) return ERR_NOT_FOUND;
  if (path) *path = headless::docs_folder_id(docs, where.folder, where.boundary);
  if (type) *type = t;
  return ERR_NONE;
}

t_err path_topathname(t_pathid path, const char* name, char* out) {
  if (!out) return ERR_INVALID_PTR;
  out[0] = '\0';
  if (!name) return ERR_INVALID_PTR;
  long len = headless::fitting_length(name);
  Docs* docs = headless::current_docs();
  if (len < 0 || !docs) return ERR_NOT_FOUND;
  std::string n(name, (size_t)len);
  std::string full;
  if (headless::is_host_path(name)) {
    headless::Location where;
    if (headless::docs_resolve_host_path(docs, n, &where) != 0) return ERR_NOT_FOUND;
    full = where.full;
  } else {
    const Docs::Folder* folder = headless::docs_folder(docs, path);
    if (!folder || !headless::is_plain_name(n)) return ERR_NOT_FOUND;
    full = headless::path_join(folder->path, n);
  }
  if (full.size() >= MAX_PATH_CHARS) return ERR_GENERIC;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return ERR_NONE;
}

// Opens without blocking (a pipe must not hang the host) and accepts regular files only.
t_err path_opensysfile(const char* name, t_pathid path, t_filehandle* fh, short perm) {
  (void)perm;  // files are only ever opened for reading
  if (!fh) return EINVAL;
  *fh = nullptr;
  if (!name) return EINVAL;
  long len = headless::fitting_length(name);
  if (len < 0) return ENAMETOOLONG;
  Docs* docs = headless::current_docs();
  if (!docs) return ENOENT;
  std::string full, bound;
  int fd = -1;
  int err = headless::file_of(docs, path, std::string(name, (size_t)len), &full, &bound, &fd);
  if (err) return err;
  if (fd >= 0) {  // opened by the check: a regular file
    *fh = new t_filehandle_rec{fd};
    return ERR_NONE;
  }
  fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // The path was checked before it was opened; what was opened must still lie inside.
  if (!headless::opened_inside(fd, bound)) {
    close(fd);
    return ENOENT;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // The descriptor keeps O_NONBLOCK: on a regular file it changes nothing, and clearing it
  // would cost two more system calls per file.
  *fh = new t_filehandle_rec{fd};
  return ERR_NONE;
}

t_err sysfile_read(t_filehandle fh, t_ptr_size* count, void* buf) {
  if (!count) return EINVAL;
  t_ptr_size want = *count;
  *count = 0;
  if (!fh) return EBADF;
  if (want < 0 || (want > 0 && !buf)) return EINVAL;
  char* p = static_cast<char*>(buf);
  while (*count < want) {
    ssize_t n = read(fh->fd, p + *count, (size_t)(want - *count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    *count += n;
  }
  return ERR_NONE;
}

t_err sysfile_close(t_filehandle fh) {
  if (!fh) return EBADF;
  int r = close(fh->fd);
  int err = r == 0 ? 0 : errno;
  delete fh;
  return err == EINTR ? ERR_NONE : err;
}
