// Tutorial and vignette description files: telling them apart by name and reading their titles.
#include <cstring>
#include <initializer_list>
#include <string>

#include "class/seealso/seealso.h"
#include "class/shared/names.h"
#include "class/shared/text.h"

namespace {

// The part of a description file that is searched for the title: 2048 bytes are asked for and
// at most 2047 of them are kept, so the window always ends in a terminator.
constexpr t_ptr_size kWindowRequest = 2048;
constexpr t_ptr_size kWindowKept = kWindowRequest - 1;

// Joins `parts` into `out` (`size` bytes); false when they do not fit with the terminator. A
// build joins a file name for every key, and the C library's formatting cost more than the
// rest of the test of a key that names no document.
bool join(char* out, size_t size, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* part : parts) {
    const size_t n = std::strlen(part);
    if (n >= size - at) return false;
    std::memcpy(out + at, part, n);
    at += n;
  }
  out[at] = '\0';
  return true;
}

// Title storage handed back by the readers; the caller copies it before the next call.
char s_title[MAX_ENTRY_CHARS];

// A see-also key comes from a documentation file. It may only name a document by its base
// name: a "/", a ".." or the host path prefix would turn the file name built from it into a
// path that leaves the search path or the vignette folder, so such a key names no document.
bool is_document_base(const char* base) {
  return base && !std::strchr(base, '/') && !std::strstr(base, "..") &&
         std::strncmp(base, names::kHostPathPrefix, sizeof names::kHostPathPrefix - 1) != 0;
}

// Reads the title of BASE + extension from the first element `key` of the file found on the
// search path. Failures give null; only a found file that cannot be opened is reported.
const char* read_title(const char* base, const char* extension, const char* key) {
  if (!is_document_base(base)) return nullptr;
  char filename[MAX_PATH_CHARS];
  if (!join(filename, sizeof filename, {base, extension})) return nullptr;

  t_pathid path = 0;
  t_fourcc type = 0;
  if (locatefile_extended(filename, &path, &type, nullptr, 0)) return nullptr;
  char fullpath[MAX_PATH_CHARS];
  if (path_topathname(path, filename, fullpath)) return nullptr;

  t_filehandle fh = nullptr;
  t_err err = path_opensysfile(filename, path, &fh, PERM_READ);
  if (err || !fh) {
    error("%s: error %d opening file", fullpath, (int)err);
    return nullptr;
  }
  char window[kWindowRequest];
  t_ptr_size count = kWindowRequest;
  sysfile_read(fh, &count, window);
  if (count < 0) count = 0;
  if (count > kWindowKept) count = kWindowKept;
  window[count] = '\0';

  long found = getxmlkeystr(window, key, s_title, sizeof s_title);
  sysfile_close(fh);
  return found == 0 ? s_title : nullptr;
}

}  // namespace

// A plain text search, not an XML parse: the key may as well stand in a comment or inside
// another attribute, and "name" may end a longer attribute name.
long getxmlkeystr(const char* text, const char* key, char* out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = '\0';
  if (!text || !key) return -1;
  const char* at = std::strstr(text, key);
  if (!at) return -1;
  at = std::strstr(at, "name");
  if (!at) return -1;
  at = std::strchr(at, '"');
  if (!at) return -1;
  const char* run = at + 1;
  size_t len = std::strcspn(run, "\"");
  if (len == 0) return -1;
  if (len > size - 1) {
    len = size - 1;
    // Step back over at most three continuation bytes so that no character is split.
    for (int i = 0; i < 3 && len > 0 && ((unsigned char)run[len] & 0xC0) == 0x80; i++) len--;
  }
  std::memcpy(out, run, len);
  out[len] = '\0';
  return 0;
}

const char* get_tutorial_name_from_xml(const char* base) {
  return read_title(base, names::kTutorialExtension, "chapter");
}

const char* get_vignette_name_from_xml(const char* base) {
  return read_title(base, names::kVignetteExtension, "vignette");
}

long quorvane_is_tutorial(const char* name) {
  return name && names::has_tutorial_marker(name) ? 1 : 0;
}

// Vignettes are recognised by their place in the resource root alone, not by the search path.
long quorvane_is_vignette(const char* name) {
  if (!is_document_base(name)) return 0;
  char probe[MAX_PATH_CHARS];
  if (!join(probe, sizeof probe, {names::kVignetteFolder, name, names::kVignetteExtension}))
    return 0;
  t_pathid path = 0;
  t_fourcc type = 0;
  if (locatefile_extended(probe, &path, &type, nullptr, 0)) return 0;
  char fullpath[MAX_PATH_CHARS];
  return path_topathname(path, probe, fullpath) == 0 ? 1 : 0;
}
