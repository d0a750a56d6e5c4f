// The host's file layer: owning descriptors, the atomic writer, real paths.
#include "host/headless/file_io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace headless {

void Fd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

std::string real_path(const std::string& path, int* err) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) {
    if (err) *err = errno ? errno : ENOENT;
    return std::string();
  }
  std::string s(r);
  std::free(r);
  return s;
}

Fd open_for_reading(const std::string& path, ReadFailure* why) {
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) *why = {ReadFailure::open, errno};
  return fd;
}

bool read_regular(int fd, size_t limit, std::string* data, ReadFailure* why, struct stat* state) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = {ReadFailure::read, errno};
    return false;
  }
  if (state) *state = st;
  return read_regular_as(fd, st, limit, data, why);
}

bool read_regular_as(int fd, const struct stat& st, size_t limit, std::string* data,
                     ReadFailure* why) {
  if (S_ISDIR(st.st_mode)) {
    *why = {ReadFailure::folder, EISDIR};
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = {ReadFailure::not_regular, EINVAL};
    return false;
  }
  if ((uintmax_t)st.st_size > limit) {
    *why = {ReadFailure::too_large, EFBIG};
    return false;
  }
  data->clear();
  data->reserve((size_t)st.st_size);
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = {ReadFailure::read, errno};
      return false;
    }
    if (n == 0) return true;
    if (data->size() + (size_t)n > limit) {
      *why = {ReadFailure::too_large, EFBIG};
      return false;
    }
    data->append(buf, (size_t)n);
  }
}

bool read_regular(const std::string& path, size_t limit, std::string* data, ReadFailure* why) {
  Fd fd = open_for_reading(path, why);
  return fd && read_regular(fd.get(), limit, data, why);
}

namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fail(std::string* err, const std::string& path, int error) {
  if (err) *err = path + ": cannot write: " + std::strerror(error);
  return false;
}

// Writes all of `text` to `fd`; 0 or the error.
int write_all(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += (size_t)w;
  }
  return 0;
}

// While a temporary has a name, the signals that would end the process remove it first and then
// end the process as they would have. Signals the process ignores or handles are left alone.
const int kDeadlySignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr size_t kSignalCount = sizeof kDeadlySignals / sizeof kDeadlySignals[0];
const char* volatile g_named_temporary = nullptr;

extern "C" void remove_temporary_and_die(int sig) {
  if (const char* name = g_named_temporary) unlink(name);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns
}

class RemovedOnSignal {
 public:
  RemovedOnSignal() {
    for (size_t i = 0; i < kSignalCount; i++) {
      struct sigaction now {};
      installed_[i] = sigaction(kDeadlySignals[i], nullptr, &old_[i]) == 0 &&
                      old_[i].sa_handler == SIG_DFL && !(old_[i].sa_flags & SA_SIGINFO);
      if (!installed_[i]) continue;
      now.sa_handler = remove_temporary_and_die;
      sigemptyset(&now.sa_mask);
      sigaction(kDeadlySignals[i], &now, nullptr);
    }
  }
  ~RemovedOnSignal() {
    for (size_t i = 0; i < kSignalCount; i++)
      if (installed_[i]) sigaction(kDeadlySignals[i], &old_[i], nullptr);
    g_named_temporary = nullptr;
  }
  // From now on the temporary `name` is ours to remove.
  void arm(const char* name) { g_named_temporary = name; }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  struct sigaction old_[kSignalCount] {};
  bool installed_[kSignalCount]{};
};

volatile sig_atomic_t g_held_signal = 0;
int g_holders = 0;  // HeldSignals alive (on the thread that makes them)

extern "C" void note_held_signal(int sig) {
  if (g_held_signal) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_held_signal = sig;
}

}  // namespace

HeldSignals::HeldSignals() {
  static_assert(kSignalCount <= sizeof installed_);
  if (g_holders++ > 0) return;  // the outer one holds them already
  for (size_t i = 0; i < kSignalCount; i++) {
    struct sigaction now {};
    installed_[i] = sigaction(kDeadlySignals[i], nullptr, &old_[i]) == 0 &&
                    old_[i].sa_handler == SIG_DFL && !(old_[i].sa_flags & SA_SIGINFO);
    if (!installed_[i]) continue;
    now.sa_handler = note_held_signal;
    sigemptyset(&now.sa_mask);
    sigaction(kDeadlySignals[i], &now, nullptr);
  }
}

HeldSignals::~HeldSignals() {
  if (--g_holders > 0) return;
  for (size_t i = 0; i < kSignalCount; i++)
    if (installed_[i]) sigaction(kDeadlySignals[i], &old_[i], nullptr);
  if (int sig = g_held_signal) {
    g_held_signal = 0;
    raise(sig);  // the default action now: the process ends as the signal would have ended it
  }
}

int HeldSignals::caught() { return g_held_signal; }

namespace {

// Fills the last six characters of `name` with random letters. The generator is seeded once per
// process and thread (a forked worker seeds its own, so that workers do not try the same names
// in step); setting up the system's random source for every file cost more than the write.
void randomize(std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random;
  thread_local pid_t seeded_for = 0;
  if (seeded_for != getpid()) {
    seeded_for = getpid();
    std::random_device device;
    random.seed(((std::uint64_t)device() << 32) ^ device() ^ (std::uint64_t)seeded_for);
  }
  for (size_t i = name.size() - 6; i < name.size(); i++)
    name[i] = kLetters[random() % (sizeof kLetters - 1)];
}

// Writes `text` into a new file beside `path` and renames it over `path`. `old` is the file
// replaced (its owner, group and mode are kept), or null.
bool replace(const std::string& path, std::string_view text, const struct stat* old,
             bool unnamed_allowed, std::string* err) {
  std::string dir = folder_of(path);
  std::string name = temporary_name(path);
  Fd fd;
  if (unnamed_allowed) {
    fd.reset(open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(err, path, errno);
  }
  bool unnamed = bool(fd);
  bool named = false;
  RemovedOnSignal cleanup;
  if (!unnamed) {
    for (int tries = 0; tries < 100 && !fd; tries++) {
      randomize(name);
      fd.reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd && errno != EEXIST) return fail(err, path, errno);
    }
    if (!fd) return fail(err, path, EEXIST);
    named = true;
    cleanup.arm(name.c_str());
  }
  int failure = 0;
  auto give_up = [&](int error) {
    if (named) unlink(name.c_str());
    return fail(err, path, error);
  };
  mode_t mode;
  if (old) {
    // The owner and group stay where the user may give them (root always may).
    if (fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      // else the new file is the writer's own
    }
    mode = old->st_mode & 01777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd.get(), mode) != 0) return give_up(errno);
  if ((failure = write_all(fd.get(), text)) != 0) return give_up(failure);
  if (fsync(fd.get()) != 0) return give_up(errno);
  if (unnamed) {
    // The complete file gets a random hidden name; a name that is taken is never followed.
    std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    for (int tries = 0; tries < 100 && !named; tries++) {
      randomize(name);
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = true;
        cleanup.arm(name.c_str());
      } else if (errno != EEXIST)
        return give_up(errno);
    }
    if (!named) return give_up(EEXIST);
  }
  if (close(fd.release()) != 0) return give_up(errno);
  if (std::rename(name.c_str(), path.c_str()) != 0) return give_up(errno);
  named = false;
  cleanup.arm(nullptr);
  Fd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.get());
  return true;
}

// Opens what `path` names and writes `text` into it as it is (truncated first when it turns out
// to be a regular file, as through a link).
bool write_through(const std::string& path, std::string_view text, std::string* err) {
  Fd fd(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    int error = errno;
    if (error == EISDIR) {
      if (err) *err = path + ": is a folder";
      return false;
    }
    // A link that leads nowhere: its name exists, what it leads to does not.
    char to[PATH_MAX];
    ssize_t n = error == ENOENT ? readlink(path.c_str(), to, sizeof to) : -1;
    if (n >= 0 && (size_t)n < sizeof to) {
      if (err)
        *err = path + ": cannot write: a link to " + std::string(to, (size_t)n) +
               ", which does not exist";
      return false;
    }
    return fail(err, path, error);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return fail(err, path, errno);
  if (S_ISREG(st.st_mode) && ftruncate(fd.get(), 0) != 0) return fail(err, path, errno);
  if (int failure = write_all(fd.get(), text)) return fail(err, path, failure);
  if (close(fd.release()) != 0) return fail(err, path, errno);
  return true;
}

}  // namespace

std::string temporary_name(const std::string& target) {
  std::string base = base_of(target);
  constexpr size_t kRoom = NAME_MAX - 8;  // "." before, ".XXXXXX" after
  if (base.size() > kRoom) base.resize(kRoom);
  std::string dir = folder_of(target);
  std::string prefix = target.find('/') == std::string::npos ? "" : (dir == "/" ? "/" : dir + "/");
  return prefix + "." + base + ".XXXXXX";
}

bool write_file(const std::string& path, std::string_view text, std::string* err,
                const WriteOptions& how) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(err, path, errno);
    return replace(path, text, nullptr, how.unnamed, err);
  }
  if (S_ISREG(st.st_mode)) return replace(path, text, &st, how.unnamed, err);
  if (S_ISDIR(st.st_mode)) {
    if (err) *err = path + ": is a folder";
    return false;
  }
  if (S_ISLNK(st.st_mode) && how.to == WriteTo::in_place) {
    struct stat target;
    bool known = stat(path.c_str(), &target) == 0;
    if (known && S_ISDIR(target.st_mode)) {
      if (err) *err = path + ": is a folder";
      return false;
    }
    return replace(path, text, known && S_ISREG(target.st_mode) ? &target : nullptr, how.unnamed,
                   err);
  }
  return write_through(path, text, err);
}

bool path_inside(const std::string& path, const std::string& base) {
  if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
  if (path.size() == base.size()) return true;
  return base.back() == '/' || path[base.size()] == '/';
}

std::string path_join(std::string_view base, std::string_view name) {
  std::string out;
  const bool slash = !base.empty() && base.back() != '/';
  out.reserve(base.size() + slash + name.size());
  out.append(base);
  if (slash) out += '/';
  out.append(name);
  return out;
}

namespace {

// Whether `rel` is a relative path of plain names: no empty, "." or ".." component.
bool plain_relative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    size_t n = end - at;
    if (n == 0 || (n == 1 && rel[at] == '.') || (n == 2 && rel.compare(at, 2, "..") == 0))
      return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

// Looks at `rel` below the real folder `base` in a few system calls instead of resolving every
// component of the path: 0 when it is a regular file reached through real folders alone (no
// link, nothing outside `base`), so that its real path is `base`/`rel`; ENOENT when a component
// is missing; -1 when this cannot tell (a link, a folder, another error, or a kernel without
// openat2), and the caller resolves the path in full. `base` is a real path (no link in it) and
// `rel` holds plain names only, so a walk of `base`/`rel` that meets no link stays below `base`:
// one openat2 refusing every link settles it.
int regular_beneath(const std::string& base, std::string_view rel, int* opened,
                    struct stat* state) {
  if (opened) *opened = -1;
  if (base.empty() || base.front() != '/' || !plain_relative(rel)) return -1;
  const std::string full = path_join(base, rel);
  open_how how{};
  how.flags = opened ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = (int)syscall(SYS_openat2, AT_FDCWD, full.c_str(), &how, sizeof how);
  int result = -1;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) result = 0;
    if (result == 0 && state) *state = st;
    if (result == 0 && opened)
      *opened = fd;
    else
      close(fd);
  } else if (errno == ENOENT) {
    result = ENOENT;
  }
  return result;
}

bool others_may_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string untrusted_state(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return "it belongs to the user with uid " + std::to_string(st.st_uid) + ", not to you or root";
  if (st.st_mode & S_IWOTH) return "others may write it";
  if (st.st_mode & S_IWGRP) return "its group may write it";
  return "";
}

std::string why_untrusted(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  if (std::string why = untrusted_state(st); !why.empty()) return why;
  // The folder that holds the name, and the one that holds the file a link leads to.
  std::string named = real_path(folder_of(path));
  std::string real = real_path(path);
  if (!real.empty()) real = folder_of(real);
  if (real == named) real.clear();
  for (const std::string& folder : {named, real}) {
    if (folder.empty() || stat(folder.c_str(), &st) != 0) continue;
    if (std::string why = untrusted_state(st); !why.empty())
      return "its folder " + folder + ": " + why;
  }
  return "";
}

std::string run_folder_template(const std::string& folder, const std::string& prefix) {
  return path_join(folder, prefix + std::to_string(getpid()) + "-XXXXXX");
}

bool left_by_stopped_run(const std::string& path, const std::string& prefix) {
  std::string name = base_of(path);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  name.erase(0, prefix.size());
  if (name.ends_with(".old")) name.resize(name.size() - 4);
  size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || name.size() - dash - 1 != 6)
    return false;
  long pid = 0;
  for (size_t i = 0; i < dash; i++) {
    if (name[i] < '0' || name[i] > '9') return false;
    pid = pid * 10 + (name[i] - '0');
  }
  struct stat st;
  if (pid <= 0 || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  // A process of that id that is running (or is another user's) may be the one at work.
  return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

std::string opened_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char real[PATH_MAX + 1];
  ssize_t n = readlink(link, real, PATH_MAX);
  if (n <= 0 || real[0] != '/') return std::string();
  return std::string(real, (size_t)n);
}

bool opened_inside(int fd, const std::string& bound) {
  if (bound.empty() || bound == "/") return true;
  std::string real = opened_path(fd);
  if (real.empty()) return true;  // no /proc: the check before the open stands alone
  return path_inside(real, bound);
}

}  // namespace headless
