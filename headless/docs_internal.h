// The session's file layer as the host's own files see it: the folders of the search path, the
// resource root, the table of folder ids and the reference information.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "headless/docs.h"
#include "headless/files_index.h"
#include "host/types.h"

namespace headless {

// What identifies one state of a file: when it changes, the file is read again.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  int err = 0;  // the errno of the stat, 0 when it worked
  bool operator==(const FileKey& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec && err == o.err;
  }
};

// One reference file as read: the class it documents and its entries, or what is wrong.
struct RefFile {
  FileKey key;
  std::string problem;  // empty when the file can be used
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
  std::vector<std::pair<std::string, std::string>> problems;
};

struct Docs {
  std::string root;  // the resource root, absolute and lexically normal; empty when none
  std::shared_ptr<TreeIndex> patcher_tree;             // the patcher's folder alone
  std::vector<std::shared_ptr<TreeIndex>> path_trees;  // --path folders, in order
  std::shared_ptr<TreeIndex> root_tree;
  Follow follow = Follow::notify;  // how every tree of the session follows changes

  // Folder ids: index -> folder; 0 is never given out.
  struct Folder {
    std::string path;      // absolute
    std::string boundary;  // the real path that links from this folder must stay inside
  };
  std::vector<Folder> folders{Folder{}};
  std::unordered_map<std::string, t_pathid> folder_ids;

  // Reference information, read on first use and again when a tree changes.
  std::vector<std::uint64_t> refs_generations;  // of docs_trees(), when last checked
  // What the reference files say (null until first read); shared with the other sessions that
  // read the same files.
  std::shared_ptr<const RefSet> refs_set;
  std::unordered_map<std::string, t_dictionary*> refs;  // made on first request of a class
  std::vector<t_dictionary*> retired;  // earlier dictionaries, kept valid until the session ends
};

// The session's search trees in search order.
std::vector<TreeIndex*> docs_trees(Docs* docs);

// Where a name was found: the folder that holds it, the bound for its links, the full path.
struct Location {
  std::string folder;
  std::string boundary;
  std::string full;
};

// True when `name` starts with the host path prefix "R51:".
bool is_host_path(const char* name);
// Resolves a host path "R51:/..." to a file inside the root. 0 with *where set when it names a
// regular file there; otherwise a positive errno (ENOENT when it is outside or there is no root).
int docs_resolve_host_path(Docs* docs, const std::string& name, Location* where);
// Finds a name as locatefile_extended does: a host path, or a plain name on the search path.
bool docs_find(Docs* docs, const std::string& name, Location* where);
// The id of a folder, entered in the table on first use.
t_pathid docs_folder_id(Docs* docs, const std::string& folder, const std::string& boundary);
// The folder of an id; null for an id the table does not hold.
const Docs::Folder* docs_folder(Docs* docs, t_pathid id);
// A name that may be searched or opened in a folder: not empty, no "/", not "." or "..".
bool is_plain_name(const std::string& name);
// 0 when `rel` below the real folder `base` is a regular file reached through real folders
// alone, so that its real path is `base`/`rel`; ENOENT when a component is missing; -1 when
// this cannot tell and the path must be resolved in full. With `fd`, a regular file found so is
// opened for reading (without blocking) in the same call and its descriptor handed over.
int regular_beneath(const std::string& base, const std::string& rel, int* fd = nullptr);

// Whether the file open as `fd` lies inside the real folder `bound` (true when the system
// cannot tell, or there is no bound).
bool opened_inside(int fd, const std::string& bound);

// The current session's documentation, or null when no host is current.
Docs* current_docs();

}  // namespace headless
