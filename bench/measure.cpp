/*
 * Runs commands as child processes and turns their times into benchmark samples and medians.
 * time_runs drives the loop: run_child starts a helper program that runs the command and prints
 * one line of figures, which comes back through a pipe and is parsed into a ChildRun. The chosen
 * time goes to Samples, which hands it to the benchmark state and keeps it for the median written
 * when it is destroyed.
 */
#include "bench/measure.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

extern char** environ;

namespace bench {

namespace {

double seconds(const timespec& t) { return (double)t.tv_sec + (double)t.tv_nsec * 1e-9; }

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  // Sorted {1, 3, 5} gives index 1, so 3; sorted {1, 2, 3, 4} gives (2 + 3) / 2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Samples::~Samples() {
  // Written on destruction, so the state must outlive this object; a row without samples gets no
  // counter.
  if (!times_.empty()) state_.counters["median"] = median(times_);
}

void Samples::add(double seconds) {
  times_.push_back(seconds);
  state_.SetIterationTime(seconds);
}

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return seconds(t);
}

ChildRun run_child(const std::vector<std::string>& argv) {
  ChildRun r;
  static const std::string kPeak = QUORVANE_BUILD_DIR "/quorvane_bench_peak";
  // These pointers borrow from kPeak and argv, which both outlive the spawn.
  std::vector<char*> args{const_cast<char*>(kPeak.c_str())};
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The duplicate on descriptor 1 loses close-on-exec, while both original pipe ends close at the
  // exec.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = -1;
  int err = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While the parent holds a write end, the read loop below would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; !err && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
  close(fds[0]);
  if (err) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  r.wall = seconds(t1) - seconds(t0);
  // "0 1.250000 20480" gives status 0, 1.25 seconds and 20480 KiB; fewer than three fields count
  // as a failed run.
  if (std::sscanf(out.c_str(), "%d %lf %ld", &r.status, &r.cpu, &r.peak_kib) != 3) r.status = -1;
  return r;
}

namespace {

ChildRun time_runs(benchmark::State& state, const std::vector<std::string>& argv,
                   const std::vector<std::string>* before, bool wall, bool findings_ok) {
  Samples samples(state);
  std::vector<double> ratios;
  ChildRun r;
  auto ok = [&](const ChildRun& run) {
    return run.status == 0 || (findings_ok && run.status == 1);
  };
  for (auto _ : state) {
    ChildRun base;
    if (before) base = run_child(*before);
    r = run_child(argv);
    if (!ok(r) || (before && !ok(base))) {
      // When both runs fail, the status of the main run is the one reported.
      int status = ok(r) ? base.status : r.status;
      state.SkipWithError(("exit status " + std::to_string(status)).c_str());
      break;
    }
    double took = wall ? r.wall : r.cpu, base_took = wall ? base.wall : base.cpu;
    samples.add(took);
    // A zero baseline gives no ratio, but the run stays among the samples.
    if (before && base_took > 0) ratios.push_back(took / base_took);
  }
  if (!ratios.empty()) state.counters["paired_ratio"] = median(ratios);
  return r;
}

}  // namespace

ChildRun time_child_runs(benchmark::State& state, const std::vector<std::string>& argv, bool wall,
                         bool findings_ok) {
  return time_runs(state, argv, nullptr, wall, findings_ok);
}

ChildRun time_paired_child_runs(benchmark::State& state, const std::vector<std::string>& argv,
                                const std::vector<std::string>& before, bool wall,
                                bool findings_ok) {
  return time_runs(state, argv, &before, wall, findings_ok);
}

}  // namespace bench
