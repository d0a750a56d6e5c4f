// The index of one folder tree of the search path: file name -> the places that hold it, so
// that a search asks a table instead of walking folders. The index follows the file system
// through change notifications of the kernel (headless/change_watcher.h); folders that cannot
// be watched are checked by their modification time when a search misses. [main thread].
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/headless/change_watcher.h"
#include "host/headless/file_io.h"

namespace headless {

// How an index follows the file system: by kernel notifications where it can (polling the
// folders it cannot watch), by polling alone, or not at all (the folders are read once; for a
// process too short-lived for them to change, which then pays for no watches).
enum class Follow { notify, poll, none };

class TreeIndex {
 public:
  // `top`: an absolute folder path. `recursive`: every folder below it too, else `top` alone.
  TreeIndex(std::string top, bool recursive, Follow follow = Follow::notify);
  ~TreeIndex();
  TreeIndex(const TreeIndex&) = delete;
  TreeIndex& operator=(const TreeIndex&) = delete;

  const std::string& top() const { return top_; }
  bool recursive() const { return recursive_; }
  // The real path of the top folder, the bound for links; empty while the folder is missing.
  const std::string& boundary() const { return boundary_; }

  // Applies the changes reported since the last call; builds the index when it has none yet.
  void sync();
  // Re-reads the folders that are not watched and whose modification time moved (or is too
  // recent to be trusted). True when the index changed.
  bool poll();
  // The folder (absolute) of the first file called `name` in this tree's order, the shortest
  // relative path first, then byte order. A hit that is a link, or lies in a folder that is
  // polled, is checked on disk; the folders that are not watched are polled first. `name` must be a
  // plain file name.
  bool find(const std::string& name, std::string* folder);
  // The files whose name ends in `suffix`, as absolute paths, in this tree's order.
  std::vector<std::string> files_ending(const std::string& suffix);
  // Whether any file's name ends in `suffix`; the answer is kept until the tree moves.
  bool has_files_ending(const std::string& suffix);
  // Moves on whenever a file or folder of the tree appears, goes or is written.
  std::uint64_t generation() const { return generation_; }
  // The files written since generation `since` (absolute paths, each once), when writes of
  // files that stay are all that moved the tree since then. false when anything else moved it
  // (a file or folder appeared, went or changed its attributes, the index was built again,
  // changes were lost) or when that is no longer known.
  bool written_since(std::uint64_t since, std::vector<std::string>* paths) const;
  // Folders in the index and how many of them are polled rather than watched (for tests).
  size_t polled_count() const { return polled_.size(); }

  // What the index knows of the path `rel` below the top: 0 for a regular file reached through
  // folders alone (no link on the way), ENOENT when nothing of that name is there, -1 when it
  // cannot tell (a link, something other than a file or folder, a folder that is polled, an
  // index not built). No system call: the index is up to date after sync().
  int lookup(std::string_view rel) const;

  // Outcomes of checks of paths below the tree (an errno, or 0), kept while the tree is unchanged,
  // so that a rebuild asks the file system again only about what moved. Nothing is kept for a
  // tree with folders that are polled, whose changes are only seen when it is polled.
  bool recall(const std::string& rel, int* result);
  void remember(const std::string& rel, int result);

  // Called by the notification reader: an event of folder `fid`.
  void on_event(int fid, std::uint32_t mask, const std::string& name);
  void on_overflow();

 private:
  struct Folder {
    int parent = -1;
    std::string rel;   // relative to top, "" for the top itself
    std::string name;  // its name in the parent
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;  // the watch, -1 when polled
    timespec mtime{};
    timespec scanned{};
    // By name, looked up by views of a path's components.
    std::set<std::string, std::less<>> files;          // names that hold a file here
    std::set<std::string, std::less<>> others;         // entries neither files nor indexed folders
    std::map<std::string, int, std::less<>> children;  // sub-folders
  };
  struct Candidate {
    int fid;
    bool link;  // a link to a file inside the tree
  };

  void clear();
  void build();
  std::string folder_path(const Folder& f) const;
  std::string entry_path(int fid, const std::string& name) const;
  int add_folder(int parent, const std::string& name, dev_t dev, ino_t ino);
  void read_folder(int fid, std::vector<int>* work);
  void rescan_folder(int fid);
  // `type`: the entry's type as a folder listing gave it (DT_UNKNOWN: look at the entry).
  void update_entry(int fid, const std::string& name, std::vector<int>* work,
                    unsigned char type = 0);
  void scan(std::vector<int> work);
  void remove_folder(int fid);
  void add_candidate(int fid, const std::string& name, bool link);
  void remove_candidate(int fid, const std::string& name);
  bool candidate_valid(int fid, const std::string& name) const;
  bool before(int a, int b) const;

  std::string top_;
  std::string boundary_;
  bool recursive_;
  Follow follow_;
  bool built_ = false;
  bool stale_ = false;  // the whole index must be built again
  int next_fid_ = 0;
  int top_fid_ = -1;  // the top folder's id, -1 while it is not indexed
  std::uint64_t generation_ = 0;
  std::unordered_map<int, Folder> folders_;
  std::set<int> polled_;
  std::unordered_map<std::string, std::vector<Candidate>> names_;
  struct Ending {
    std::uint64_t generation;
    bool any;
  };
  std::unordered_map<std::string, Ending> endings_;  // has_files_ending's answers, by suffix
  // The generations that writes of files moved the tree to, newest last, with the files.
  std::vector<std::pair<std::uint64_t, std::string>> written_;
  std::uint64_t memo_generation_ = 0;
  std::unordered_map<std::string, int> memo_;
};

// The index of a tree, shared by every session of the process that searches it, so that a
// new session does not read the folders again.
std::shared_ptr<TreeIndex> tree_index_get(const std::string& top, bool recursive,
                                          Follow follow = Follow::notify);

}  // namespace headless
