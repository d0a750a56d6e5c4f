// The one place where the host and the command touch files by name: an owning descriptor, the
// reader of a regular file with a size limit, the atomic writer and the real path of a name.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace headless {

// An open descriptor, closed when the value goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Why a file could not be read: it could not be opened, it is a folder or another thing that is
// not a regular file, it is larger than the reader takes, or reading it failed (`err`: errno).
struct ReadFailure {
  enum What { none, open, folder, not_regular, too_large, read };
  What what = none;
  int err = 0;
};

// Opens `path` for reading without blocking, so that a FIFO or a device cannot hang the reader.
Fd open_for_reading(const std::string& path, ReadFailure* why);
// Reads all of what `fd` is open on, which must be a regular file of at most `limit` bytes
// (also when it grows while it is read). `st`, when given, receives its state.
bool read_regular(int fd, size_t limit, std::string* data, ReadFailure* why,
                  struct stat* st = nullptr);
// The same when the state `st` of `fd` was just taken, which spares taking it again.
bool read_regular_as(int fd, const struct stat& st, size_t limit, std::string* data,
                     ReadFailure* why);
// The same for a file named by `path`, opened with open_for_reading.
bool read_regular(const std::string& path, size_t limit, std::string* data, ReadFailure* why);

// The real path of what `fd` is open on, as the system tells it; "" when it cannot tell.
std::string opened_path(int fd);

// How a write treats the name it is given.
enum class WriteTo {
  // An output the user named (`-o NAME`, play's `save NAME`): a regular file or a name that does
  // not exist is replaced atomically; anything else (a device, a FIFO, a link, /dev/stdout) is
  // opened and written as it is; a folder is an error.
  output,
  // The file that was read (`--in-place`): replaced atomically; a link is replaced by the new
  // file and its target left alone.
  in_place,
};

struct WriteOptions {
  WriteTo to = WriteTo::output;
  // False: the temporary always has a name (as where the file system refuses unnamed files).
  bool unnamed = true;
};

// Writes `text` to `path`. A replaced file is written to an unnamed file in its folder (or a
// randomly named hidden one where that is refused, removed on every error and on the signals a
// process can catch), synced, and renamed over the old one, which keeps its owner, group and
// permission bits (less set-user-ID and set-group-ID). On failure *err is
// "PATH: cannot write: REASON" (or "PATH: is a folder") and the old file is as it was.
bool write_file(const std::string& path, std::string_view text, std::string* err,
                const WriteOptions& how = {});

// While one lives, the signals that would end the process and that it can catch (SIGINT,
// SIGTERM, SIGHUP, ...; those it ignores or handles already are left alone) are held: the first
// is noted and the work goes on, so that it can stop at a safe point (caught() tells) and remove
// what it made; when the last one ends, a noted signal ends the process as it would have. A
// second signal ends the process at once.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  // The signal noted, or 0.
  static int caught();

 private:
  struct sigaction old_[16]{};
  bool installed_[16]{};
};

// The folders a run makes for its work (a site being written beside its output, say) are named
// PREFIX, its process id, "-" and six random letters, so that what a run stopped by SIGKILL
// left is known as such later. The template for mkdtemp.
std::string run_folder_template(const std::string& folder, const std::string& prefix);
// Whether `path` is such a folder ("PREFIXPID-XXXXXX", or with ".old" added) of the user's own,
// not a link, whose process has ended: what a stopped run left, to be removed.
bool left_by_stopped_run(const std::string& path, const std::string& prefix);

// The hidden temporary name used beside `target` when unnamed files are refused: ".NAME.XXXXXX"
// with NAME cut so that the whole stays within the longest name a folder takes.
std::string temporary_name(const std::string& target);

// The real path of `path` (no link, no "." or ".."), or "" with *err set (when given).
std::string real_path(const std::string& path, int* err = nullptr);

// True when `path` is `base` or lies below it (both real paths).
bool path_inside(const std::string& path, const std::string& base);
// `base` + "/" + `name`, with one slash.
std::string path_join(std::string_view base, std::string_view name);

// 0 when `rel` below the real folder `base` is a regular file reached through real folders
// alone, so that its real path is `base`/`rel`; ENOENT when a component is missing; -1 when
// this cannot tell and the path must be resolved in full. With `fd`, a regular file found so is
// opened for reading (without blocking) in the same call and its descriptor handed over, and
// `st`, when given, receives its state.
int regular_beneath(const std::string& base, std::string_view rel, int* fd = nullptr,
                    struct stat* st = nullptr);

// Files that decide what runs (a project file, a module, and the folders that hold them) are
// used only when they belong to the user running the command or to root and no one else (their
// group or others) may write them, so that no other user's code or settings run.
//
// Whether someone beside the owner (the group, or others) may write what `st` describes.
bool others_may_write(const struct stat& st);
// Why what `st` describes is not to be trusted ("others may write it", "it belongs to the user
// with uid 65534, not to you or root"); "" when it may be.
std::string untrusted_state(const struct stat& st);
// The same for `path` (links followed) and for the folder that holds it, the named one and the
// one of its real path: "" when each may be trusted or `path` cannot be looked at (reading it
// then says why), else why not ("its folder /tmp: others may write it").
std::string why_untrusted(const std::string& path);

// Whether the file open as `fd` lies inside the real folder `bound` (true when the system
// cannot tell, or there is no bound).
bool opened_inside(int fd, const std::string& bound);

}  // namespace headless
