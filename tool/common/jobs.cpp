#include "tool/common/common.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <vector>

namespace cli {

namespace {

// A worker and the channel to it: the parent sends runs of jobs (the first and how many), the
// worker sends back the results of each run, each as a header (number, status, length) and the
// text. Consecutive jobs go to one worker because neighbouring pages share their folder, whose
// documentation a worker then reads once for them all. A worker holds its next run before it
// ends the one it works on, so that it never waits for this process to read its results.
struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::deque<std::pair<size_t, size_t>> runs;  // runs [first, end) given and not all answered
  size_t next = 0;                             // the first job of runs.front() not answered
  std::string in;
  bool busy() const { return !runs.empty(); }
};
constexpr size_t kRunsAhead = 2;  // runs a worker holds at once

struct Header {
  std::uint64_t job;
  std::int32_t status;
  std::uint64_t size;
};
constexpr size_t kHeaderBytes = 8 + 4 + 8;

bool send_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

bool recv_all(int fd, char* data, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, data, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= (size_t)r;
  }
  return true;
}

// Runs job `i` and appends its result to `out`.
void add_result(std::string& out, std::uint64_t i, const std::function<JobResult(size_t)>& job) {
  JobResult r;
  try {
    r = job((size_t)i);
  } catch (const std::exception& e) {
    r = {2, std::string("internal error: ") + e.what() + "\n"};
  }
  char head[kHeaderBytes];
  std::int32_t status = r.status;
  std::uint64_t size = r.text.size();
  std::memcpy(head, &i, 8);
  std::memcpy(head + 8, &status, 4);
  std::memcpy(head + 12, &size, 8);
  out.append(head, sizeof head);
  out += r.text;
}

// The results of a run are sent together when it ends (or when they grow large): every message
// wakes the parent, and a wake-up per job cost the workers more than the channel itself.
[[noreturn]] void worker_main(int fd, const std::function<JobResult(size_t)>& job) {
  constexpr size_t kFlushBytes = 1 << 20;
  std::string out;
  for (;;) {
    std::uint64_t run[2] = {0, 0};
    if (!recv_all(fd, reinterpret_cast<char*>(run), sizeof run)) _exit(0);
    for (std::uint64_t i = run[0]; i < run[0] + run[1]; i++) {
      add_result(out, i, job);
      if (out.size() >= kFlushBytes || i + 1 == run[0] + run[1]) {
        // A worker that cannot send ends.
        if (!send_all(fd, out.data(), out.size())) _exit(1);
        out.clear();
      }
    }
  }
}

bool spawn(Worker& w, std::vector<Worker>& all, const std::function<JobResult(size_t)>& job) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // A worker ends with this process, however that ends (a signal that kills it, say), instead
    // of playing the rest of its runs for nobody. (The death signal follows the thread that
    // forks: run_jobs is called from threads that last as long as its workers.)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // The other workers' channels belong to the parent alone: a worker holding one would keep
    // its peer from ever seeing the end of it.
    for (Worker& other : all)
      if (other.fd >= 0) close(other.fd);
    close(fds[0]);
    worker_main(fds[1], job);
  }
  close(fds[1]);
  w = Worker{};
  w.pid = pid;
  w.fd = fds[0];
  return true;
}

// The workers of one run_jobs. Those still there when it is left early (the run was cancelled,
// or a result's handling threw) are killed and waited for: none is left working for nobody.
struct Pool {
  std::vector<Worker> workers;
  explicit Pool(size_t n) : workers(n) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (Worker& w : workers)
      if (w.pid > 0) kill(w.pid, SIGKILL);
    for (Worker& w : workers) {
      if (w.fd >= 0) close(w.fd);
      if (w.pid > 0) waitpid(w.pid, nullptr, 0);
    }
  }
};

// How often a parent waiting for results looks whether the run was cancelled.
constexpr int kCancelTickMs = 20;

std::string how_it_ended(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) < 0) return "the worker process was lost";
  if (WIFSIGNALED(st))
    return std::string("the worker process was killed by signal ") + std::to_string(WTERMSIG(st)) +
           " (" + strsignal(WTERMSIG(st)) + ")";
  return "the worker process ended with status " + std::to_string(WEXITSTATUS(st));
}

// Takes the complete results out of w.in.
void take_results(Worker& w, std::map<size_t, JobResult>& ready) {
  size_t at = 0;
  for (;;) {
    if (w.in.size() - at < kHeaderBytes) break;
    Header h;
    std::memcpy(&h.job, w.in.data() + at, 8);
    std::memcpy(&h.status, w.in.data() + at + 8, 4);
    std::memcpy(&h.size, w.in.data() + at + 12, 8);
    if (w.in.size() - at - kHeaderBytes < h.size) break;
    ready[(size_t)h.job] = {h.status, w.in.substr(at + kHeaderBytes, (size_t)h.size)};
    at += kHeaderBytes + (size_t)h.size;
    if (w.busy() && (size_t)h.job == w.next && ++w.next == w.runs.front().second) {
      w.runs.pop_front();
      if (w.busy()) w.next = w.runs.front().first;
    }
  }
  w.in.erase(0, at);
}

template <class Cancelled>
void run_here(size_t count, const std::function<JobResult(size_t)>& job,
              const std::function<void(size_t, JobResult&)>& done, Cancelled cancelled) {
  for (size_t i = 0; i < count && !cancelled(); i++) {
    JobResult r = job(i);
    done(i, r);
  }
}

}  // namespace

int available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

void run_jobs(size_t count, int workers, const std::function<JobResult(size_t)>& job,
              const std::function<void(size_t, JobResult&)>& done,
              const std::function<bool(size_t)>& starts_group, const std::function<bool()>& idle,
              const std::atomic<bool>* cancel) {
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (workers <= 1 || count <= 1) return run_here(count, job, done, cancelled);
  // Runs shrink as the jobs run out (a share of what is left for each worker, at most 64), so
  // that the workers finish at about the same time: a worker that was slowed down, or took
  // slower pages, is left only a short run when the others finish. A run ends where a group
  // starts when one starts near where it would end, so that a worker reads a group's
  // documentation once.
  size_t next = 0;                                 // the first job not given out
  std::deque<std::pair<size_t, size_t>> returned;  // runs [first, end) of workers that died
  auto next_run = [&]() -> std::pair<size_t, size_t> {
    if (!returned.empty()) {
      auto r = returned.front();
      returned.pop_front();
      return r;
    }
    const size_t size = std::clamp((count - next) / ((size_t)workers * 2), (size_t)1, (size_t)64);
    size_t end = std::min(count, next + size);
    if (starts_group && end < count) {
      size_t best = 0, best_distance = 0;
      for (size_t j = next + size / 2 + 1; j < count && j <= end + size / 2; j++) {
        size_t distance = j > end ? j - end : end - j;
        if (starts_group(j) && (!best || distance < best_distance)) {
          best = j;
          best_distance = distance;
        }
      }
      if (best) end = best;
    }
    std::pair<size_t, size_t> r{next, end};
    next = end;
    return r;
  };
  auto more = [&] { return !returned.empty() || next < count; };
  Pool workers_of(std::min((size_t)workers, count));
  std::vector<Worker>& pool = workers_of.workers;
  size_t delivered = 0;
  std::map<size_t, JobResult> ready;

  // The worker is gone, on its first run (a run's results come when it ends); the runs after it
  // were not begun and go back whole. Alone on one job, that job fails; on a longer run, which of
  // its unanswered jobs it died on is not known, so each of them runs again alone, and the one
  // that ends its worker then fails by itself.
  auto lost = [&](Worker& w) {
    close(w.fd);
    std::vector<std::pair<size_t, size_t>> back;
    if (w.busy()) {
      auto [first, end] = w.runs.front();
      if (end - w.next == 1) {
        ready[w.next] = {-1, how_it_ended(w.pid)};
      } else {
        waitpid(w.pid, nullptr, 0);
        for (size_t j = w.next; j < end; j++) back.push_back({j, j + 1});
      }
      back.insert(back.end(), std::next(w.runs.begin()), w.runs.end());
    } else {
      waitpid(w.pid, nullptr, 0);
    }
    returned.insert(returned.begin(), back.begin(), back.end());
    w = Worker{};
  };
  // Gives the worker runs until it holds kRunsAhead of them; when none is left and it holds
  // none, the end of its channel tells it to stop.
  auto give = [&](Worker& w) {
    while (w.fd >= 0 && w.runs.size() < kRunsAhead && more()) {
      auto [first, end] = next_run();
      std::uint64_t run[2] = {first, end - first};
      if (!w.busy()) w.next = first;
      w.runs.push_back({first, end});
      if (!send_all(w.fd, reinterpret_cast<const char*>(run), sizeof run)) lost(w);
    }
    if (w.fd >= 0 && !w.busy()) shutdown(w.fd, SHUT_WR);
  };
  auto start = [&](Worker& w) {
    if (!spawn(w, pool, job)) return false;
    give(w);
    return true;
  };

  size_t started = 0;
  for (Worker& w : pool)
    if (start(w)) started++;
  // No process could be made: the jobs still run, one after the other.
  if (started == 0) return run_here(count, job, done, cancelled);

  bool idle_more = bool(idle);
  std::vector<char> buf(1 << 16);
  while (delivered < count && !cancelled()) {
    std::vector<pollfd> fds;
    std::vector<Worker*> who;
    for (Worker& w : pool)
      if (w.fd >= 0 && w.busy()) {
        fds.push_back({w.fd, POLLIN, 0});
        who.push_back(&w);
      }
    if (fds.empty()) {
      // Every worker is gone: what is left runs here.
      for (; delivered < count && !cancelled(); delivered++) {
        if (!ready.count(delivered)) ready[delivered] = job(delivered);
        done(delivered, ready[delivered]);
        ready.erase(delivered);
      }
      break;
    }
    // While this process has work of its own, it only looks whether results came in, and does
    // a step of that work when none did.
    int polled = poll(fds.data(), fds.size(), idle_more ? 0 : cancel ? kCancelTickMs : -1);
    if (polled < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled == 0) {
      if (idle_more) idle_more = idle();
      continue;
    }
    for (size_t k = 0; k < fds.size(); k++) {
      if (!fds[k].revents) continue;
      Worker& w = *who[k];
      ssize_t got = recv(w.fd, buf.data(), buf.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        w.in.append(buf.data(), (size_t)got);
        take_results(w, ready);
        give(w);
        continue;
      }
      lost(w);
      if (more()) start(w);
    }
    for (; ready.count(delivered); delivered++) {
      done(delivered, ready[delivered]);
      ready.erase(delivered);
    }
  }

  // Left early (cancelled), the workers are killed on the way out; otherwise each ends once its
  // channel does.
  if (delivered < count) return;
  for (Worker& w : pool) {
    if (w.fd >= 0) close(w.fd);
    if (w.pid > 0) waitpid(w.pid, nullptr, 0);
    w = Worker{};
  }
}

}  // namespace cli
