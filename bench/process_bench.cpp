// The whole process: `quorvane build` of the typical page against a process that only starts
// and reads the same input files, and `quorvane check` over many generated pages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

#include "bench/measure.h"
#include "bench/tree.h"

namespace bench {

namespace {

const std::string kExe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
const std::string kReader = std::string(QUORVANE_BUILD_DIR) + "/quorvane_bench_read";

struct ProcessPage {
  TempTree tree{"process"};
  fs::path file;
  std::vector<std::string> inputs;  // every file a build reads
};

ProcessPage& process_page() {
  static ProcessPage p;
  if (p.file.empty()) {
    std::vector<Key> keys = write_keys(p.tree, "counter", 20);
    p.file = write_page(p.tree, "counter", keys);
    p.inputs.push_back(p.file.string());
    for (const auto& e : fs::recursive_directory_iterator(p.tree.path())) {
      std::string n = e.path().filename().string();
      if (n.ends_with(".tevref.xml") || n.ends_with(".tevtut.xml") || n.ends_with(".tevvig.xml"))
        p.inputs.push_back(e.path().string());
    }
  }
  return p;
}

std::vector<std::string> host_args(const TempTree& t) {
  return {"--root", t.root().string(), "--path", t.docs().string()};
}

std::vector<std::string> reader_argv(const ProcessPage& p) {
  std::vector<std::string> argv = {kReader};
  for (auto& f : p.inputs) argv.push_back(f);
  return argv;
}

// Each build is paired with a run of the reader just before it.
void process_build(benchmark::State& state) {
  ProcessPage& p = process_page();
  std::vector<std::string> argv = {kExe, "build", p.file.string()};
  for (auto& a : host_args(p.tree)) argv.push_back(a);
  time_paired_child_runs(state, argv, reader_argv(p), false, true);
  state.counters["units"] = 1;
  state.counters["files"] = (double)p.inputs.size();
}

void process_read(benchmark::State& state) {
  ProcessPage& p = process_page();
  time_child_runs(state, reader_argv(p), false, true);
  state.counters["units"] = 1;
}

void check(benchmark::State& state, int pages) {
  const TempTree& t = check_tree(pages);
  std::vector<std::string> argv = {kExe, "check", t.pages().string()};
  for (auto& a : host_args(t)) argv.push_back(a);
  ChildRun last = time_child_runs(state, argv, false, true);
  state.counters["units"] = (double)std::max(pages, 1);
  state.counters["peak_mib"] = (double)last.peak_kib / 1024.0;
}

// The same check with the rules about what a reader sees turned off, as check was before them:
// the baseline of the goal on what they may cost.
void check_unseen(benchmark::State& state, int pages) {
  const TempTree& t = check_tree(pages);
  std::vector<std::string> argv = {kExe, "check", t.pages().string()};
  for (auto& a : host_args(t)) argv.push_back(a);
  for (const char* code : {"layout-spill", "layout-overlap", "layout-outside", "layout-cut",
                           "low-contrast", "picture-unusable", "picture-too-large"}) {
    argv.push_back("--ignore");
    argv.push_back(code);
  }
  time_child_runs(state, argv, false, true);
  state.counters["units"] = (double)std::max(pages, 1);
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("process/build", process_build)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  benchmark::RegisterBenchmark("process/read", process_read)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  for (int n : {0, 100, 300, 1000})
    benchmark::RegisterBenchmark(("check/" + std::to_string(n)).c_str(), check, n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  benchmark::RegisterBenchmark("check-unseen/1000", check_unseen, 1000)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
  return true;
}();

}  // namespace

// `pages` help pages of classes pg0, pg1, ...; each lists six keys: four neighbour classes, a
// tutorial and a vignette.
struct CheckTree {
  TempTree tree{"check"};
};

const TempTree& check_tree(int pages) {
  static std::map<int, std::unique_ptr<CheckTree>> trees;
  auto& t = trees[pages];
  if (!t) {
    t = std::make_unique<CheckTree>();
    std::vector<Key> docs = write_keys(t->tree, "shared", 20);
    for (int i = 0; i < pages; i++) {
      std::vector<Key> keys;
      for (int j = 1; j <= 4; j++)
        keys.push_back({"pg" + std::to_string((i + j) % pages), KeyKind::object});
      keys.push_back(docs[12 + i % 5]);
      keys.push_back(docs[17 + i % 3]);
      std::string cls = "pg" + std::to_string(i);
      t->tree.write("root/refpages/pages/" + cls + ".tevref.xml", ref_xml(cls, keys));
      t->tree.write("pages/" + cls + ".tevhelp", page_json(0));
    }
  }
  return t->tree;
}

}  // namespace bench
