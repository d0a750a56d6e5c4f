// The session's search path (struct Docs): the patcher's folder, the --path folders and the
// resource root with their tree indexes, the table of folder ids, and the lookups of names on
// it. Owned by the Host; the host interface of host/files.h and host/docs.h acts on the
// current one.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/api/types.h"
#include "host/headless/files_index.h"
#include "host/headless/host.h"

namespace headless {

struct RefSet;

struct Docs {
  std::string root;  // the resource root, absolute and lexically normal; empty when none
  std::shared_ptr<TreeIndex> patcher_tree;             // the patcher's folder alone
  std::vector<std::shared_ptr<TreeIndex>> path_trees;  // --path folders, in order
  std::shared_ptr<TreeIndex> root_tree;
  std::vector<TreeIndex*> trees;   // the three above in search order (docs_trees)
  Follow follow = Follow::notify;  // how every tree of the session follows changes

  // Folder ids: index -> folder; 0 is never given out.
  struct Folder {
    std::string path;      // absolute
    std::string boundary;  // the real path that links from this folder must stay inside
  };
  std::vector<Folder> folders{Folder{}};
  std::unordered_map<std::string, t_pathid> folder_ids;

  // Reference information (headless/docs.cpp), read on first use and again when a tree changes.
  std::vector<std::uint64_t> refs_generations;  // of docs_trees(), when last checked
  // What the reference files say (null until first read); shared with the other sessions that
  // read the same files.
  std::shared_ptr<const RefSet> refs_set;
  std::unordered_map<std::string, t_dictionary*> refs;  // made on first request of a class
  std::vector<t_dictionary*> retired;  // earlier dictionaries, kept valid until the session ends
};

Docs* docs_new(const HostOptions& options);
void docs_free(Docs* docs);
// Called by Host::load_*: the folder of the patcher becomes the first folder of the search path.
void docs_set_patcher_folder(Docs* docs, const std::string& folder);
// The current session's search path, or null when no host is current.
Docs* current_docs();
// The session's search trees in search order.
const std::vector<TreeIndex*>& docs_trees(Docs* docs);

// Where a name was found: the folder that holds it, the bound for its links, the full path.
struct Location {
  std::string folder;
  std::string boundary;
  std::string full;
};

// True when `name` starts with the host path prefix "R51:".
bool is_host_path(const char* name);
// A name that may be searched or opened in a folder: not empty, no "/", not "." or "..".
bool is_plain_name(const std::string& name);
// Resolves a host path "R51:/..." to a file inside the root. 0 with *where set when it names a
// regular file there; otherwise a positive errno (ENOENT when it is outside or there is no root).
int docs_resolve_host_path(Docs* docs, const std::string& name, Location* where);
// Finds a name as locatefile_extended does: a host path, or a plain name on the search path.
bool docs_find(Docs* docs, const std::string& name, Location* where);
// The id of a folder, entered in the table on first use.
t_pathid docs_folder_id(Docs* docs, const std::string& folder, const std::string& boundary);
// The folder of an id; null for an id the table does not hold.
const Docs::Folder* docs_folder(Docs* docs, t_pathid id);

}  // namespace headless
