// The session's documentation (headless/docs.h, host/docs.h): the folders of the search path,
// the reference information read from ".tevref.xml" files, and the documentation openers.
#include "headless/docs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <unordered_set>

#include "headless/docs_internal.h"
#include "headless/file_io.h"
#include "host/console.h"
#include "host/containers.h"
#include "host/docs.h"
#include "host/symbols.h"

namespace headless {

namespace {

constexpr char kRefEnding[] = ".tevref.xml";
// A reference file larger than this is refused rather than read into memory.
constexpr off_t kMaxRefBytes = 64 * 1024 * 1024;

std::string absolute_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) p = folder;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

FileKey key_of(const struct stat& st) {
  FileKey k;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.size = st.st_size;
  k.mtime = st.st_mtim;
  k.ctime = st.st_ctim;
  return k;
}

FileKey file_key(const std::string& path) {
  FileKey k;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    k.err = errno;
    return k;
  }
  return key_of(st);
}

// All character data below `node`, in document order, without recursion (a deeply nested
// file cannot exhaust the stack).
std::string text_of(pugi::xml_node node) {
  std::string out;
  pugi::xml_node cur = node.first_child();
  while (cur && cur != node) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != node && !cur.next_sibling()) cur = cur.parent();
    if (cur && cur != node) cur = cur.next_sibling();
  }
  return out;
}

// Every "seealso" element below `root`, in document order.
std::vector<std::string> seealso_names(pugi::xml_node root) {
  std::vector<std::string> out;
  pugi::xml_node cur = root.first_child();
  while (cur && cur != root) {
    if (cur.type() == pugi::node_element && !std::strcmp(cur.name(), "seealso"))
      if (pugi::xml_attribute a = cur.attribute("name")) out.push_back(a.value());
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != root && !cur.next_sibling()) cur = cur.parent();
    if (cur && cur != root) cur = cur.next_sibling();
  }
  return out;
}

std::string read_problem(int err) { return std::string("cannot read the file: ") + strerror(err); }

// Reads the whole file from `fd`, or from `path` when fd is -1, and closes it; false and *problem
// on failure. Opens without blocking, so that a pipe with a reference file's name cannot hang
// the host.
bool read_file(const std::string& path, int fd, std::string* data, std::string* problem) {
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *problem = read_problem(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    *problem = read_problem(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *problem = "not a regular file";
  } else if (st.st_size > kMaxRefBytes) {
    *problem = "the file is too large to read (more than 64 MiB)";
  } else {
    ok = true;
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *problem = read_problem(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      data->append(buf, (size_t)n);
      if ((off_t)data->size() > kMaxRefBytes) {
        *problem = "the file is too large to read (more than 64 MiB)";
        ok = false;
        break;
      }
    }
  }
  close(fd);
  return ok;
}

RefFile parse_ref(const std::string& path, const FileKey& key, int fd) {
  RefFile ref;
  ref.key = key;
  if (key.err) {
    if (fd >= 0) close(fd);
    ref.problem = read_problem(key.err);
    return ref;
  }
  std::string data;
  if (!read_file(path, fd, &data, &ref.problem)) return ref;
  pugi::xml_document doc;
  pugi::xml_parse_result r =
      doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) {
    size_t at = std::min((size_t)std::max<ptrdiff_t>(r.offset, 0), data.size());
    size_t line = 1 + (size_t)std::count(data.begin(), data.begin() + (ptrdiff_t)at, '\n');
    size_t nl = data.rfind('\n', at ? at - 1 : 0);
    size_t col = (nl == std::string::npos || nl >= at) ? at + 1 : at - nl;
    ref.problem = std::to_string(line) + ":" + std::to_string(col) +
                  ": not well-formed XML: " + r.description();
    return ref;
  }
  pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "tevref") != 0) {
    ref.problem = std::string("the root element is <") + root.name() + ">, not <tevref>";
    return ref;
  }
  if (pugi::xml_attribute a = root.attribute("class")) {
    if (!*a.value()) {
      ref.problem = "the \"class\" attribute is empty";
      return ref;
    }
    ref.cls = a.value();
    ref.has_class_attr = true;
  } else {
    std::string file = std::filesystem::path(path).filename().string();
    ref.cls = file.substr(0, file.size() - (sizeof kRefEnding - 1));
    if (ref.cls.empty()) {
      ref.problem = "no \"class\" attribute, and the file name names no class";
      return ref;
    }
  }
  // The digest and the description of the class itself are children of the root; deeper
  // elements of those names describe parts of the class.
  if (pugi::xml_node n = root.child("digest")) {
    ref.has_digest = true;
    ref.digest = text_of(n);
  }
  if (pugi::xml_node n = root.child("description")) {
    ref.has_description = true;
    ref.description = text_of(n);
  }
  ref.seealsos = seealso_names(root);
  return ref;
}

// Reference files as read, by real path, shared by the sessions of the process: a file is read
// again only when its state `key` changes. `fd` is the file opened for reading, or -1; it is
// closed here.
std::shared_ptr<const RefFile> ref_file(const std::string& real, const FileKey& key, int fd) {
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const RefFile>>;
  auto it = cache->find(real);
  if (it != cache->end() && it->second->key == key) {
    if (fd >= 0) close(fd);
    return it->second;
  }
  if (cache->size() > 100000) cache->clear();
  return (*cache)[real] = std::make_shared<const RefFile>(parse_ref(real, key, fd));
}

t_dictionary* ref_dictionary(const RefFile& ref) {
  t_dictionary* d = dictionary_new();
  if (ref.has_class_attr) dictionary_appendsym(d, gensym("r51object"), gensym(ref.cls.c_str()));
  if (ref.has_digest) dictionary_appendsym(d, gensym("digest"), gensym(ref.digest.c_str()));
  if (ref.has_description)
    dictionary_appendsym(d, gensym("description"), gensym(ref.description.c_str()));
  if (!ref.seealsos.empty()) {
    t_dictionary* s = dictionary_new();
    for (const std::string& k : ref.seealsos) {
      t_symbol* key = gensym(k.c_str());
      dictionary_appendsym(s, key, key);
    }
    dictionary_appenddictionary(d, gensym("seealsos"), s);
  }
  return d;
}

// The real path of a file of `tree`: below the tree's real top in one check when no link is on
// the way, which opens it for reading too (*fd), else resolved in full (*fd is -1).
std::string ref_real_path(const TreeIndex& tree, const std::string& path, int* fd) {
  *fd = -1;
  const std::string& top = tree.top();
  const std::string& bound = tree.boundary();
  if (!bound.empty() && bound != "/" && top.size() > 1 && path.size() > top.size() + 1 &&
      path.compare(0, top.size(), top) == 0 && path[top.size()] == '/') {
    std::string rel = path.substr(top.size() + 1);
    if (regular_beneath(bound, rel, fd) == 0) return bound + "/" + rel;
  }
  return real_path(path);
}

// The reference set of the last trees read, shared by the sessions of the process. It is only
// used again for the same trees at the same generations, and only when every folder of them is
// watched, so that no change of a file can have passed unseen (a write moves the generation).
// Holding the trees keeps them alive, so a tree at the same address is the same tree.
struct RefMemo {
  std::vector<std::shared_ptr<TreeIndex>> trees;
  std::vector<std::uint64_t> generations;
  std::shared_ptr<const RefSet> set = std::make_shared<RefSet>();
};

RefSet read_ref_set(const std::vector<TreeIndex*>& trees) {
  RefSet set;
  struct Found {
    std::string path;
    std::shared_ptr<const RefFile> ref;
  };
  std::vector<Found> found;
  std::unordered_set<std::string> seen;
  for (TreeIndex* t : trees) {
    for (std::string& path : t->files_ending(kRefEnding)) {
      // Each file is opened once: its state comes from the open descriptor, which is read from
      // when the file is new or changed.
      int fd = -1;
      std::string real = ref_real_path(*t, path, &fd);
      if (real.empty()) real = path;
      if (!seen.insert(real).second) {
        if (fd >= 0) close(fd);
        continue;
      }
      struct stat st;
      FileKey key = fd >= 0 && fstat(fd, &st) == 0 ? key_of(st) : file_key(real);
      set.state.push_back({path, key});
      found.push_back({std::move(path), ref_file(real, key, fd)});
    }
  }
  std::unordered_map<std::string, std::string> first;  // class -> the file that documents it
  for (const Found& f : found) {
    const RefFile& ref = *f.ref;
    if (!ref.problem.empty()) {
      set.problems.push_back({f.path, ref.problem});
      continue;
    }
    auto [it, fresh] = first.emplace(ref.cls, f.path);
    if (!fresh) {
      set.problems.push_back({f.path, "documents the class \"" + ref.cls + "\", which " +
                                          it->second + " documents already; not used"});
      continue;
    }
    set.files[ref.cls] = f.ref;
    set.paths[ref.cls] = f.path;
  }
  std::stable_sort(set.problems.begin(), set.problems.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return set;
}

// Brings the reference information up to date: read on first use, and again when a tree of
// the search path changed in a way that touches a reference file. A session on the same
// unchanged trees as the one before takes over what that one read, so that a run of many
// sessions (`quorvane check`) does not read every reference file once per session.
// Dictionaries are made when a class is asked for; those handed out earlier stay valid until
// the session ends. True when the session's reference information was (re)loaded.
bool refs_update(Docs* docs) {
  std::vector<TreeIndex*> trees = docs_trees(docs);
  DrainOnce once;
  std::vector<std::uint64_t> gens;
  bool watched = true;
  for (TreeIndex* t : trees) {
    t->sync();
    t->poll();
    gens.push_back(t->generation());
    watched = watched && t->polled_count() == 0;
  }
  if (docs->refs_set && gens == docs->refs_generations) return false;

  std::vector<std::shared_ptr<TreeIndex>> held;
  if (docs->patcher_tree) held.push_back(docs->patcher_tree);
  for (const auto& t : docs->path_trees) held.push_back(t);
  if (docs->root_tree) held.push_back(docs->root_tree);
  static auto* memo = new RefMemo;
  if (!watched || memo->trees != held || memo->generations != gens) {
    memo->trees.clear();
    memo->set = std::make_shared<const RefSet>(read_ref_set(trees));
    if (watched) {
      memo->trees = std::move(held);
      memo->generations = gens;
    }
  }
  // Sessions share the set instead of copying it: a run of many sessions would otherwise copy
  // every reference file's entry once per session.
  std::shared_ptr<const RefSet> set = memo->set;
  docs->refs_generations = gens;
  if (docs->refs_set && (set == docs->refs_set || set->state == docs->refs_set->state)) {
    docs->refs_set = std::move(set);
    return false;
  }
  docs->refs_set = std::move(set);
  for (auto& [cls, d] : docs->refs) docs->retired.push_back(d);
  docs->refs.clear();
  return true;
}

// One console line per reference file that was not used: "FILE:LINE:COL: ..." for a file that
// is not well-formed XML, "FILE: ..." otherwise. A file that documents a class already
// documented loses nothing and is posted; the others lose their class and are errors.
void refs_post_problems(const Docs* docs) {
  if (!docs->refs_set) return;
  for (const auto& [path, what] : docs->refs_set->problems) {
    const bool located = !what.empty() && what[0] >= '0' && what[0] <= '9';
    const std::string line = path + (located ? ":" : ": ") + what;
    if (what.rfind("documents the class ", 0) == 0)
      post("%s", line.c_str());
    else
      error("%s", line.c_str());
  }
}

void emit_open(const char* what, const char* name) {
  Host* host = Host::current();
  if (!host || !name) return;
  host->emit(Json{{"event", "open"}, {"what", what}, {"name", name}});
}

}  // namespace

Docs* current_docs() {
  Host* host = Host::current();
  return host ? host->docs() : nullptr;
}

std::vector<TreeIndex*> docs_trees(Docs* docs) {
  std::vector<TreeIndex*> trees;
  if (docs->patcher_tree) trees.push_back(docs->patcher_tree.get());
  for (const auto& t : docs->path_trees) trees.push_back(t.get());
  if (docs->root_tree) trees.push_back(docs->root_tree.get());
  return trees;
}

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
  docs->refs_generations.clear();
}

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
    for (const std::string& b : bounds)
      if (path_inside(real, b)) return std::filesystem::path(name).lexically_normal().string();
    return std::string();
  }
  return docs_find(docs, name, &where) ? where.full : std::string();
}

std::vector<std::pair<std::string, std::string>> docs_problems(Docs* docs) {
  if (!docs) return {};
  refs_update(docs);
  return docs->refs_set ? docs->refs_set->problems
                        : std::vector<std::pair<std::string, std::string>>();
}

std::vector<DocsClass> docs_classes(Docs* docs) {
  std::vector<DocsClass> out;
  if (!docs) return out;
  refs_update(docs);
  if (!docs->refs_set) return out;
  for (const auto& [cls, ref] : docs->refs_set->files) {
    auto path = docs->refs_set->paths.find(cls);
    out.push_back({cls, path == docs->refs_set->paths.end() ? std::string() : path->second,
                   ref->digest, ref->description, ref->seealsos});
  }
  std::sort(out.begin(), out.end(),
            [](const DocsClass& a, const DocsClass& b) { return a.cls < b.cls; });
  return out;
}

}  // namespace headless

t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol* name) {
  headless::Docs* docs = headless::current_docs();
  if (!docs || !name || !name->s_name) return nullptr;
  // The class asks while it builds; what a re-read found unusable reaches the console then.
  // docs_problems hands the same list to a caller that reports it itself, so no line is posted
  // for a reading it made.
  if (headless::refs_update(docs)) headless::refs_post_problems(docs);
  auto it = docs->refs.find(name->s_name);
  if (it != docs->refs.end()) return it->second;
  if (!docs->refs_set) return nullptr;
  auto file = docs->refs_set->files.find(name->s_name);
  if (file == docs->refs_set->files.end()) return nullptr;
  const headless::RefFile& ref = *file->second;
  if (!ref.problem.empty() || ref.cls != name->s_name) return nullptr;
  return docs->refs[name->s_name] = headless::ref_dictionary(ref);
}

void classname_openrefpage(const char* name) { headless::emit_open("refpage", name); }

void classname_openhelp(const char* name) { headless::emit_open("help", name); }
