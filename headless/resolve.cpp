// Names of documents and pictures resolved to files (headless/resolve.h).
#include "headless/resolve.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "headless/file_io.h"
#include "headless/search_path.h"

namespace headless {

// Chooses one of three lookups by the form of the name: host path, absolute path, or plain name on
// the search path. The result is empty when the lookup fails, when docs is null, or when the name
// is empty, holds a zero byte or has 2048 or more characters.
std::string docs_resolve(Docs* docs, const std::string& name) {
  if (!docs || name.empty() || name.size() >= MAX_PATH_CHARS ||
      name.find('\0') != std::string::npos)
    return std::string();
  Location where;
  if (is_host_path(name.c_str()))
    return docs_resolve_host_path(docs, name, &where) == 0 ? where.full : std::string();
  if (name[0] == '/') {
    std::string real = real_path(name);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    std::vector<std::string> bounds;
    for (TreeIndex* t : docs_trees(docs)) {
      t->sync();
      bounds.push_back(t->boundary());
    }
    // Containment is tested on the real_path result, while the caller gets back its own spelling,
    // normalised only lexically.
    for (const std::string& b : bounds)
      if (path_inside(real, b)) return std::filesystem::path(name).lexically_normal().string();
    return std::string();
  }
  return docs_find(docs, name, &where) ? where.full : std::string();
}

}  // namespace headless
