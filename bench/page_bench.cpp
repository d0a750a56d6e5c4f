// One page, its rebuild, the see-also keys from 10 to 10,000, and the floor of each: the same
// file work done with plain system calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/tree.h"
#include "host/api/tev.h"

namespace bench {

namespace {

struct Page {
  fs::path file;
  std::vector<Key> keys;
  std::unique_ptr<Floor> floor;
};

// Menu rows a build must give for the keys: each section's rows, its header, the separator.
size_t expected_rows(const std::vector<Key>& keys) {
  size_t n[3] = {0, 0, 0};
  for (const Key& k : keys) n[(int)k.kind]++;
  return n[0] + (n[0] ? 2 : 0) + n[1] + (n[1] ? 1 : 0) + n[2] + (n[2] ? 1 : 0);
}

// The typical page of class "counter" (20 keys) and the pages of classes "keysN".
const TempTree& tree() {
  static TempTree t("page");
  return t;
}

Page& page(int keys) {
  static std::map<int, Page> pages;
  auto it = pages.find(keys);
  if (it != pages.end()) return it->second;
  Page& p = pages[keys];
  std::string cls = keys < 0 ? "counter" : "keys" + std::to_string(keys);
  std::string tag = keys < 0 ? "counter" : "k" + std::to_string(keys);
  p.keys = write_keys(tree(), tag, keys < 0 ? 20 : keys);
  p.file = write_page(tree(), cls, p.keys);
  p.floor = std::make_unique<Floor>(tree(), p.file, cls, p.keys);
  return p;
}

bool built_right(headless::Host& host, const Page& p, benchmark::State& state) {
  headless::Json items = host.attr(host.box("quorvane_see_menu"), "items");
  size_t rows = items.is_array() ? items.size() : 0;
  if (rows == expected_rows(p.keys)) return true;
  state.SkipWithError(("the menu has " + std::to_string(rows) + " rows, not " +
                       std::to_string(expected_rows(p.keys)))
                          .c_str());
  return false;
}

// A whole build: a fresh session loads the page, then the timed "loadbang" builds it. Each
// build is paired with a run of its floor just before it, as the machine's speed drifts between
// rows: the goals take the median ratio of the pairs.
void build(benchmark::State& state, int keys) {
  Page& p = page(keys);
  Samples samples(state);
  std::vector<double> ratios;
  for (auto _ : state) {
    // The floor runs before the page is loaded, so that the load leaves the build what it
    // always found.
    double f0 = thread_cpu();
    p.floor->run();
    double floor_took = thread_cpu() - f0;
    headless::Host host(tree().options());
    if (!load(host, p.file, state)) break;
    double t0 = thread_cpu();
    host.loadbang();
    double took = thread_cpu() - t0;
    samples.add(took);
    if (floor_took > 0) ratios.push_back(took / floor_took);
    if (!built_right(host, p, state)) break;
  }
  if (!ratios.empty()) state.counters["paired_ratio"] = median(ratios);
  state.counters["units"] = (double)std::max<size_t>(p.keys.size(), 1);
}

// The same page built again in its session, as a double-click does.
void rebuild(benchmark::State& state, int keys) {
  Page& p = page(keys);
  headless::Host host(tree().options());
  if (!load(host, p.file, state)) return;
  host.loadbang();
  t_object* x = page_instance(host);
  if (!x || !built_right(host, p, state)) {
    if (!x) state.SkipWithError("no quorvane instance");
    return;
  }
  time_rebuilds(state, x);
  if (!built_right(host, p, state)) return;
  state.counters["units"] = 1;
}

void floor(benchmark::State& state, int keys) {
  Page& p = page(keys);
  long calls = 0;
  Samples samples(state);
  for (auto _ : state) {
    double t0 = thread_cpu();
    calls = p.floor->run();
    samples.add(thread_cpu() - t0);
  }
  state.counters["units"] = (double)std::max<size_t>(p.keys.size(), 1);
  state.counters["syscalls"] = (double)calls;
}

// The open calls of a whole `quorvane build` of the page of `keys` keys, as strace counts them,
// against the floor's opens (each description file found, once). A count, not a time: the
// row's time is the traced run's.
void opens(benchmark::State& state, int keys) {
  Page& p = page(keys);
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    state.SkipWithError("strace is not installed");
    return;
  }
  const std::string exe = QUORVANE_BUILD_DIR "/quorvane";
  const fs::path log = tree().path() / "opens.txt";
  const std::string cmd = "strace -f -qq -c -e trace=open,openat,openat2 -o '" + log.string() +
                          "' '" + exe + "' build '" + p.file.string() + "' --root '" +
                          tree().root().string() + "' --path '" + tree().docs().string() +
                          "' -o /dev/null >/dev/null 2>&1";
  long calls = -1, floor_opens = 0;
  p.floor->run(&floor_opens);
  Samples samples(state);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("the traced build failed");
      return;
    }
    samples.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (w.size() >= 5 && w.back() == "total") calls = std::stol(w[3]);
    }
  }
  if (calls < 0) {
    state.SkipWithError("strace gave no count");
    return;
  }
  state.counters["units"] = 1;
  state.counters["opens"] = (double)calls;
  state.counters["floor_opens"] = (double)floor_opens;
}

const int kKeySizes[] = {10, 100, 1000, 10000};

[[maybe_unused]] const bool registered = [] {
  auto setup = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3);
  };
  setup(benchmark::RegisterBenchmark("page/build", build, -1));
  setup(benchmark::RegisterBenchmark("page/rebuild", rebuild, -1));
  setup(benchmark::RegisterBenchmark("page/floor", floor, -1));
  setup(benchmark::RegisterBenchmark("keys/build/0", build, 0));
  for (int n : kKeySizes) {
    std::string s = std::to_string(n);
    setup(benchmark::RegisterBenchmark(("keys/build/" + s).c_str(), build, n));
    setup(benchmark::RegisterBenchmark(("keys/floor/" + s).c_str(), floor, n));
  }
  benchmark::RegisterBenchmark("keys/opens/10000", opens, 10000)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace

}  // namespace bench
