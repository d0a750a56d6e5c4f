// Documentation trees for the benchmarks: a resource root, a --path folder and help pages in a
// temporary folder, the see-also keys of a page in the typical mix, and the floor: the bare
// file work of a build done with plain system calls.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless/host.h"

namespace benchmark {
class State;
}

namespace bench {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with the object.
class TempTree {
 public:
  explicit TempTree(const std::string& tag);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fs::path& path() const { return path_; }
  fs::path root() const { return path_ / "root"; }
  fs::path docs() const { return path_ / "docs"; }
  fs::path pages() const { return path_ / "pages"; }
  // Writes `text` to `rel` below the folder, making folders; returns the full path.
  fs::path write(const std::string& rel, const std::string& text) const;
  // Host options on this tree: the root, docs() on the path, the build folder's module.
  headless::HostOptions options() const;

 private:
  fs::path path_;
};

// What a see-also key stands for.
enum class KeyKind { object, tutorial, vignette };

struct Key {
  std::string name;
  KeyKind kind;
};

// `n` keys named after `tag` in the mix of a typical page: of every 20 keys 12 are classes,
// 5 tutorials and 3 vignettes. Writes the description file of every tutorial and vignette.
std::vector<Key> write_keys(const TempTree& tree, const std::string& tag, int n);

// The tree of `check/N` and `site/N`: `pages` help pages of classes pg0, pg1, ... in pages(),
// their reference files in the root; each lists six keys: four neighbour classes, a tutorial
// and a vignette. Made once per size and kept for the run.
const TempTree& check_tree(int pages);

// A reference file of `cls` with a digest, a three-line description and the keys.
std::string ref_xml(const std::string& cls, const std::vector<Key>& keys);

// A help page text: the quorvane box, a global-transport button, and `extra` comments with
// varnames "extra_0", "extra_1", ... placed before them in the stacking order.
std::string page_json(int extra);

// Writes the typical documentation of class `cls` (reference file, palette picture, twelve
// neighbour classes) with the keys, and the page pages()/CLS.tevhelp; returns its path.
fs::path write_page(const TempTree& tree, const std::string& cls, const std::vector<Key>& keys,
                    int extra_boxes = 0);

// The file work of one build with plain system calls: the palette-picture probe; per key the
// searches (one stat per folder of the search path, in search order, up to the first hit) and,
// for each description file found, open, a read of 2048 bytes and close.
class Floor {
 public:
  Floor(const TempTree& tree, const fs::path& page, const std::string& cls,
        const std::vector<Key>& keys);
  // Does the work once; returns the number of system calls made, and the opens of files among
  // them to *opens.
  long run(long* opens = nullptr) const;

 private:
  // The full path of `name` in the first search folder that holds it, into `out`; one stat
  // per folder tried is added to *calls.
  bool search(const std::string& name, char* out, long* calls) const;

  std::vector<std::string> folders_;  // the search path, every folder, in search order
  std::string picture_;
  std::string vignette_folder_;
  struct Work {
    std::string tutorial_file;  // empty when the key is no tutorial candidate
    std::string vignette_file;
    std::string vignette_probe;
  };
  std::vector<Work> work_;
};

// Every folder of the search path of a session on `tree` with the page in `page_folder`, in
// the order the host searches them.
std::vector<std::string> search_folders(const TempTree& tree, const fs::path& page_folder);

// Whether the class reads the key as a tutorial candidate.
bool is_tutorial_name(const std::string& key);

// Loads `file` into `host`; false, with the benchmark skipped, when it cannot be loaded.
bool load(headless::Host& host, const fs::path& file, benchmark::State& state);
// The object of the first box that holds one (the page's quorvane instance), or null.
t_object* page_instance(headless::Host& host);
// Times, once per iteration, the rebuild that a double-click on `x` makes.
void time_rebuilds(benchmark::State& state, t_object* x);

}  // namespace bench
