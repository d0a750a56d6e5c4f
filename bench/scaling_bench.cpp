// Scaling with the size of the patcher and of the search path: a box found by its varname and
// a file found on the search path must cost the same in a small and in a large one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include "bench/measure.h"
#include "bench/tree.h"
#include "host/api/tev.h"

namespace bench {

namespace {

const int kSizes[] = {10, 100, 1000, 10000, 50000};

// The typical page with `extra` more boxes, each with a varname.
struct BoxesPage {
  TempTree tree{"boxes"};
  fs::path file;
};

BoxesPage& boxes_page(int extra) {
  static std::map<int, std::unique_ptr<BoxesPage>> pages;
  auto& p = pages[extra];
  if (!p) {
    p = std::make_unique<BoxesPage>();
    p->file = write_page(p->tree, "counter", write_keys(p->tree, "counter", 20), extra);
  }
  return *p;
}

bool load_built(headless::Host& host, const fs::path& file, benchmark::State& state) {
  if (!load(host, file, state)) return false;
  host.loadbang();
  return true;
}

// getnamedbox for the varnames a build asks for and for boxes spread over the patcher.
void boxes_lookup(benchmark::State& state, int extra) {
  BoxesPage& p = boxes_page(extra);
  headless::Host host(p.tree.options());
  if (!load_built(host, p.file, state)) return;
  std::vector<t_symbol*> names;
  for (const char* v : {"quorvane_top_panel", "quorvane_see_menu", "quorvane_global_transport",
                        "quorvane_top_ref", "no_such_box"})
    names.push_back(gensym(v));
  for (int i = 0; i < 11; i++)
    names.push_back(gensym(("extra_" + std::to_string(i * 7919 % extra)).c_str()));
  t_symbol* getnamedbox = gensym("getnamedbox");
  t_patcher* patcher = host.patcher();
  const int kRounds = 64;
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    for (int r = 0; r < kRounds; r++)
      for (t_symbol* s : names) benchmark::DoNotOptimize(object_method(patcher, getnamedbox, s));
    samples.add(thread_cpu() - t0);
  }
  if (!object_method(patcher, getnamedbox, names.back())) state.SkipWithError("box not found");
  state.counters["units"] = (double)(kRounds * names.size());
}

// A double-click's rebuild of the page among `extra` other boxes.
void boxes_rebuild(benchmark::State& state, int extra) {
  BoxesPage& p = boxes_page(extra);
  headless::Host host(p.tree.options());
  if (!load_built(host, p.file, state)) return;
  t_object* x = page_instance(host);
  if (!x) {
    state.SkipWithError("no quorvane instance");
    return;
  }
  size_t boxes_before = host.boxes().size();
  time_rebuilds(state, x);
  if (host.boxes().size() != boxes_before) state.SkipWithError("a rebuild made boxes again");
  state.counters["units"] = 1;
}

// A whole session of the page among `extra` other boxes: load, build, and free again. What each
// box adds must not grow with the patcher (no step may walk all boxes once per box).
void boxes_session(benchmark::State& state, int extra) {
  BoxesPage& p = boxes_page(extra);
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    {
      auto host = std::make_unique<headless::Host>(p.tree.options());
      if (!load_built(*host, p.file, state)) break;
    }
    samples.add(thread_cpu() - t0);
  }
  state.counters["units"] = (double)std::max(extra, 1);
}

// A page of `n` quorvane boxes of a class with a reference file and no see-also keys: every one
// is made, builds, and is freed with the patcher, so what each adds must not grow with their
// number.
struct QuorvanesPage {
  TempTree tree{"quorvanes"};
  fs::path file;
};

QuorvanesPage& quorvanes_page(int n) {
  static std::map<int, std::unique_ptr<QuorvanesPage>> pages;
  auto& p = pages[n];
  if (!p) {
    p = std::make_unique<QuorvanesPage>();
    write_page(p->tree, "counter", {});
    headless::Json doc = headless::Json::parse(page_json(0));
    headless::Json& boxes = doc["patcher"]["boxes"];
    for (int i = 1; i < n; i++)
      boxes.push_back(
          {{"box",
            {{"tevclass", "newobj"},
             {"text", "quorvane"},
             {"patching_rect", {20.0 + i % 50 * 10, 500.0 + i / 50 * 5, 80.0, 22.0}}}}});
    p->file = p->tree.write("pages/counter.tevhelp", doc.dump());
  }
  return *p;
}

void quorvanes_session(benchmark::State& state, int n) {
  QuorvanesPage& p = quorvanes_page(n);
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    {
      auto host = std::make_unique<headless::Host>(p.tree.options());
      if (!load_built(*host, p.file, state)) break;
    }
    samples.add(thread_cpu() - t0);
  }
  state.counters["units"] = (double)n;
}

// A --path tree of `files` description files, 100 to a folder, next to the typical page.
struct FilesTree {
  TempTree tree{"files"};
  fs::path page;
  int files = 0;
};

FilesTree& files_tree(int files) {
  static std::map<int, std::unique_ptr<FilesTree>> trees;
  auto& t = trees[files];
  if (!t) {
    t = std::make_unique<FilesTree>();
    t->files = files;
    t->page = write_page(t->tree, "counter", write_keys(t->tree, "counter", 20));
    for (int i = 0; i < files; i++) {
      fs::path f = t->tree.docs() / ("d" + std::to_string(i / 100)) /
                   ("doc" + std::to_string(i) + ".tevtut.xml");
      if (i % 100 == 0) fs::create_directories(f.parent_path());
      int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  return *t;
}

bool locate(const std::string& name) {
  char buf[MAX_PATH_CHARS];
  std::snprintf(buf, sizeof buf, "%s", name.c_str());
  t_pathid path = 0;
  t_fourcc type = 0;
  if (locatefile_extended(buf, &path, &type, nullptr, 0)) return false;
  char full[MAX_PATH_CHARS];
  return path_topathname(path, buf, full) == 0;
}

// Searches of names spread over the tree, one in eight of them missing.
void files_search(benchmark::State& state, int files) {
  FilesTree& t = files_tree(files);
  headless::Host host(t.tree.options());
  if (!load(host, t.page, state)) return;
  std::vector<std::string> names;
  for (int i = 0; i < 64; i++)
    names.push_back(i % 8 == 7 ? "missing" + std::to_string(i) + ".tevtut.xml"
                               : "doc" + std::to_string(i * 7919 % files) + ".tevtut.xml");
  for (const std::string& n : names) locate(n);  // the index is made before the timing
  int found = 0;
  Samples samples(state);
  for (auto _ : state) {
    found = 0;
    double t0 = thread_cpu();
    for (const std::string& n : names) found += locate(n);
    samples.add(thread_cpu() - t0);
  }
  if (found != 56) state.SkipWithError("a file on the search path was not found");
  state.counters["units"] = (double)names.size();
}

// A file appears, is found, goes, and is not found: the index follows at once.
void files_change(benchmark::State& state, int files) {
  FilesTree& t = files_tree(files);
  headless::Host host(t.tree.options());
  if (!load(host, t.page, state)) return;
  fs::path dir = t.tree.docs() / "d0";
  fs::create_directories(dir);
  std::string file = (dir / "fresh.tevtut.xml").string();
  locate("fresh.tevtut.xml");
  bool right = true;
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    right = right && locate("fresh.tevtut.xml");
    unlink(file.c_str());
    right = right && !locate("fresh.tevtut.xml");
    samples.add(thread_cpu() - t0);
  }
  if (!right) state.SkipWithError("the index did not follow a change");
  state.counters["units"] = 1;
}

[[maybe_unused]] const bool registered = [] {
  using Fn = void (*)(benchmark::State&, int);
  const struct {
    const char* name;
    Fn fn;
  } kRows[] = {{"boxes/lookup/", boxes_lookup},
               {"boxes/rebuild/", boxes_rebuild},
               {"files/search/", files_search},
               {"files/change/", files_change}};
  for (const auto& row : kRows)
    for (int n : kSizes)
      benchmark::RegisterBenchmark((row.name + std::to_string(n)).c_str(), row.fn, n)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.2);
  for (int n : {0, 1000, 10000, 50000})
    benchmark::RegisterBenchmark(("boxes/session/" + std::to_string(n)).c_str(), boxes_session, n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  for (int n : {1000, 10000, 40000})
    benchmark::RegisterBenchmark(("boxes/quorvanes/" + std::to_string(n)).c_str(),
                                 quorvanes_session, n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  return true;
}();

}  // namespace

}  // namespace bench
