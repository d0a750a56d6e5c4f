// Reference files: reading, parsing and the caches of headless/ref_files.h.
#include "host/headless/ref_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <thread>
#include <unordered_set>

#include "class/shared/names.h"
#include "host/headless/file_io.h"
#include "host/headless/limits.h"
#include "host/headless/overlay.h"

namespace headless {

namespace {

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

std::string too_large_problem() {
  return "the file is too large to read (more than " + mib_text(kMaxReferenceBytes) + ")";
}

RefFile parse_ref_text(const std::string& path, const FileKey& key, const std::string& data);

// Parses the file open as `fd`, whose state is `st` when that was taken; when `fd` is empty,
// `open_err` says why it could not be opened.
RefFile parse_ref(const std::string& path, const FileKey& key, Fd fd, const struct stat* st,
                  int open_err) {
  RefFile ref;
  ref.key = key;
  ref.real = path;
  if (!fd) {
    ref.problem = read_problem(key.err ? key.err : open_err ? open_err : EBADF);
    return ref;
  }
  std::string data;
  ReadFailure why;
  if (!(st ? read_regular_as(fd.get(), *st, kMaxReferenceBytes, &data, &why)
           : read_regular(fd.get(), kMaxReferenceBytes, &data, &why))) {
    if (why.what == ReadFailure::too_large)
      ref.problem = too_large_problem();
    else if (why.what == ReadFailure::folder || why.what == ReadFailure::not_regular)
      ref.problem = "not a regular file";
    else
      ref.problem = read_problem(why.err);
    return ref;
  }
  return parse_ref_text(path, key, data);
}

// Parses the text of a reference file, read from `path` or standing for it.
RefFile parse_ref_text(const std::string& path, const FileKey& key, const std::string& data) {
  RefFile ref;
  ref.key = key;
  ref.real = path;
  if (data.size() > kMaxReferenceBytes) {
    ref.problem = too_large_problem();
    return ref;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result r =
      doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) {
    ref.problem_at = place_in(data, (size_t)std::max<ptrdiff_t>(r.offset, 0));
    ref.problem = std::string("not well-formed XML: ") + r.description();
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
    ref.cls = file.substr(0, file.size() - (sizeof names::kReferenceExtension - 1));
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
// again only when its state changes.
std::unordered_map<std::string, std::shared_ptr<const RefFile>>& ref_cache() {
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const RefFile>>;
  return *cache;
}

// The file at `real` as read before in the state `key`, or null.
std::shared_ptr<const RefFile> cached_ref(const std::string& real, const FileKey& key) {
  auto& cache = ref_cache();
  auto it = cache.find(real);
  return it != cache.end() && it->second->key == key ? it->second : nullptr;
}

void cache_ref(const std::string& real, std::shared_ptr<const RefFile> ref) {
  auto& cache = ref_cache();
  if (cache.size() > 100000) cache.clear();
  cache[real] = std::move(ref);
}

// What the file at `real` says: the text that stands for it when there is one (an editor's
// unsaved text), else the file opened as `fd` in the state `key`, taken from the cache when it
// was read in that state before. *parsed: whether it was read now (and may be cached).
std::shared_ptr<const RefFile> ref_of(const std::string& real, FileKey key, Fd fd,
                                      const struct stat* st, int err, bool* parsed) {
  std::shared_ptr<const OverlayText> text = overlay_find(real);
  if (text) key.overlay = text->version;
  std::shared_ptr<const RefFile> ref = cached_ref(real, key);
  *parsed = !ref;
  if (ref) return ref;
  if (text) return std::make_shared<const RefFile>(parse_ref_text(real, key, text->text));
  return std::make_shared<const RefFile>(parse_ref(real, key, std::move(fd), st, err));
}

// Whether what was read of `real` is not what now stands for it: an overlay set, changed or
// removed since.
bool overlay_moved(const std::string& real, const RefFile& ref) {
  if (overlay_empty()) return ref.key.overlay != 0;
  std::shared_ptr<const OverlayText> text = overlay_find(real);
  return text ? text->version != ref.key.overlay : ref.key.overlay != 0;
}

// Opens a reference file of `tree` once, and gives its real path: below the tree's real top in
// one check when no link is on the way; else by its name, after which what was opened must lie
// inside the tree (a link repointed since the tree was read is not followed out of it). "" when
// the file now leads out of the tree. When it cannot be opened, *fd stays empty and *err says
// why. *stated: whether *st holds the state of the opened file.
std::string ref_open(const TreeIndex& tree, const std::string& path, Fd* fd, int* err,
                     struct stat* st, bool* stated) {
  *stated = false;
  const std::string& top = tree.top();
  const std::string& bound = tree.boundary();
  if (!bound.empty() && bound != "/" && top.size() > 1 && path.size() > top.size() + 1 &&
      path.compare(0, top.size(), top) == 0 && path[top.size()] == '/') {
    std::string rel = path.substr(top.size() + 1);
    int raw = -1;
    if (regular_beneath(bound, rel, &raw, st) == 0) {
      fd->reset(raw);
      *stated = true;
      return bound + "/" + rel;
    }
  }
  ReadFailure why;
  Fd opened = open_for_reading(path, &why);
  if (!opened) {
    *err = why.err;
    std::string real = real_path(path);
    return real.empty() ? path : real;
  }
  std::string real = opened_path(opened.get());
  if (real.empty()) real = real_path(path);  // the system cannot tell: resolved by name
  if (real.empty() || (!bound.empty() && !path_inside(real, bound))) return std::string();
  *fd = std::move(opened);
  *stated = fstat(fd->get(), st) == 0;
  return real;
}

// One tree's reference files as opened: the path, the real path ("" when it leads out of the
// tree), the state and what the file says.
struct TreeRef {
  std::string path, real;
  FileKey key;
  std::shared_ptr<const RefFile> ref;
};

// Opens and reads the reference files of `tree`. Most of the cost of a large tree is the
// system's (an open, a status and a read per file), so a few threads share the files; the
// cache is only read while they run, and takes the files they parsed after.
std::vector<TreeRef> read_tree_refs(TreeIndex& tree) {
  std::vector<std::string> paths = tree.files_ending(names::kReferenceExtension);
  std::vector<TreeRef> out(paths.size());
  std::vector<char> parsed(paths.size(), 0);
  std::atomic<size_t> next{0};
  auto read_some = [&] {
    for (size_t i; (i = next++) < out.size();) {
      // Each file is opened once: its state comes from the open descriptor, which is read from
      // when the file is new or changed.
      TreeRef& r = out[i];
      r.path = std::move(paths[i]);
      Fd fd;
      int err = 0;
      struct stat st;
      bool stated = false;
      r.real = ref_open(tree, r.path, &fd, &err, &st, &stated);
      if (r.real.empty()) continue;
      r.key = stated ? key_of(st) : file_key(r.real);
      bool fresh = false;
      r.ref = ref_of(r.real, r.key, std::move(fd), stated ? &st : nullptr, err, &fresh);
      parsed[i] = fresh;
    }
  };
  constexpr size_t kFilesPerThread = 128, kMaxThreads = 8;
  size_t threads = std::min<size_t>({kMaxThreads, out.size() / kFilesPerThread,
                                     std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; t++) helpers.emplace_back(read_some);
  read_some();
  for (auto& t : helpers) t.join();
  for (size_t i = 0; i < out.size(); i++)
    if (parsed[i]) cache_ref(out[i].real, out[i].ref);
  return out;
}

// The reference files of each tree, kept per tree while it is unchanged and every folder of it
// is watched, so that sessions whose search paths share a tree (pages of different folders
// beside one resource root) open its files once. Holding the tree keeps it alive, so a tree
// at the same address is the same tree.
struct TreeRefsMemo {
  std::shared_ptr<TreeIndex> tree;
  std::uint64_t generation = 0;
  std::shared_ptr<const std::vector<TreeRef>> refs;
};

std::shared_ptr<const std::vector<TreeRef>> tree_refs(TreeIndex* tree,
                                                      const std::shared_ptr<TreeIndex>& held) {
  static auto* memo = new std::vector<TreeRefsMemo>;
  const bool watched = held && held.get() == tree && tree->polled_count() == 0;
  if (watched)
    for (const TreeRefsMemo& m : *memo)
      if (m.tree == held && m.generation == tree->generation()) return m.refs;
  auto refs = std::make_shared<const std::vector<TreeRef>>(read_tree_refs(*tree));
  if (watched) {
    // The most recent trees are kept: a run goes through the folders of its pages one by one.
    constexpr size_t kKept = 16;
    std::erase_if(*memo, [&](const TreeRefsMemo& m) { return m.tree == held; });
    if (memo->size() >= kKept) memo->erase(memo->begin());
    memo->push_back({held, tree->generation(), refs});
  }
  return refs;
}

// One reference file of a set, in search order.
struct Found {
  std::string path;  // as the tree names it
  std::string real;
  size_t tree = 0;  // which of the trees holds it
  std::shared_ptr<const RefFile> ref;
};

// Opens and reads (or takes from the cache) the reference file `f.path` of `tree` again; false
// when it now leads out of the tree.
bool reread(TreeIndex& tree, Found* f) {
  Fd fd;
  int err = 0;
  struct stat st;
  bool stated = false;
  std::string real = ref_open(tree, f->path, &fd, &err, &st, &stated);
  if (real.empty()) return false;
  FileKey key = stated ? key_of(st) : file_key(real);
  f->real = real;
  bool fresh = false;
  f->ref = ref_of(real, key, std::move(fd), stated ? &st : nullptr, err, &fresh);
  if (fresh) cache_ref(real, f->ref);
  return true;
}

// The files of `trees` in search order, each real file once. `held` is either empty or holds
// `trees` in the same order.
std::vector<Found> find_refs(const std::vector<TreeIndex*>& trees,
                             const std::vector<std::shared_ptr<TreeIndex>>& held) {
  std::vector<Found> found;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < trees.size(); i++) {
    auto kept = tree_refs(trees[i], i < held.size() ? held[i] : nullptr);
    for (const TreeRef& r : *kept) {
      if (r.real.empty() || !seen.insert(r.real).second) continue;
      Found f{r.path, r.real, i, r.ref};
      // The tree's files as kept may predate a text set for one of them, or removed.
      if (overlay_moved(f.real, *f.ref) && !reread(*trees[i], &f)) continue;
      found.push_back(std::move(f));
    }
  }
  return found;
}

// The set that the files `found` make: the first file of each class documents it.
RefSet ref_set(const std::vector<Found>& found) {
  RefSet set;
  std::unordered_map<std::string, std::string> first;  // class -> the file that documents it
  for (const Found& f : found) {
    set.state.push_back({f.path, f.ref->key});
    const RefFile& ref = *f.ref;
    if (!ref.problem.empty()) {
      set.problems.push_back({f.path, RefProblem::Kind::unusable, ref.problem, ref.problem_at});
      continue;
    }
    auto [it, fresh] = first.emplace(ref.cls, f.path);
    if (!fresh) {
      set.problems.push_back(
          {f.path, RefProblem::Kind::duplicate,
           "documents the class \"" + ref.cls + "\", which " + it->second + " documents already",
           std::nullopt});
      continue;
    }
    set.files[ref.cls] = f.ref;
    set.paths[ref.cls] = f.path;
  }
  std::stable_sort(set.problems.begin(), set.problems.end(),
                   [](const RefProblem& a, const RefProblem& b) { return a.file < b.file; });
  static std::uint64_t layouts = 0;
  set.layout = ++layouts;
  return set;
}

// The reference set of some trees, shared by the sessions of the process. It is only used
// again for the same trees, and only when every folder of them is watched, so that no change of
// a file can have passed unseen (a write moves the generation). When writes of files are all
// that moved the trees since, only the files written are read again. Holding the trees keeps
// them alive, so a tree at the same address is the same tree.
struct RefMemo {
  std::vector<std::shared_ptr<TreeIndex>> trees;
  std::vector<std::uint64_t> generations;
  std::vector<Found> found;
  std::unordered_map<std::string, size_t> at;  // path and real path -> its place in found
  std::shared_ptr<RefSet> set;
  std::uint64_t overlay = 0;  // the overlay's generation when the set was last brought up to date

  void take(std::vector<Found> files) {
    found = std::move(files);
    at.clear();
    for (size_t k = 0; k < found.size(); k++) {
      at.emplace(found[k].path, k);
      at.emplace(found[k].real, k);
    }
  }
};

// The memo's files again, with those written since its generations read anew; false when
// something else moved the trees, or a written file now leads out of its tree. A file that
// still documents the same class, usable before and after, is put in place in a set that no
// session holds; otherwise the set is made anew.
bool reread_written(const std::vector<TreeIndex*>& trees, RefMemo* memo) {
  if (memo->generations.size() != trees.size()) return false;
  std::vector<std::string> written;
  for (size_t i = 0; i < trees.size(); i++)
    if (!trees[i]->written_since(memo->generations[i], &written)) return false;
  // A text set for a file, or removed, is as good as a write of the file.
  for (auto& real : overlay_changed_since(memo->overlay)) written.push_back(std::move(real));
  std::set<size_t> places;  // the files written, by name or by their real path
  for (const auto& w : written) {
    auto k = memo->at.find(w);
    if (k != memo->at.end()) places.insert(k->second);
    std::string r = real_path(w);
    if (r.empty()) continue;
    k = memo->at.find(r);
    if (k != memo->at.end()) places.insert(k->second);
  }
  bool in_place = memo->set.use_count() == 1;
  std::vector<size_t> changed;
  for (size_t k : places) {
    Found& f = memo->found[k];
    std::string real_before = f.real;
    std::shared_ptr<const RefFile> before = f.ref;
    if (!reread(*trees[f.tree], &f) || f.real != real_before) return false;
    if (f.ref == before) continue;
    changed.push_back(k);
    if (!before->problem.empty() || !f.ref->problem.empty() || before->cls != f.ref->cls)
      in_place = false;
  }
  if (!in_place) {
    memo->set = std::make_shared<RefSet>(ref_set(memo->found));
    return true;
  }
  for (size_t k : changed) {
    const Found& f = memo->found[k];
    memo->set->state[k].second = f.ref->key;
    auto used = memo->set->paths.find(f.ref->cls);
    if (used != memo->set->paths.end() && used->second == f.path)
      memo->set->files[f.ref->cls] = f.ref;
  }
  return true;
}

}  // namespace

std::shared_ptr<const RefSet> ref_set_of(const std::vector<TreeIndex*>& trees,
                                         std::vector<std::shared_ptr<TreeIndex>> held,
                                         const std::vector<std::uint64_t>& generations,
                                         bool watched) {
  if (!watched) return std::make_shared<const RefSet>(ref_set(find_refs(trees, held)));
  // A tree without reference files adds nothing to the set: left out, it lets the sessions of
  // pages in different folders beside one resource root share one set instead of each making
  // its own. A tree that gains a reference file is in again, and the set is another.
  if (held.size() == trees.size() && generations.size() == trees.size()) {
    std::vector<TreeIndex*> some;
    std::vector<std::shared_ptr<TreeIndex>> some_held;
    std::vector<std::uint64_t> some_generations;
    for (size_t i = 0; i < trees.size(); i++)
      if (trees[i]->has_files_ending(names::kReferenceExtension)) {
        some.push_back(trees[i]);
        some_held.push_back(held[i]);
        some_generations.push_back(generations[i]);
      }
    if (some.size() < trees.size()) return ref_set_of(some, some_held, some_generations, true);
  }
  // A few sets are kept, the last used first: the sessions of a run search other trees in turn
  // (pages of other folders, a session on the whole documentation).
  constexpr size_t kKept = 16;
  static auto* memos = new std::vector<RefMemo>;
  auto it =
      std::find_if(memos->begin(), memos->end(), [&](const RefMemo& m) { return m.trees == held; });
  if (it == memos->end()) {
    if (memos->size() >= kKept) memos->pop_back();
    memos->insert(memos->begin(), RefMemo{held, {}, {}, {}, nullptr});
  } else if (it != memos->begin()) {
    std::rotate(memos->begin(), it, it + 1);
  }
  RefMemo& memo = memos->front();
  std::uint64_t overlay = overlay_generation();
  if (!memo.set || memo.generations != generations || memo.overlay != overlay) {
    if (!memo.set || !reread_written(trees, &memo)) {
      memo.take(find_refs(trees, held));
      memo.set = std::make_shared<RefSet>(ref_set(memo.found));
    }
    memo.generations = generations;
    memo.overlay = overlay;
  }
  return memo.set;
}

}  // namespace headless
