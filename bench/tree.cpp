/*
 * Writes throw-away documentation trees for the benchmarks and replays a build's file lookups on
 * them with bare system calls, as a lower bound to compare with. A TempTree owns the folder;
 * write_keys and write_page fill it, and the names and folders they choose must agree with those
 * Floor looks for. Floor lists the search folders and builds its file names once, when
 * constructed, so the tree has to be complete before that. Its run then does the stats, opens and
 * reads, and counts them. The last functions load a page into a host and time the rebuilds of its
 * object.
 */
#include "bench/tree.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "bench/measure.h"
#include "host/api/tev.h"

namespace bench {

// Only a folder that this call itself created is taken: create_directory gives false when the name
// exists, and the next random number is tried, up to 100 times. That matters because the
// destructor deletes path_ with everything in it.
TempTree::TempTree(const std::string& tag) {
  std::random_device rd;
  for (int i = 0; i < 100; i++) {
    fs::path p = fs::temp_directory_path() / ("quorvane-bench-" + tag + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      fs::create_directories(root());
      fs::create_directories(docs());
      fs::create_directories(pages());
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// The error_code form keeps a failed removal from throwing out of the destructor.
TempTree::~TempTree() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// An existing file of that name is replaced. The stream closes on return, so the caller can read
// the file at once.
fs::path TempTree::write(const std::string& rel, const std::string& text) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  return p;
}

headless::HostOptions TempTree::options() const {
  headless::HostOptions o;
  o.root = root().string();
  o.paths = {docs().string()};
  o.modules = {QUORVANE_BUILD_DIR};
  return o;
}

namespace {

// Text after the title element, so that a description file is as long as a real one and the
// read of 2048 bytes reads that much.
std::string filler() {
  // One line is 78 bytes, so 40 of them make 3120, more than the 2048 that read_window asks for.
  std::string s;
  for (int i = 0; i < 40; i++)
    s += "  <para>This paragraph explains one step of the lesson in plain words.</para>\n";
  return s;
}

std::string tutorial_xml(int number) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chapter name=\"Tutorial " +
         std::to_string(number) + ": Topic " + std::to_string(number) + "\">\n" + filler() +
         "</chapter>\n";
}

std::string vignette_xml(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vignette name=\"" + title + "\">\n" +
         filler() + "</vignette>\n";
}

}  // namespace

std::vector<Key> write_keys(const TempTree& tree, const std::string& tag, int n) {
  std::vector<Key> keys;
  for (int i = 0; i < n; i++) {
    // Every size has the same mix: of 20 keys, 12 classes, 5 tutorials and 3 vignettes (fewer
    // than 20 keys are spread over the same slots).
    int slot = n < 20 ? i * 20 / n : i % 20;
    // With n = 10 the slots are 0, 2, ... 18: six classes, three tutorials and one vignette. With
    // n = 5 they are 0, 4, 8, 12, 16: three classes, two tutorials and no vignette.
    std::string id = std::to_string(i);
    if (slot < 12) {
      // No file is written for a class key here; write_page does that for the first twelve.
      keys.push_back({tag + "obj" + id, KeyKind::object});
    } else if (slot < 17) {
      // The "chapter" in the name is what makes is_tutorial_name accept the key; without it Floor
      // would never search for the tutorial file.
      std::string name = tag + "chapter" + id;
      tree.write("root/docs/tutorials/" + name + ".tevtut.xml", tutorial_xml(i + 1));
      keys.push_back({name, KeyKind::tutorial});
    } else {
      std::string name = tag + "vig" + id;
      // Floor probes this same folder directly, so the two paths must change together.
      tree.write("root/docs/vignettes/core/" + name + ".tevvig.xml",
                 vignette_xml("Vignette " + id + ": About " + tag));
      keys.push_back({name, KeyKind::vignette});
    }
  }
  return keys;
}

// Names go into the XML as they are, so they must hold no characters that need escaping.
std::string ref_xml(const std::string& cls, const std::vector<Key>& keys) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref class=\"" + cls +
                  "\">\n  <digest>Count the bangs it receives</digest>\n"
                  "  <description>Counts upward from its minimum.\nA second line.\n"
                  "A third line of the description.</description>\n";
  for (const Key& k : keys) s += "  <seealso name=\"" + k.name + "\"/>\n";
  return s + "</tevref>\n";
}

std::string page_json(int extra) {
  using headless::Json;
  Json boxes = Json::array();
  for (int i = 0; i < extra; i++) {
    // A grid of 50 columns, by integer division: box 123 is in column 23 of row 2, at x = 250, y =
    // 410.
    double x = 20 + (i % 50) * 10, y = 400 + (i / 50) * 5;
    boxes.push_back({{"box",
                      {{"tevclass", "comment"},
                       {"varname", "extra_" + std::to_string(i)},
                       {"text", "note " + std::to_string(i)},
                       {"patching_rect", {x, y, 60.0, 20.0}}}}});
  }
  boxes.push_back({{"box",
                    {{"tevclass", "newobj"},
                     {"text", "quorvane 2 @helpfontsize 12"},
                     {"patching_rect", {20.0, 120.0, 80.0, 22.0}}}}});
  boxes.push_back({{"box",
                    {{"tevclass", "textbutton"},
                     {"varname", "quorvane_global_transport"},
                     {"patching_rect", {200.0, 300.0, 120.0, 20.0}}}}});
  Json p = {{"patcher",
             {{"rect", {100.0, 100.0, 640.0, 480.0}},
              {"bgcolor", {1.0, 1.0, 1.0, 1.0}},
              {"boxes", boxes},
              {"lines", Json::array()}}}};
  return p.dump();  // without blanks, so that 50,000 boxes stay within the largest patcher
}

fs::path write_page(const TempTree& tree, const std::string& cls, const std::vector<Key>& keys,
                    int extra_boxes) {
  tree.write("root/refpages/core/" + cls + ".tevref.xml", ref_xml(cls, keys));
  tree.write("root/object-palettes/" + cls + ".svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
             "<rect width=\"32\" height=\"32\" fill=\"#888\"/></svg>\n");
  int neighbours = 0;
  for (const Key& k : keys) {
    // Past twelve, class keys stay in the page's see-also list but get no reference file.
    if (k.kind != KeyKind::object || neighbours == 12) continue;
    tree.write("root/refpages/core/" + k.name + ".tevref.xml", ref_xml(k.name, {}));
    neighbours++;
  }
  return tree.write("pages/" + cls + ".tevhelp", page_json(extra_boxes));
}

// A marker counts anywhere in the key, and ASCII capitals are lowered first, so markers added to
// the table must be in lower case.
bool is_tutorial_name(const std::string& key) {
  static const char* const kMarkers[] = {
      "chapter",         "lumbraappendix", "lumindex",   "lumbrabibliography",
      "lumbrawhat",      "tevindex",       "ulkaudioio", "ulk_compress",
      "ulkdigitalaudio", "ulkhowulkworks", "ulkindex",   "ulkintro",
  };
  std::string lower = key;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  for (const char* m : kMarkers)
    if (lower.find(m) != std::string::npos) return true;
  return false;
}

namespace {

// The folders of one tree, the shortest relative path first, then byte order.
void tree_folders(const fs::path& top, bool recursive, std::vector<std::string>* out) {
  // The empty path stands for the top folder itself, which is listed even if the walk below it
  // fails.
  std::vector<std::string> rels{""};
  if (recursive) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory() && !it->is_symlink())
        rels.push_back(fs::relative(it->path(), top).string());
  }
  std::sort(rels.begin(), rels.end(), [](const std::string& a, const std::string& b) {
    // The empty path gets length 0 and comes first; "b" (2) goes before "aa" (3), and equal
    // lengths fall back to byte order.
    size_t la = a.empty() ? 0 : a.size() + 1, lb = b.empty() ? 0 : b.size() + 1;
    return la != lb ? la < lb : a < b;
  });
  for (const std::string& r : rels) out->push_back(r.empty() ? top.string() : (top / r).string());
}

}  // namespace

std::vector<std::string> search_folders(const TempTree& tree, const fs::path& page_folder) {
  std::vector<std::string> out;
  tree_folders(page_folder, false, &out);
  tree_folders(tree.docs(), true, &out);
  tree_folders(tree.root(), true, &out);
  return out;
}

Floor::Floor(const TempTree& tree, const fs::path& page, const std::string& cls,
             const std::vector<Key>& keys)
    : folders_(search_folders(tree, page.parent_path())) {
  picture_ = (tree.root() / "object-palettes" / (cls + ".svg")).string();
  vignette_folder_ = (tree.root() / "docs/vignettes/core").string() + "/";
  for (const Key& k : keys) {
    Work w;
    // Left empty otherwise, which tells run to go straight to the vignette.
    if (is_tutorial_name(k.name)) w.tutorial_file = k.name + ".tevtut.xml";
    w.vignette_file = k.name + ".tevvig.xml";
    w.vignette_probe = vignette_folder_ + w.vignette_file;
    work_.push_back(std::move(w));
  }
}

// The buffer `out` must have room for the longest folder, a slash, the name and its terminating
// zero. After a miss it holds the last path tried, not a result.
bool Floor::search(const std::string& name, char* out, long* calls) const {
  struct stat st;
  for (const std::string& f : folders_) {
    ++*calls;
    std::memcpy(out, f.data(), f.size());
    out[f.size()] = '/';
    std::memcpy(out + f.size() + 1, name.c_str(), name.size() + 1);
    if (stat(out, &st) == 0) return true;
  }
  return false;
}

namespace {

// Returns the number of system calls made: one if the open fails, else three.
long read_window(const char* path) {
  char buf[2048];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t n = read(fd, buf, sizeof buf);
  (void)n;
  close(fd);
  return 3;
}

}  // namespace

long Floor::run(long* opens) const {
  // Starts at one for the picture's stat below.
  long calls = 1, opened = 0;
  struct stat st;
  char path[4096];
  (void)stat(picture_.c_str(), &st);
  for (const Work& w : work_) {
    if (!w.tutorial_file.empty() && search(w.tutorial_file, path, &calls)) {
      calls += read_window(path);
      opened++;
      // A tutorial that is found settles the key; one that is not found is still tried as a
      // vignette.
      continue;
    }
    calls++;
    // This single stat spares a key without a vignette the search of every folder. A vignette in
    // the fifth search folder costs 1 + 5 + 3 = 9 calls.
    if (stat(w.vignette_probe.c_str(), &st) != 0) continue;
    if (search(w.vignette_file, path, &calls)) {
      calls += read_window(path);
      opened++;
    }
  }
  if (opens) *opens = opened;
  return calls;
}

bool load(headless::Host& host, const fs::path& file, benchmark::State& state) {
  std::string err;
  if (host.load_file(file.string(), &err)) return true;
  state.SkipWithError(err.c_str());
  return false;
}

t_object* page_instance(headless::Host& host) {
  for (t_box* b : host.boxes())
    if (t_object* o = host.box_object(b)) return o;
  return nullptr;
}

void time_rebuilds(benchmark::State& state, t_object* x) {
  // Looked up before the loop, so that the timed span holds only the method call.
  t_symbol* dblclick = gensym("dblclick");
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    object_method(x, dblclick);
    samples.add(thread_cpu() - t0);
  }
}

}  // namespace bench
