// Inputs whose cost could outgrow their size, as whole processes: `quorvane render` of a comment
// that is one long word in a narrow box, and the peak memory of `quorvane build` and `render` of
// the largest patcher and reference file the host reads, each of the shape that costs the most
// memory per byte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/measure.h"
#include "bench/tree.h"
#include "host/headless/limits.h"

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
  ChildRun r = time_child_runs(state, argv);
  state.counters["peak_mib"] = (double)r.peak_kib / 1024.0;
}

// `head`, then `unit(i)` for i = 0, 1, ... while they fit, then blanks up to `bytes` in all, then
// `tail`.
template <typename Unit>
std::string fill(long bytes, const std::string& head, Unit unit, const std::string& tail) {
  std::string text = head;
  for (long i = 0;; i++) {
    std::string u = unit(i);
    if ((long)(text.size() + u.size() + tail.size()) > bytes) break;
    text += u;
  }
  text.append((size_t)(bytes - (long)(text.size() + tail.size())), '\n');
  return text + tail;
}

// The largest patcher: nothing but menu boxes, which cost the most per byte to draw.
struct LargestPatcher {
  TempTree tree{"largest-patcher"};
  fs::path file = tree.write(
      "pages/menus.tevhelp",
      fill(
          headless::kMaxPatcherBytes, "{\"patcher\":{\"rect\":[0,0,640,480],\"boxes\":[",
          [](long i) { return std::string(i ? "," : "") + "{\"box\":{\"tevclass\":\"umenu\"}}"; },
          "]}}"));
};

// The largest patcher of another shape: one object of as many members as fit, which the JSON
// library alone would read in time growing with the square of their number.
struct LargestObject {
  TempTree tree{"largest-object"};
  fs::path file = tree.write("pages/members.tevhelp",
                             fill(
                                 headless::kMaxPatcherBytes, "{\"patcher\":{\"rect\":[0,0,640,480]",
                                 [](long i) {
                                   char member[32];
                                   std::snprintf(member, sizeof member, ",\"%lx\":0", i);
                                   return std::string(member);
                                 },
                                 "}}"));
};

// The largest reference file: a class with as many see-also keys as fit, each a class that
// nothing documents, and its help page.
struct LargestReference {
  TempTree tree{"largest-reference"};
  fs::path ref =
      tree.write("root/refpages/big.tevref.xml",
                 fill(
                     headless::kMaxReferenceBytes, "<tevref class=\"big\"><digest>d</digest>",
                     [](long i) {
                       char name[32];
                       std::snprintf(name, sizeof name, "%lx", i);
                       return "<seealso name=\"" + std::string(name) + "\"/>";
                     },
                     "</tevref>"));
  fs::path file = tree.write(
      "pages/big.tevhelp",
      R"({"patcher":{"rect":[0,0,640,480],"boxes":[{"box":{"tevclass":"newobj","text":"quorvane"}}]}})");
};

// One run of `command` on `file`; the peak memory of the process is the row's figure.
void peak(benchmark::State& state, const TempTree& tree, const fs::path& file,
          const std::string& command) {
  std::vector<std::string> argv = {kExe,
                                   command,
                                   file.string(),
                                   "--root",
                                   tree.root().string(),
                                   "-o",
                                   (tree.path() / ("out." + command)).string()};
  ChildRun r = time_child_runs(state, argv);
  state.counters["peak_mib"] = (double)r.peak_kib / 1024.0;
}

void largest_patcher(benchmark::State& state, const char* command) {
  static LargestPatcher p;
  peak(state, p.tree, p.file, command);
}

void largest_object(benchmark::State& state, const char* command) {
  static LargestObject o;
  peak(state, o.tree, o.file, command);
}

void largest_reference(benchmark::State& state, const char* command) {
  static LargestReference r;
  peak(state, r.tree, r.file, command);
}

[[maybe_unused]] const bool registered = [] {
  // The peak is the same in every run: one is enough.
  for (const char* command : {"build", "render"}) {
    benchmark::RegisterBenchmark(("largest/patcher/" + std::string(command)).c_str(),
                                 largest_patcher, command)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
    benchmark::RegisterBenchmark(("largest/object/" + std::string(command)).c_str(), largest_object,
                                 command)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
    benchmark::RegisterBenchmark(("largest/reference/" + std::string(command)).c_str(),
                                 largest_reference, command)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
  }
  benchmark::RegisterBenchmark("word/render/2000000", render_word, 2000000L)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return true;
}();

}  // namespace

}  // namespace bench
