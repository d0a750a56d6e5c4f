// The change watcher: the one kernel notification queue of the process, shared by every tree
// index (headless/files_index.h). Watches of one folder by several indexes share the kernel's
// watch; each event goes to all of them. [main thread] for all.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace headless {

class TreeIndex;

// While one lives, the notification queue is read once, by the first index brought up to date,
// so that a search through several indexes costs one read instead of one per index.
class DrainOnce {
 public:
  DrainOnce();
  ~DrainOnce();
  DrainOnce(const DrainOnce&) = delete;
  DrainOnce& operator=(const DrainOnce&) = delete;
};

class Watcher {
 public:
  static Watcher& get();

  // A watch of folder `fid` of `tree` at `path` (following a link only when `follow`); -1 when
  // the folder cannot be watched (the tree then polls it).
  int add(TreeIndex* tree, int fid, const std::string& path, bool follow);
  void remove(TreeIndex* tree, int fid, int wd);
  // Reads every pending event and hands it to the indexes that watch its folder.
  void drain();

 private:
  Watcher();
  int fd_ = -1;
  std::unordered_map<int, std::vector<std::pair<TreeIndex*, int>>> users_;
};

}  // namespace headless
