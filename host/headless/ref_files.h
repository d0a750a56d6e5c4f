// Reference files (".tevref.xml"): each read and parsed into what it says about its class, kept
// by real path while the file is unchanged, and the set that the files of some search trees make
// together (which file documents which class, and the files that cannot be used).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/headless/docs.h"
#include "host/headless/files_index.h"
#include "host/headless/text.h"

namespace headless {

// What identifies one state of a file: when it changes, the file is read again.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  int err = 0;                // the errno of the stat, 0 when it worked
  std::uint64_t overlay = 0;  // the version of the text standing for it (headless/overlay.h)
  bool operator==(const FileKey& o) const {
    return overlay == o.overlay && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && err == o.err;
  }
};

// One reference file as read: the class it documents and its entries, or what is wrong.
struct RefFile {
  FileKey key;
  std::string real;                     // the real path it was read from
  std::string problem;                  // empty when the file can be used
  std::optional<TextPlace> problem_at;  // where the problem is, when it has a place
  std::string cls;
  bool has_class_attr = false;
  bool has_digest = false, has_description = false;
  std::string digest, description;
  std::vector<std::string> seealsos;
};

// What the reference files of one set of search trees say: which file documents which class,
// and the files that cannot be used.
struct RefSet {
  std::vector<std::pair<std::string, FileKey>> state;  // every reference file, as last seen
  std::unordered_map<std::string, std::shared_ptr<const RefFile>> files;  // by class
  std::unordered_map<std::string, std::string> paths;  // by class: the file that documents it
  std::vector<RefProblem> problems;                    // in byte order of the paths
  // Moves whenever which file documents which class may have changed (the set was made from
  // the files anew); kept while files are read again in place and still document the same
  // classes.
  std::uint64_t layout = 0;
};

// The reference set of `trees` (in search order) at `generations`. `held` keeps the trees alive;
// when every folder of them is `watched`, the set is kept and given to the next caller with the
// same trees at the same generations (a run of many sessions reads each file once).
std::shared_ptr<const RefSet> ref_set_of(const std::vector<TreeIndex*>& trees,
                                         std::vector<std::shared_ptr<TreeIndex>> held,
                                         const std::vector<std::uint64_t>& generations,
                                         bool watched);

}  // namespace headless
