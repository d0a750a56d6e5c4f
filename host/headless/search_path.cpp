// The session's search path (headless/search_path.h): its folders and trees, host paths below
// the resource root, plain names found on the trees, and folder ids.
#include "host/headless/search_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/api/containers.h"
#include "host/headless/file_io.h"
#include "host/headless/ref_files.h"

namespace headless {

namespace {

constexpr char kHostPrefix[] = "R51:";

std::string absolute_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) p = folder;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Docs* current_docs() {
  Host* host = Host::current();
  return host ? host->docs() : nullptr;
}

const std::vector<TreeIndex*>& docs_trees(Docs* docs) { return docs->trees; }

namespace {

// Called whenever a tree of the search path is set.
void order_trees(Docs* docs) {
  docs->trees.clear();
  if (docs->patcher_tree) docs->trees.push_back(docs->patcher_tree.get());
  for (const auto& t : docs->path_trees) docs->trees.push_back(t.get());
  if (docs->root_tree) docs->trees.push_back(docs->root_tree.get());
}

}  // namespace

Docs* docs_new(const HostOptions& options) {
  Docs* docs = new Docs;
  docs->follow = options.follow_changes ? Follow::notify : Follow::none;
  std::string root = options.root;
  if (root.empty())
    if (const char* env = std::getenv("QUORVANE_ROOT")) root = env;
  if (!root.empty()) {
    docs->root = absolute_folder(root);
    docs->root_tree = tree_index_get(docs->root, true, docs->follow);
  }
  for (const std::string& p : options.paths)
    if (!p.empty())
      docs->path_trees.push_back(tree_index_get(absolute_folder(p), true, docs->follow));
  order_trees(docs);
  return docs;
}

void docs_free(Docs* docs) {
  if (!docs) return;
  for (auto& [cls, d] : docs->refs) dictionary_free(d);
  for (t_dictionary* d : docs->retired) dictionary_free(d);
  delete docs;
}

void docs_set_patcher_folder(Docs* docs, const std::string& folder) {
  if (!docs) return;
  docs->patcher_tree = tree_index_get(absolute_folder(folder), false, docs->follow);
  order_trees(docs);
  docs->refs_generations.clear();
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
std::string normal_below(const std::string& root, std::string_view rest) {
  std::string full;
  full.reserve(root.size() + 1 + rest.size());
  full = root;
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
  std::string full =
      normal_below(docs->root, std::string_view(name).substr(sizeof kHostPrefix - 1));
  if (full.empty() || !path_inside(full, docs->root)) return ENOENT;
  if (full.size() >= MAX_PATH_CHARS) return ENAMETOOLONG;
  // A file reached through real folders alone is settled in a few calls below the real root
  // that the root's index holds; anything else is resolved in full.
  if (docs->root_tree && docs->root != "/") {
    TreeIndex& tree = *docs->root_tree;
    DrainOnce once;
    tree.sync();
    const std::string& bound = tree.boundary();
    const std::string_view rel = std::string_view(full).substr(docs->root.size() + 1);
    // The index answers for what it holds; the file system is asked only where it cannot.
    int fast = tree.lookup(rel);
    if (fast == -1) {
      const std::string asked(rel);
      if (!tree.recall(asked, &fast)) {
        fast = regular_beneath(bound, asked);
        if (fast == 0 || fast == ENOENT) tree.remember(asked, fast);
      }
    }
    if (fast == ENOENT) return ENOENT;
    if (fast == 0) {
      where->folder = parent_of(full);
      where->full = std::move(full);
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
  // No path holds a zero byte, so the pair is told apart whatever the folder names hold. The
  // key is made in a buffer kept between calls, as most calls find a folder given before.
  static thread_local std::string key;
  key.assign(folder).append(1, '\0').append(boundary);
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
