// File location and reading (host/files.h): host paths below the resource root, plain names on
// the search path, folder ids, and file handles with the system's error codes.
#include "host/api/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>
#include "class/shared/names.h"

#include "host/headless/file_io.h"
#include "host/headless/overlay.h"
#include "host/headless/search_path.h"

// An open file, or the text that stands for it (headless/overlay.h) and how far it was read.
struct t_filehandle_rec {
  int fd;
  std::shared_ptr<const headless::OverlayText> text;
  size_t at = 0;
};

namespace headless {

namespace {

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
      {names::kHelpExtension, TYPE_HELP},
      {names::kPatcherExtension, TYPE_PATCHER},
      {names::kReferenceExtension, TYPE_REFERENCE},
      {names::kTutorialExtension, TYPE_TUTORIAL},
      {names::kVignetteExtension, TYPE_VIGNETTE},
      {".xml", TYPE_XML},
      {".svg", TYPE_SVG},
      {".json", TYPE_JSON},
  };
  for (const auto& t : kTypes)
    if (name.ends_with(t.end)) return t.type;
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
      int fast = regular_beneath(where.boundary,
                                 std::string_view(where.full).substr(docs->root.size() + 1), fd);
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
    int fast = regular_beneath(bound, std::string_view(joined).substr(bound.size() + 1), fd);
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
namespace headless {
namespace {

// The handle of the regular file open as `fd`: the text that stands for it, when one does.
t_filehandle handle_of(int fd) {
  auto* h = new t_filehandle_rec{fd, nullptr};
  if (!overlay_empty()) h->text = overlay_find(opened_path(fd));
  return h;
}

}  // namespace
}  // namespace headless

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
    *fh = headless::handle_of(fd);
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
  *fh = headless::handle_of(fd);
  return ERR_NONE;
}

t_err sysfile_read(t_filehandle fh, t_ptr_size* count, void* buf) {
  if (!count) return EINVAL;
  t_ptr_size want = *count;
  *count = 0;
  if (!fh) return EBADF;
  if (want < 0 || (want > 0 && !buf)) return EINVAL;
  char* p = static_cast<char*>(buf);
  if (fh->text) {
    const std::string& t = fh->text->text;
    size_t n = std::min((size_t)want, t.size() - std::min(fh->at, t.size()));
    if (n) std::memcpy(p, t.data() + fh->at, n);
    fh->at += n;
    *count = (t_ptr_size)n;
    return ERR_NONE;
  }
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
