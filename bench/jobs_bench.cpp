// `quorvane render` of a whole tree of generated pages, one worker against four: the figure is
// the wall time of the process, the one thing that parallel workers shorten. The pictures are
// written to memory (/dev/shm) where there is one, so that the figure is the work of the
// command and not the disk's flushing of each written file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "bench/tree.h"

namespace bench {

namespace {

const std::string kExe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
constexpr int kPages = 1000;
constexpr int kPairs = 7;  // runs of a row, each paired with a run of one job before it

// kPages help pages of classes tr0, tr1, ..., each documented and listing three neighbours.
const TempTree& render_tree() {
  static TempTree tree("render-tree");
  static bool made = false;
  if (!made) {
    for (int i = 0; i < kPages; i++) {
      std::vector<Key> keys;
      for (int j = 1; j <= 3; j++)
        keys.push_back({"tr" + std::to_string((i + j) % kPages), KeyKind::object});
      std::string cls = "tr" + std::to_string(i);
      tree.write("root/refpages/" + cls + ".tevref.xml", ref_xml(cls, keys));
      tree.write("pages/" + std::to_string(i % 10) + "/" + cls + ".tevhelp", page_json(2));
    }
    made = true;
  }
  return tree;
}

// Where the pictures go, removed at the end.
struct Outputs {
  fs::path path;
  Outputs() {
    std::error_code ec;
    fs::path shm = "/dev/shm";
    path = fs::is_directory(shm, ec) ? shm / ("quorvane-bench-render-" + std::to_string(getpid()))
                                     : render_tree().path() / "out";
  }
  ~Outputs() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<std::string> render_argv(int jobs) {
  static Outputs outputs;
  const TempTree& tree = render_tree();
  return {kExe,
          "render",
          tree.pages().string(),
          "-o",
          (outputs.path / std::to_string(jobs)).string(),
          "-j",
          std::to_string(jobs),
          "--root",
          tree.root().string()};
}

// With more than one job, each run is paired with a run of one job just before it.
void render_jobs(benchmark::State& state, int jobs) {
  if (jobs == 1)
    time_child_runs(state, render_argv(1), true);
  else
    time_paired_child_runs(state, render_argv(jobs), render_argv(1), true);
  state.counters["units"] = kPages;
}

// The same work in four threads at once against one thread alone: how much faster four of
// anything run on this machine, whose processors may share cores. The work is what a page's
// build mostly does: small allocations, copies and comparisons of short strings.
double plain_work() {
  auto t0 = std::chrono::steady_clock::now();
  std::size_t sum = 0;
  for (int round = 0; round < 160; round++) {
    std::map<std::string, std::string> m;
    for (int i = 0; i < 2000; i++) m["key number " + std::to_string(i * 7919 % 2000)] = "value";
    for (const auto& [k, v] : m) sum += k.size() + v.size();
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void machine_parallel(benchmark::State& state) {
  Samples samples(state);
  std::vector<double> speedups;
  for (auto _ : state) {
    double one = plain_work();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> four;
    for (int i = 0; i < 4; i++) four.emplace_back([] { plain_work(); });
    for (auto& t : four) t.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    samples.add(took);
    speedups.push_back(4 * one / took);
  }
  if (!speedups.empty()) state.counters["speedup"] = median(speedups);
  state.counters["units"] = 4;
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("machine/parallel/4", machine_parallel)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  // Seven pairs: one job alone takes a third longer or shorter from one run to the next on a
  // machine whose cores differ in speed, so the median of two pairs was a matter of luck.
  for (int jobs : {1, 4})
    benchmark::RegisterBenchmark(("render/jobs/" + std::to_string(jobs)).c_str(), render_jobs, jobs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kPairs);
  return true;
}();

}  // namespace

}  // namespace bench
