#include "cli/site_jobs.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cli::site {

namespace {

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

// A worker: takes every `jobs`-th piece after `first` and writes each result as its index,
// its length and its bytes.
[[noreturn]] void worker(int fd, size_t first, size_t count, int jobs,
                         const std::function<std::string(size_t)>& work) {
  for (size_t i = first + 1; i < count; i += (size_t)jobs) {
    std::string r = work(i);
    std::uint64_t head[2] = {i, r.size()};
    if (!write_all(fd, head, sizeof head) || !write_all(fd, r.data(), r.size())) _exit(1);
  }
  close(fd);
  _exit(0);
}

// Reads what one worker wrote so far; a record is taken once whole.
struct Reader {
  int fd = -1;
  pid_t pid = -1;
  std::string buffer;
};

void take_records(Reader* r, std::vector<std::string>* results, std::vector<bool>* done) {
  for (;;) {
    if (r->buffer.size() < 16) return;
    std::uint64_t head[2];
    std::memcpy(head, r->buffer.data(), sizeof head);
    if (r->buffer.size() < 16 + head[1]) return;
    if (head[0] < results->size()) {
      (*results)[head[0]] = r->buffer.substr(16, head[1]);
      (*done)[head[0]] = true;
    }
    r->buffer.erase(0, 16 + head[1]);
  }
}

}  // namespace

std::vector<std::string> run_jobs(size_t count, int jobs,
                                  const std::function<std::string(size_t)>& work,
                                  const std::function<std::string(size_t)>& lost) {
  std::vector<std::string> results(count);
  if (jobs > (int)count) jobs = (int)count;
  if (jobs <= 1) {
    for (size_t i = 0; i < count; i++) results[i] = work(i);
    return results;
  }
  // The first piece is done here: what it reads once for the whole process (the reference
  // files, the listings of the searched folders) is then read before the workers start, and
  // they share it instead of each reading it again.
  results[0] = work(0);
  std::fflush(nullptr);  // nothing buffered is written twice by the workers
  std::vector<Reader> readers;
  for (int w = 0; w < jobs; w++) {
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      break;
    }
    if (pid == 0) {
      close(fds[0]);
      for (const Reader& r : readers) close(r.fd);
      worker(fds[1], (size_t)w, count, jobs, work);
    }
    close(fds[1]);
    readers.push_back({fds[0], pid, {}});
  }
  std::vector<bool> done(count, false);
  done[0] = true;
  std::vector<pollfd> polls;
  for (const Reader& r : readers) polls.push_back({r.fd, POLLIN, 0});
  size_t open = readers.size();
  char chunk[1 << 16];
  while (open > 0) {
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t k = 0; k < polls.size(); k++) {
      if (polls[k].fd < 0 || !(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(polls[k].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        readers[k].buffer.append(chunk, (size_t)n);
        take_records(&readers[k], &results, &done);
        continue;
      }
      close(polls[k].fd);
      polls[k].fd = -1;
      open--;
    }
  }
  for (const Reader& r : readers) {
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Work that no worker finished (a worker that could not start, or died) is done here, unless
  // its worker died on it: then it is lost rather than tried again in this process.
  std::vector<bool> started(count, false);
  for (size_t w = 0; w < readers.size(); w++)
    for (size_t i = w + 1; i < count; i += (size_t)jobs) started[i] = true;
  for (size_t i = 0; i < count; i++)
    if (!done[i]) results[i] = started[i] ? lost(i) : work(i);
  return results;
}

}  // namespace cli::site
