// The parallel runner and the tree walk that build, render, check and site share.
#include "tool/common/common.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Jobs, ResultsComeInTheOrderOfTheJobsWhateverTheWorkers) {
  for (int workers : {1, 2, 4, 16}) {
    SCOPED_TRACE(workers);
    std::vector<size_t> order;
    std::set<pid_t> pids;
    cli::run_jobs(
        40, workers,
        [](size_t i) {
          // Later jobs finish first, so that out-of-order results must wait for their turn.
          usleep((useconds_t)((40 - i) * 200));
          return cli::JobResult{(int)(i % 3), std::to_string(i) + " " + std::to_string(getpid())};
        },
        [&](size_t i, cli::JobResult& r) {
          order.push_back(i);
          EXPECT_EQ(r.status, (int)(i % 3));
          EXPECT_EQ(r.text.substr(0, r.text.find(' ')), std::to_string(i));
          pids.insert((pid_t)std::stol(r.text.substr(r.text.find(' ') + 1)));
        });
    ASSERT_EQ(order.size(), 40u);
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(order[i], i);
    if (workers == 1) {
      EXPECT_EQ(pids, std::set<pid_t>{getpid()});  // in this process
    } else {
      EXPECT_FALSE(pids.count(getpid()));
      EXPECT_LE(pids.size(), (size_t)workers);
      EXPECT_GT(pids.size(), 1u);
    }
  }
}

TEST(Jobs, AWorkerThatDiesFailsItsJobAloneAndIsReplaced) {
  std::vector<cli::JobResult> got;
  cli::run_jobs(
      12, 3,
      [](size_t i) {
        if (i == 4 || i == 9) raise(SIGKILL);
        return cli::JobResult{0, std::string(100000, 'a' + (char)i)};  // larger than a pipe holds
      },
      [&](size_t, cli::JobResult& r) { got.push_back(r); });
  ASSERT_EQ(got.size(), 12u);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    if (i == 4 || i == 9) {
      EXPECT_EQ(got[i].status, -1);
      EXPECT_EQ(got[i].text, "the worker process was killed by signal 9 (Killed)");
    } else {
      EXPECT_EQ(got[i].status, 0);
      EXPECT_EQ(got[i].text, std::string(100000, 'a' + (char)i));
    }
  }
}

TEST(Jobs, WorkOfItsOwnInStepsWhileTheWorkersRun) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    const size_t kSteps = 50;
    size_t steps = 0, delivered = 0, steps_before_last = 0;
    auto idle = [&] {
      if (steps == kSteps) return false;
      steps++;
      return steps < kSteps;
    };
    cli::run_jobs(
        12, workers,
        [](size_t i) {
          usleep(20000);
          return cli::JobResult{0, std::to_string(i)};
        },
        [&](size_t i, cli::JobResult& r) {
          EXPECT_EQ(r.text, std::to_string(i));
          EXPECT_EQ(i, delivered++);
          if (i == 11) steps_before_last = steps;
        },
        nullptr, idle);
    EXPECT_EQ(delivered, 12u);
    if (workers == 1)
      EXPECT_EQ(steps, 0u);  // never called when the jobs run here
    else
      EXPECT_EQ(steps_before_last, kSteps);  // all done while the workers ran
    while (idle()) {
    }
    EXPECT_EQ(steps, kSteps);
  }
}

// Left early, by a cancel or by a result whose handling throws, run_jobs returns at once and
// leaves no worker behind, though the workers' jobs would go on for a minute.
TEST(Jobs, LeftEarlyItReturnsSoonAndKillsItsWorkers) {
  for (bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "cancelled" : "done threw");
    testsupport::TempDir tmp;
    const fs::path pids = tmp.path() / "pids";
    std::atomic<bool> cancel = false;
    std::thread canceller;
    auto job = [&](size_t i) {
      std::ofstream(pids, std::ios::app) << getpid() << "\n";
      if (i >= 10) sleep(60);  // the first run (jobs 0 to 9) ends at once
      return cli::JobResult{0, ""};
    };
    auto workers = [&] {
      std::set<pid_t> all;
      std::ifstream in(pids);
      for (pid_t pid; in >> pid;) all.insert(pid);
      return all;
    };
    auto done = [&](size_t, cli::JobResult&) {
      // Both workers are at their jobs before the run is left.
      for (int i = 0; i < 1000 && workers().size() < 2; i++) usleep(10000);
      if (!by_cancel) throw std::runtime_error("stop");
      if (!canceller.joinable())
        canceller = std::thread([&] {
          usleep(100000);
          cancel = true;
        });
    };
    auto start = std::chrono::steady_clock::now();
    size_t threw = 0;
    try {
      cli::run_jobs(40, 2, job, done, nullptr, nullptr, &cancel);
    } catch (const std::runtime_error&) {
      threw++;
    }
    if (canceller.joinable()) canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(threw, by_cancel ? 0u : 1u);
    ASSERT_EQ(workers().size(), 2u);
    for (pid_t pid : workers()) {
      EXPECT_NE(pid, getpid());
      EXPECT_EQ(kill(pid, 0), -1) << pid << " is still there";  // killed and waited for
    }
  }
}

// A worker whose parent is killed (nothing of the parent's runs then) ends with it.
TEST(Jobs, WorkersEndWithTheirParent) {
  testsupport::TempDir tmp;
  const fs::path pids = tmp.path() / "pids";
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    cli::run_jobs(
        8, 2,
        [&](size_t) {
          std::ofstream(pids, std::ios::app) << getpid() << "\n";
          sleep(60);
          return cli::JobResult{};
        },
        [](size_t, cli::JobResult&) {});
    _exit(0);
  }
  std::set<pid_t> workers;
  for (int i = 0; i < 1000 && workers.size() < 2; i++) {
    usleep(10000);
    workers.clear();
    std::ifstream in(pids);
    for (pid_t pid; in >> pid;) workers.insert(pid);
  }
  ASSERT_EQ(workers.size(), 2u);
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  // Gone, or a zombie that whoever took it over has not yet waited for.
  auto running = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
    return line[line.rfind(')') + 2] != 'Z';
  };
  for (pid_t pid : workers) {
    for (int i = 0; i < 500 && running(pid); i++) usleep(10000);
    EXPECT_FALSE(running(pid)) << pid << " plays on for nobody";
    if (running(pid)) kill(pid, SIGKILL);
  }
}

TEST(Jobs, NoJobsAndOneJob) {
  size_t calls = 0;
  cli::run_jobs(
      0, 4, [](size_t) { return cli::JobResult{}; }, [&](size_t, cli::JobResult&) { calls++; });
  EXPECT_EQ(calls, 0u);
  cli::run_jobs(
      1, 4,
      [](size_t) {
        return cli::JobResult{0, std::to_string(getpid())};
      },
      [&](size_t, cli::JobResult& r) {
        calls++;
        EXPECT_EQ(r.text, std::to_string(getpid()));  // one job runs here
      });
  EXPECT_EQ(calls, 1u);
  EXPECT_GE(cli::available_cores(), 1);
}

TEST(Tree, FilesBelowAFolderInByteOrderWithoutLinkedFolders) {
  testsupport::TempDir tmp;
  for (const char* f : {"b/z.tevhelp", "a/y.tevhelp", "a/B.tevhelp", "a/sub/x.tevhelp", "c.tevhelp",
                        "a/not.txt", "a/.tevhelp.bak"})
    tmp.write(std::string("docs/") + f, "{}");
  tmp.write("elsewhere/far.tevhelp", "{}");
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "docs" / "linked");
  fs::create_directory(tmp.path() / "docs" / "a" / "folder.tevhelp");
  const std::string d = (tmp.path() / "docs").string();
  std::vector<cli::TreeProblem> problems;
  auto files = cli::files_below(d, ".tevhelp", &problems);
  EXPECT_EQ(files,
            (std::vector<std::string>{d + "/a/B.tevhelp", d + "/a/sub/x.tevhelp",
                                      d + "/a/y.tevhelp", d + "/b/z.tevhelp", d + "/c.tevhelp"}));
  EXPECT_TRUE(problems.empty());

  // Inputs: folders give their files, other inputs stand as they are, in the order given.
  auto inputs =
      cli::collect_inputs({d + "/b", "missing.tevhelp", d + "/a/sub"}, ".tevhelp", &problems);
  EXPECT_EQ(inputs, (std::vector<std::string>{d + "/b/z.tevhelp", "missing.tevhelp",
                                              d + "/a/sub/x.tevhelp"}));
  EXPECT_TRUE(cli::any_folder({"missing.tevhelp", d}));
  EXPECT_FALSE(cli::any_folder({"missing.tevhelp", d + "/c.tevhelp"}));
  EXPECT_EQ(cli::working_folder(d + "/c.tevhelp"), d);
  EXPECT_EQ(cli::working_folder("c.tevhelp"), ".");
  EXPECT_EQ(cli::working_folder(d), d);
}

}  // namespace
