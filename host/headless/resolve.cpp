// Names of documents and pictures resolved to files (headless/resolve.h).
#include "host/headless/resolve.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "host/headless/file_io.h"
#include "host/headless/search_path.h"

namespace headless {

namespace {

bool usable_name(Docs* docs, const std::string& name) {
  return docs && !name.empty() && name.size() < MAX_PATH_CHARS &&
         name.find('\0') == std::string::npos;
}

// Whether the real path `real` is a file that the search path may find: anywhere below the
// resource root or a --path folder, or in the patcher's folder itself (not below it).
bool held_by_search_path(Docs* docs, const std::string& real) {
  for (TreeIndex* t : docs_trees(docs)) {
    t->sync();
    const std::string& bound = t->boundary();
    if (bound.empty() || real == bound) continue;
    const bool in_folder = real.rfind('/') == bound.size() && path_inside(real, bound);
    if (t->recursive() ? path_inside(real, bound) : in_folder) return true;
  }
  return false;
}

}  // namespace

std::string docs_resolve(Docs* docs, const std::string& name) {
  if (!usable_name(docs, name)) return std::string();
  Location where;
  if (is_host_path(name.c_str()))
    return docs_resolve_host_path(docs, name, &where) == 0 ? where.full : std::string();
  if (name[0] == '/') {
    std::string real = real_path(name);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    if (!held_by_search_path(docs, real)) return std::string();
    return std::filesystem::path(name).lexically_normal().string();
  }
  return docs_find(docs, name, &where) ? where.full : std::string();
}

bool docs_read(Docs* docs, const std::string& name, size_t limit, std::string* data,
               std::string* full) {
  if (!usable_name(docs, name)) return false;
  Location where;
  if (name[0] == '/') {
    where.full = name;
  } else if (is_host_path(name.c_str()) ? docs_resolve_host_path(docs, name, &where) != 0
                                        : !docs_find(docs, name, &where)) {
    return false;
  }
  // What was opened is checked, not the name: a link repointed after the name was found is
  // not followed out of the tree.
  ReadFailure why;
  Fd fd = open_for_reading(where.full, &why);
  if (!fd) return false;
  std::string real = opened_path(fd.get());
  if (real.empty()) real = real_path(where.full);
  if (real.empty()) return false;
  bool allowed = name[0] == '/' ? held_by_search_path(docs, real)
                                : path_inside(real, where.boundary) && real != where.boundary;
  if (!allowed || !read_regular(fd.get(), limit, data, &why)) return false;
  if (full) *full = where.full;
  return true;
}

}  // namespace headless
