// Inputs whose cost could outgrow their size, as whole processes: `quorvane render` of a comment
// that is one long word in a narrow box.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/measure.h"
#include "bench/tree.h"

namespace bench {

namespace {

const std::string kExe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";

// A page with one comment holding a word of `bytes` letters, in a box so narrow that every
// letter takes a line of its own.
const fs::path& word_page(TempTree& tree, long bytes) {
  static fs::path file;
  if (file.empty()) {
    headless::Json comment = {{"tevclass", "comment"},
                              {"patching_rect", {20, 20, 10, 20}},
                              {"text", std::string((size_t)bytes, 'w')}};
    headless::Json doc = {
        {"patcher", {{"rect", {0, 0, 640, 480}}, {"boxes", {{{"box", comment}}}}}}};
    file = tree.write("word.tevhelp", doc.dump());
  }
  return file;
}

void render_word(benchmark::State& state, long bytes) {
  static TempTree tree("word");
  const fs::path& file = word_page(tree, bytes);
  std::vector<std::string> argv = {kExe, "render", file.string(), "-o",
                                   (tree.path() / "word.svg").string()};
  Samples samples(state);
  ChildRun r;
  for (auto _ : state) {
    r = run_child(argv);
    if (r.status != 0) {
      state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
      break;
    }
    samples.add(r.cpu);
  }
  state.counters["peak_mib"] = (double)r.peak_kib / 1024.0;
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("word/render/2000000", render_word, 2000000L)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return true;
}();

}  // namespace

}  // namespace bench
