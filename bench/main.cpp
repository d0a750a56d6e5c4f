// Runs the benchmarks and prints one table: every row with its cost per unit, then one line per
// goal. A row's figure is the median time of its iterations (CPU time of the measured work),
// and of its repetitions the lowest: the figures least disturbed by other work on the machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless/file_io.h"

namespace {

struct Row {
  double seconds = 0;  // per iteration
  double units = 1;    // units of work per iteration
  std::map<std::string, double> counters;
  std::string error;
};

class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!runs.empty()) std::fprintf(stderr, "  %s\n", runs[0].run_name.function_name.c_str());
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      std::string name = r.run_name.function_name;
      Row& row = rows_[name];
      if (r.error_occurred) {
        row.error = r.error_message;
        continue;
      }
      double s = r.iterations ? r.real_accumulated_time / (double)r.iterations : 0;
      auto median = r.counters.find("median");
      if (median != r.counters.end()) s = median->second.value;
      if (!seen_[name] || s < row.seconds) {
        row.seconds = s;
        row.counters.clear();
        for (const auto& [k, c] : r.counters) row.counters[k] = c.value;
        row.units = row.counters.count("units") ? row.counters["units"] : 1;
      }
      seen_[name] = true;
      order_.push_back(name);
    }
  }
  void Finalize() override {}

  const Row* get(const std::string& name) const {
    auto it = rows_.find(name);
    return it == rows_.end() || !it->second.error.empty() || !seen_.count(name) ? nullptr
                                                                                : &it->second;
  }
  const std::map<std::string, Row>& rows() const { return rows_; }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& n : order_)
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    for (const auto& [n, r] : rows_)
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    return out;
  }

 private:
  std::map<std::string, Row> rows_;
  std::map<std::string, bool> seen_;
  std::vector<std::string> order_;
};

std::string duration(double s) {
  char buf[32];
  if (s >= 1)
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  else if (s >= 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else if (s >= 1e-6)
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.0f ns", s * 1e9);
  return buf;
}

// The size at the end of a row name ("keys/build/100" -> 100), or -1.
long size_of(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return -1;
  char* end = nullptr;
  long n = std::strtol(name.c_str() + slash + 1, &end, 10);
  return end && *end == '\0' && end != name.c_str() + slash + 1 ? n : -1;
}

struct Goal {
  // Rows of the goal table leave out what they do not need.
  Goal(std::string name_, std::optional<double> figure_, double limit_, bool below_,
       std::string unit_, bool at_least_ = false, std::string skipped_ = {}, std::string note_ = {})
      : name(std::move(name_)),
        figure(figure_),
        limit(limit_),
        below(below_),
        unit(std::move(unit_)),
        at_least(at_least_),
        skipped(std::move(skipped_)),
        note(std::move(note_)) {}
  std::string name;
  std::optional<double> figure;
  double limit;
  bool below;  // the figure must stay below the limit, not at most it
  std::string unit;
  bool at_least;        // the figure must reach the limit instead
  std::string skipped;  // why the goal cannot be measured here; not a failure
  std::string note;     // said after the verdict
};

// One goal as printed: "goal NAME: FIGURE (LIMIT) VERDICT", or "goal NAME: skipped (WHY)".
struct GoalLine {
  std::string name, figure, limit, verdict, why;
  std::string text() const {
    if (verdict == "skipped") return "goal " + name + ": skipped (" + why + ")";
    return "goal " + name + ": " + figure + " (" + (limit.rfind("at least", 0) ? "limit " : "") +
           limit + ") " + verdict + (why.empty() ? "" : " (" + why + ")");
  }
};

// The options of this program, taken out of argv before the library sees it.
struct OwnOptions {
  std::string doc;        // --doc=FILE: write the goal table into FILE
  std::string check_doc;  // --check-doc=FILE: whether FILE's table lists exactly the goals
  std::string commit;     // --commit=ID: the commit measured, for the table
  int runs = 1;           // --runs=N: the whole suite N times; each goal the median run's
};

OwnOptions own_options(int* argc, char** argv) {
  OwnOptions o;
  int kept = 1;
  for (int i = 1; i < *argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--doc=", 0) == 0)
      o.doc = a.substr(6);
    else if (a.rfind("--check-doc=", 0) == 0)
      o.check_doc = a.substr(12);
    else if (a.rfind("--commit=", 0) == 0)
      o.commit = a.substr(9);
    else if (a.rfind("--runs=", 0) == 0)
      o.runs = std::max(1, std::atoi(a.c_str() + 7));
    else
      argv[kept++] = argv[i];
  }
  *argc = kept;
  return o;
}

// The load averages over 1, 5 and 15 minutes, as the system gives them.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return in ? a + " " + b + " " + c : "unknown";
}

// The goal table lies in the document between these lines, which bench/run --doc rewrites.
const char kTableBegin[] = "<!-- goal table: written by bench/run --doc -->";
const char kTableEnd[] = "<!-- end of the goal table -->";

bool read_text(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The text between the markers, or false when the document has no table.
bool table_of(const std::string& text, size_t* begin, size_t* end) {
  size_t b = text.find(kTableBegin), e = text.find(kTableEnd);
  if (b == std::string::npos || e == std::string::npos || e < b) return false;
  *begin = b + sizeof kTableBegin - 1;
  *end = e;
  return true;
}

// The goal names of the table's rows, in order.
std::vector<std::string> table_goals(const std::string& table) {
  std::vector<std::string> out;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0 || line.rfind("| Goal ", 0) == 0) continue;
    size_t bar = line.find(" |", 2);
    if (bar != std::string::npos) out.push_back(line.substr(2, bar - 2));
  }
  return out;
}

bool goals_match(const std::string& path, const std::vector<GoalLine>& lines, std::string* why) {
  std::string text;
  size_t b = 0, e = 0;
  if (!read_text(path, &text)) {
    *why = "cannot be read";
    return false;
  }
  if (!table_of(text, &b, &e)) {
    *why = "holds no goal table";
    return false;
  }
  std::vector<std::string> listed = table_goals(text.substr(b, e - b)), stated;
  for (const GoalLine& l : lines) stated.push_back(l.name);
  if (listed == stated) return true;
  *why = "the goal table lists";
  for (const std::string& n : listed) *why += " " + n;
  *why += "; bench/run states";
  for (const std::string& n : stated) *why += " " + n;
  *why += " (run bench/run --doc)";
  return false;
}

bool write_table(const std::string& path, const std::vector<GoalLine>& lines,
                 const std::string& commit, const std::string& load_before) {
  std::string text;
  size_t b = 0, e = 0;
  if (!read_text(path, &text) || !table_of(text, &b, &e)) {
    std::fprintf(stderr, "%s: no goal table to write into\n", path.c_str());
    return false;
  }
  char date[32];
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::string t = "\n\nMeasured " + std::string(date) + " at commit " +
                  (commit.empty() ? "unknown" : commit) + " on " +
                  std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores; load average " +
                  load_before + " at the start, " + load_average() + " at the end.\n\n" +
                  "| Goal | Figure | Limit | Verdict |\n|---|---|---|---|\n";
  for (const GoalLine& l : lines)
    t += "| " + l.name + " | " + (l.figure.empty() ? "-" : l.figure) + " | " + l.limit + " | " +
         l.verdict + (l.why.empty() ? "" : " (" + l.why + ")") + " |\n";
  text.replace(b, e - b, t + "\n");
  std::string err;
  if (!headless::write_file(path, text, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return false;
  }
  return true;
}

// The table of a run's rows (when `print`) and its goals.
std::vector<Goal> goals_of(const Collector& c, bool print) {
  auto per_unit = [&](const std::string& n) -> std::optional<double> {
    const Row* r = c.get(n);
    if (!r) return std::nullopt;
    return r->seconds / r->units;
  };
  auto seconds = [&](const std::string& n) -> std::optional<double> {
    const Row* r = c.get(n);
    if (!r) return std::nullopt;
    return r->seconds;
  };
  // The cost per unit above the row of size 0 ("keys/build/0"): what each further unit adds.
  auto marginal = [&](const std::string& prefix, long n) -> std::optional<double> {
    auto base = seconds(prefix + "0"), t = seconds(prefix + std::to_string(n));
    if (!base || !t || n <= 0) return std::nullopt;
    return (*t - *base) / (double)n;
  };
  auto sizes = [&](const std::string& prefix) {
    std::vector<long> out;
    for (const auto& [n, r] : c.rows())
      if (n.rfind(prefix, 0) == 0 && size_of(n) > 0 && c.get(n)) out.push_back(size_of(n));
    std::sort(out.begin(), out.end());
    return out;
  };

  // The table.
  if (print) {
    std::printf("%-22s %12s %14s  %s\n", "row", "per run", "per unit", "note");
    for (const std::string& n : c.order()) {
      const Row& r = c.rows().at(n);
      if (!r.error.empty()) {
        std::printf("%-22s %12s %14s  error: %s\n", n.c_str(), "-", "-", r.error.c_str());
        continue;
      }
      std::string unit_text = duration(r.seconds / r.units);
      std::string note;
      long size = size_of(n);
      if (n.rfind("keys/build/", 0) == 0 && size > 0) {
        if (auto m = marginal("keys/build/", size)) note = "each key adds " + duration(*m);
      } else if (n.rfind("check/", 0) == 0 && size > 0) {
        if (auto m = marginal("check/", size)) note = "each page adds " + duration(*m);
      } else if (n.rfind("boxes/session/", 0) == 0 && size > 0) {
        if (auto m = marginal("boxes/session/", size)) note = "each box adds " + duration(*m);
      }
      if (r.counters.count("syscalls"))
        note += (note.empty() ? "" : ", ") + std::to_string((long)r.counters.at("syscalls")) +
                " system calls";
      // Counters said in the note, each in its words.
      const struct {
        const char* counter;
        const char* format;
      } kSaid[] = {{"peak_mib", "peak %.1f MiB"},
                   {"growth_mib", "%.1f MiB more than at start"},
                   {"paired_ratio", "%.2fx the run before each"},
                   {"speedup", "%.2fx faster than one alone"},
                   {"slowest_ms", "slowest keystroke %.1f ms"}};
      for (const auto& said : kSaid)
        if (r.counters.count(said.counter)) {
          char buf[64];
          std::snprintf(buf, sizeof buf, said.format, r.counters.at(said.counter));
          note += (note.empty() ? "" : ", ") + std::string(buf);
        }
      if (r.counters.count("opens"))
        note += (note.empty() ? "" : ", ") + std::to_string((long)r.counters.at("opens")) +
                " open calls, the floor " + std::to_string((long)r.counters.at("floor_opens"));
      if (r.counters.count("files"))
        note += (note.empty() ? "" : ", ") + std::to_string((long)r.counters.at("files")) +
                " input files";
      std::printf("%-22s %12s %14s  %s\n", n.c_str(), duration(r.seconds).c_str(),
                  unit_text.c_str(), note.c_str());
    }
  }

  // The goals.
  auto ratio = [](std::optional<double> a, std::optional<double> b) -> std::optional<double> {
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  };
  // Largest over smallest cost per unit over the sizes of a row.
  auto spread = [&](const std::string& prefix) -> std::optional<double> {
    std::vector<long> s = sizes(prefix);
    if (s.size() < 2) return std::nullopt;
    double lo = INFINITY, hi = 0;
    for (long n : s) {
      double u = *per_unit(prefix + std::to_string(n));
      lo = std::min(lo, u);
      hi = std::max(hi, u);
    }
    return lo > 0 ? std::optional<double>(hi / lo) : std::nullopt;
  };
  // How much faster than n log n the marginal cost grows: the largest growth of the cost per
  // unit over the smallest size, divided by the growth of log n.
  auto growth = [&](const std::string& prefix, bool log_n) -> std::optional<double> {
    std::vector<long> s = sizes(prefix);
    if (s.size() < 2) return std::nullopt;
    auto first = marginal(prefix, s.front());
    if (!first || *first <= 0) return std::nullopt;
    double worst = 0;
    for (long n : s) {
      auto m = marginal(prefix, n);
      if (!m) return std::nullopt;
      double allowed = log_n ? std::log2((double)n) / std::log2((double)s.front()) : 1.0;
      worst = std::max(worst, (*m / *first) / allowed);
    }
    return worst;
  };
  // A flat row: the largest over the smallest marginal cost.
  auto marginal_spread = [&](const std::string& prefix) -> std::optional<double> {
    std::vector<long> s = sizes(prefix);
    if (s.size() < 2) return std::nullopt;
    double lo = INFINITY, hi = 0;
    for (long n : s) {
      auto m = marginal(prefix, n);
      if (!m) return std::nullopt;
      lo = std::min(lo, *m);
      hi = std::max(hi, *m);
    }
    return lo > 0 ? std::optional<double>(hi / lo) : std::nullopt;
  };
  // The median ratio of `name`'s runs to those just before each, else the ratio of its row to
  // `before`'s; `inverse`: the ratio the other way round (a speed-up).
  auto paired = [&](const std::string& name, const std::string& before,
                    bool inverse = false) -> std::optional<double> {
    std::optional<double> r = ratio(seconds(name), seconds(before));
    if (const Row* row = c.get(name))
      if (row->counters.count("paired_ratio")) r = row->counters.at("paired_ratio");
    if (!r || *r <= 0) return std::nullopt;
    return inverse ? 1 / *r : *r;
  };
  auto ms = [](std::optional<double> s) -> std::optional<double> {
    if (!s) return std::nullopt;
    return *s * 1000;
  };
  auto counter = [&](const std::string& n, const std::string& k) -> std::optional<double> {
    const Row* r = c.get(n);
    if (!r || !r->counters.count(k)) return std::nullopt;
    return r->counters.at(k);
  };
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::optional<double> peak;
  if (const Row* r = c.get("check/1000"))
    if (r->counters.count("peak_mib")) peak = r->counters.at("peak_mib");

  // The larger peak of the build and the render of one of the largest inputs.
  auto peak_of = [&](const std::string& prefix) -> std::optional<double> {
    std::optional<double> out;
    for (const char* command : {"build", "render"}) {
      const Row* r = c.get(prefix + command);
      if (!r || !r->counters.count("peak_mib")) return std::nullopt;
      out = std::max(out.value_or(0), r->counters.at("peak_mib"));
    }
    return out;
  };

  // What four threads of plain work gain on this machine: the most four jobs can.
  std::string machine_four;
  if (auto f = counter("machine/parallel/4", "speedup")) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "four threads of plain work: %.2fx", *f);
    machine_four = buf;
  }

  std::vector<Goal> goals = {
      {"build-floor-20", paired("page/build", "page/floor"), 1.5, false, "x"},
      {"build-floor-10000", paired("keys/build/10000", "keys/floor/10000"), 1.5, false, "x"},
      {"build-opens-10000",
       ratio(counter("keys/opens/10000", "opens"), counter("keys/opens/10000", "floor_opens")), 1.1,
       false, "x"},
      {"keys-n-log-n", growth("keys/build/", true), 2, false, "x"},
      {"boxes-lookup-flat", spread("boxes/lookup/"), 2, false, "x"},
      {"boxes-rebuild-flat", spread("boxes/rebuild/"), 2, false, "x"},
      {"boxes-session-flat", marginal_spread("boxes/session/"), 2, false, "x"},
      {"quorvanes-10000", seconds("boxes/quorvanes/10000"), 1, true, " s"},
      {"quorvanes-flat", spread("boxes/quorvanes/"), 2, false, "x"},
      {"files-search-flat", spread("files/search/"), 2, false, "x"},
      {"files-change-flat", spread("files/change/"), 2, false, "x"},
      {"process-build", paired("process/build", "process/read"), 2.5, false, "x"},
      {"check-1000-memory", peak, 64, true, " MiB"},
      {"check-linear", marginal_spread("check/"), 2, false, "x"},
      {"check-sees-1000", ratio(seconds("check/1000"), seconds("check-unseen/1000")), 2, false,
       "x"},
      {"word-2mb-render", seconds("word/render/2000000"), 1, true, " s"},
      {"site-check-1000", ratio(seconds("site/1000"), seconds("check/1000")), 3, false, "x"},
      {"site-search-10000", ms(seconds("site/search/10000")), 16, false, " ms"},
      {"site-search-slowest-10000", counter("site/search/10000", "slowest_ms"), 50, true, " ms"},
      {"site-bytes-linear",
       ratio(counter("site/bytes/10000", "bytes"), counter("site/bytes/1000", "bytes")), 11, false,
       "x"},
      {"render-jobs-4", paired("render/jobs/4", "render/jobs/1", true), 3, false, "x", true,
       cores < 4 ? std::to_string(cores) + " cores, fewer than 4" : "", machine_four},
      {"largest-patcher-memory", peak_of("largest/patcher/"), 2048, true, " MiB"},
      {"largest-reference-memory", peak_of("largest/reference/"), 2048, true, " MiB"},
      {"largest-object-build", seconds("largest/object/build"), 2, true, " s"},
      {"serve-change-1000", ratio(seconds("serve/change/1000"), seconds("serve/page")), 3, false,
       "x"},
      {"serve-change-flat", ratio(seconds("serve/change/1000"), seconds("serve/change/100")), 2,
       false, "x"},
      {"serve-requests", ratio(seconds("serve/requests"), seconds("serve/requests/static")), 2,
       false, "x"},
      {"lsp-keystroke-1000", ms(seconds("lsp/keystroke/1000")), 50, true, " ms"},
      {"lsp-memory-1000", counter("lsp/memory/1000", "growth_mib"), 64, true, " MiB"},
      // Wall time of the site with four jobs against one; a machine of fewer cores cannot show
      // it.
      {"site-j4-speedup", paired("site/wall/j4", "site/wall/j1", true), 3, false, "x", true,
       cores < 4 ? std::to_string(cores) + " cores, fewer than 4" : "", machine_four},
  };
  return goals;
}

// A goal's figure over several runs: the median one (the lower of the middle two), with that
// run's note.
Goal median_goal(const std::vector<std::vector<Goal>>& runs, size_t i) {
  std::vector<const Goal*> measured;
  for (const auto& r : runs)
    if (r[i].figure) measured.push_back(&r[i]);
  if (measured.empty()) return runs.back()[i];
  std::sort(measured.begin(), measured.end(),
            [](const Goal* x, const Goal* y) { return *x->figure < *y->figure; });
  return *measured[(measured.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  OwnOptions own = own_options(&argc, argv);
  const std::string load_before = load_average();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // A check of the document's table needs the goals' names alone: nothing is run.
  const int runs = own.check_doc.empty() ? own.runs : 1;
  std::vector<std::unique_ptr<Collector>> collected;
  for (int r = 0; r < runs; r++) {
    collected.push_back(std::make_unique<Collector>());
    if (!own.check_doc.empty()) break;
    std::fprintf(stderr, "running the benchmarks, run %d of %d (%ld cores)\n", r + 1, runs,
                 sysconf(_SC_NPROCESSORS_ONLN));
    benchmark::RunSpecifiedBenchmarks(collected.back().get());
  }
  benchmark::Shutdown();
  // The rows of the last run are printed; each goal is that of its median run.
  std::vector<std::vector<Goal>> each;
  for (size_t r = 0; r < collected.size(); r++)
    each.push_back(goals_of(*collected[r], r + 1 == collected.size()));
  std::vector<Goal> goals;
  for (size_t i = 0; i < each.back().size(); i++) goals.push_back(median_goal(each, i));

  std::printf("\n");
  int failed = 0;
  std::vector<GoalLine> lines;
  for (const Goal& g : goals) {
    char buf[64];
    GoalLine l;
    l.name = g.name;
    std::snprintf(buf, sizeof buf, "%s%g%s", g.at_least ? "at least " : "", g.limit,
                  g.unit.c_str());
    l.limit = buf;
    if (!g.skipped.empty()) {
      l.verdict = "skipped";
      l.why = g.skipped;
    } else if (!g.figure) {
      l.figure = "-";
      l.verdict = "FAIL";
      l.why = "not measured";
    } else {
      bool ok = g.at_least ? *g.figure >= g.limit
                : g.below  ? *g.figure < g.limit
                           : *g.figure <= g.limit;
      std::snprintf(buf, sizeof buf, "%.2f%s", *g.figure, g.unit.c_str());
      l.figure = buf;
      l.verdict = ok ? "ok" : "FAIL";
      l.why = g.note;
      if (each.size() > 1) {
        std::string all = "runs:";
        for (const auto& r : each) {
          std::optional<double> f;
          for (const Goal& x : r)
            if (x.name == g.name) f = x.figure;
          std::snprintf(buf, sizeof buf, " %.2f", f.value_or(NAN));
          all += buf;
        }
        l.why = l.why.empty() ? all : l.why + "; " + all;
      }
    }
    failed += l.verdict == "FAIL";
    std::printf("%s\n", l.text().c_str());
    lines.push_back(std::move(l));
  }
  if (!own.check_doc.empty()) {
    std::string why;
    if (!goals_match(own.check_doc, lines, &why)) {
      std::fprintf(stderr, "%s: %s\n", own.check_doc.c_str(), why.c_str());
      return 1;
    }
    return 0;
  }
  if (!own.doc.empty() && !write_table(own.doc, lines, own.commit, load_before)) return 2;
  return failed ? 1 : 0;
}
