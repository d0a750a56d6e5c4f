// `quorvane site`: the site of the `check/1000` tree with one job (against `check` of the same
// tree) and with four (wall time, against one job), a keystroke in the search of a site of
// 10,000 classes and 1,000 tutorials, timed in the browser by the browser's own clock, and the
// bytes of such sites of 1,000 and 10,000 classes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench/measure.h"
#include "bench/tree.h"

namespace bench {

namespace {

const std::string kExe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";

std::vector<std::string> site_argv(const TempTree& t, const fs::path& out, int jobs) {
  return {kExe,
          "site",
          t.pages().string(),
          "--root",
          t.root().string(),
          "--path",
          t.docs().string(),
          "-o",
          out.string(),
          "-j",
          std::to_string(jobs)};
}

// Where the sites go: memory (/dev/shm) where there is one, as for render's jobs, so that the
// figure is the making of the pages and not the disk's flushing; removed at the end.
struct SiteOut {
  TempTree fallback{"site-out"};
  fs::path path;
  SiteOut() {
    std::error_code ec;
    fs::path shm = "/dev/shm";
    path = fs::is_directory(shm, ec) ? shm / ("quorvane-bench-site-" + std::to_string(getpid()))
                                     : fallback.path() / "site";
  }
  ~SiteOut() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// CPU time (`wall` false) or wall time of the site of `pages` pages made with `jobs` jobs.
void site(benchmark::State& state, int pages, int jobs, bool wall) {
  const TempTree& t = check_tree(pages);
  SiteOut out;
  std::vector<std::string> argv = site_argv(t, out.path, jobs);
  // Links that lead nowhere (status 1) are findings of the tree, not a failed run. Many jobs'
  // wall time is paired with that of one job just before each run.
  if (wall && jobs > 1)
    time_paired_child_runs(state, argv, site_argv(t, out.path, 1), true, true);
  else
    time_child_runs(state, argv, wall, true);
  state.counters["units"] = (double)pages;
}

// `classes` documented classes and a tenth as many tutorials (each a few sentences), one help
// page among them; their site.
struct SearchSite {
  explicit SearchSite(int n) : classes(n), tree("site-search-" + std::to_string(n)) {}
  int classes;
  TempTree tree;
  fs::path out = tree.path() / "site";
  bool made = false;
};

SearchSite& search_site(int classes) {
  static std::map<int, std::unique_ptr<SearchSite>> sites;
  auto& slot = sites[classes];
  if (!slot) slot = std::make_unique<SearchSite>(classes);
  SearchSite& s = *slot;
  if (!s.made) {
    std::vector<Key> none;
    for (int i = 0; i < classes; i++) {
      std::string cls = "cls" + std::to_string(i) + (i % 4 == 1 ? "~" : "");
      s.tree.write("root/refpages/" + std::to_string(i % 50) + "/" + cls + ".tevref.xml",
                   ref_xml(cls, none));
    }
    for (int i = 0; i < classes / 10; i++) {
      std::string n = std::to_string(i);
      s.tree.write("root/tutorials/" + std::to_string(i % 20) + "/tevchapter" + n + ".tevtut.xml",
                   "<chapter name=\"Tutorial " + n + ": Steady Things\"><title>Part " + n +
                       "</title><p>Chapter " + n +
                       " shows how a patch keeps its time, how bangs follow the transport, and "
                       "how values move from one box to the next while the window redraws.</p>"
                       "<p>Try the boxes of this chapter one by one, then all together.</p>"
                       "</chapter>\n");
    }
    s.tree.write("pages/cls0.tevhelp", page_json(0));
    std::vector<std::string> argv = {kExe,
                                     "site",
                                     s.tree.pages().string(),
                                     "--root",
                                     s.tree.root().string(),
                                     "-o",
                                     s.out.string(),
                                     "-j",
                                     "4"};
    ChildRun run = run_child(argv);
    s.made = run.status == 0 || run.status == 1;
  }
  return s;
}

// The bytes of the site of `classes` classes: every file of its folder.
void bytes(benchmark::State& state, int classes) {
  SearchSite& s = search_site(classes);
  if (!s.made) {
    state.SkipWithError("the site could not be made");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.out))
      if (e.is_regular_file()) total += (double)e.file_size();
  }
  state.counters["bytes"] = total;
  state.counters["units"] = classes;
}

// The browser's own figure: the median time of a run of keystrokes from the key to the end of
// the frame that shows its filtering (and the slowest of them), printed by
// bench/site_search.mjs in milliseconds.
void search(benchmark::State& state) {
  SearchSite& s = search_site(10000);
  if (!s.made) {
    state.SkipWithError("the site of 10,000 classes could not be made");
    return;
  }
  std::string cmd = "QUORVANE_BUILD_DIR='" + std::string(QUORVANE_BUILD_DIR) +
                    "' QUORVANE_SOURCE_DIR='" + std::string(QUORVANE_SOURCE_DIR) + "' node '" +
                    std::string(QUORVANE_SOURCE_DIR) + "/bench/site_search.mjs' '" +
                    (s.out / "index.html").string() + "' 2>/dev/null";
  Samples samples(state);
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    double ms = -1, slowest = -1;
    if (p) {
      if (std::fscanf(p, "%lf %lf", &ms, &slowest) != 2) ms = -1;
      if (pclose(p) != 0) ms = -1;
    }
    if (ms < 0) {
      state.SkipWithError("the browser gave no figure (see bench/site_search.mjs)");
      break;
    }
    samples.add(ms / 1000);
    state.counters["slowest_ms"] = slowest;
  }
  state.counters["units"] = 1;
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("site/1000", site, 1000, 1, false)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  // Wall time: jobs in parallel cost as much CPU time as one job, and save time on the clock.
  // Five pairs, for the spread of one job's time from run to run (see render/jobs).
  for (int jobs : {1, 4})
    benchmark::RegisterBenchmark(("site/wall/j" + std::to_string(jobs)).c_str(), site, 1000, jobs,
                                 true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::RegisterBenchmark("site/search/10000", search)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  // A site's bytes grow with its pages: what every page shares is in files of its own.
  for (int classes : {1000, 10000})
    benchmark::RegisterBenchmark(("site/bytes/" + std::to_string(classes)).c_str(), bytes, classes)
        ->Iterations(1);
  return true;
}();

}  // namespace

}  // namespace bench
