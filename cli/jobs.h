// Running many independent jobs (pages) in parallel worker processes. A host session is
// process-wide (one current host), so pages run side by side in processes, not threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

// What one job hands back to the process that started it.
struct JobResult {
  int status = 0;    // 0 done; anything else a failure, as the job defines it
  std::string text;  // whatever the caller wants back (lines to print, serialised findings)
};

// The processors this process may run on (at least 1): the default of -j.
int available_cores();

// Runs job(i) for every i < count and hands each result to done(i, result), in the order of
// i, in this process, as soon as it and every earlier one are in. With workers > 1 (and more
// than one job) the jobs run in up to `workers` processes forked from this one, each taking
// the next run of jobs when it finishes one, so they see this process as it was at the start;
// a worker that dies is replaced and its job gets status -1 and a text saying how it ended
// (no newline); the other unanswered jobs of its run run again (so a job may run twice when it
// shared a run with one that ended its worker).
// Otherwise they run here, one after the other. Standard output and error are flushed before
// the workers start; a job that writes to them directly is not kept in order.
//
// Each worker is given runs of consecutive jobs, shorter as fewer are left; with
// `starts_group`, a run ends where a group begins (a folder of pages, whose documentation a
// worker then reads once) when one begins near its end.
//
// With `idle`, this process does work of its own while the workers run: it calls idle() when
// no result is waiting, each call one short step (results wait meanwhile), until it returns
// false (nothing left). It is never called when the jobs run here; the caller does what is
// left after run_jobs returns (`while (idle()) {}`). A step must leave no host session open,
// since a worker that dies is replaced by a fork of this process.
void run_jobs(size_t count, int workers, const std::function<JobResult(size_t)>& job,
              const std::function<void(size_t, JobResult&)>& done,
              const std::function<bool(size_t)>& starts_group = nullptr,
              const std::function<bool()>& idle = nullptr);

}  // namespace cli
