// Clocks and child processes for the benchmarks. Every figure is CPU time (user and system),
// which a busy machine disturbs far less than wall time.
#pragma once

#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace bench {

// The median of `values` (the mean of the middle two of an even count); 0 when there are none.
double median(std::vector<double> values);

// The times of the iterations of one benchmark. Each is also the iteration's manual time; at
// the end the median goes to the counter "median", the figure that bench/run reports, since a
// busy machine disturbs a few iterations badly and the mean with them.
class Samples {
 public:
  explicit Samples(benchmark::State& state) : state_(state) {}
  ~Samples();
  void add(double seconds);

 private:
  benchmark::State& state_;
  std::vector<double> times_;
};

// The CPU time of the calling thread in seconds (system calls included).
double thread_cpu();

struct ChildRun {
  int status = -1;    // the exit status, -1 when the child did not exit normally
  double cpu = 0;     // user + system seconds of the child
  double wall = 0;    // seconds from the spawn to its end
  long peak_kib = 0;  // its peak resident memory
};

// Runs `argv` (argv[0] a path) with standard output and error going to /dev/null, through
// quorvane_bench_peak, which measures the child alone.
ChildRun run_child(const std::vector<std::string>& argv);

// Runs `argv` once per iteration of `state`, each run's processor time (or, with `wall`, its
// wall time) a sample. A run that exits with a status other than 0 (or 1, when `findings_ok`)
// ends the row with an error. The last run.
ChildRun time_child_runs(benchmark::State& state, const std::vector<std::string>& argv,
                         bool wall = false, bool findings_ok = false);

// As time_child_runs, with a run of `before` just before each run of `argv`: the median of the
// pairs' ratios (the run over the one before it) goes to the counter "paired_ratio". The two of
// a pair meet the same state of the machine, whose speed drifts between rows.
ChildRun time_paired_child_runs(benchmark::State& state, const std::vector<std::string>& argv,
                                const std::vector<std::string>& before, bool wall = false,
                                bool findings_ok = false);

}  // namespace bench
