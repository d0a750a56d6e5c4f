// The folders a preview is made from, followed through the kernel's change reports: every
// folder below them is watched, new folders as they appear.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace serve {

class Watch {
 public:
  explicit Watch(const std::vector<std::string>& folders);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The descriptor to wait on (readable when changes are waiting); -1 when nothing is watched.
  int fd() const { return fd_; }
  // Takes the changes that are waiting: the paths of the files (and folders) that were made,
  // written, renamed or removed go into `changed`, and "" when the kernel lost changes (all
  // may have changed). Never blocks.
  void take(std::set<std::string>* changed);

 private:
  void add_tree(const std::string& folder);
  int fd_ = -1;
  std::unordered_map<int, std::string> folders_;  // watch -> folder
};

}  // namespace serve
