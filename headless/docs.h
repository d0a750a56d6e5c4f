// The session's file layer and documentation: the search path and the resource root with their
// index, the reference information read from ".tevref.xml" files, and the palette pictures.
// Owned by the Host; the host interface of host/files.h and host/docs.h acts on the current one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "headless/host.h"

namespace headless {

struct Docs;

Docs* docs_new(const HostOptions& options);
void docs_free(Docs* docs);
// Called by Host::load_*: the folder of the patcher becomes the first folder of the search path.
void docs_set_patcher_folder(Docs* docs, const std::string& folder);

// The full path of a host path ("R51:/..." inside the root, or a plain name on the search path);
// empty when it is not found. An absolute path (such as a full path that the class stored in a
// box) is given back when it names a file inside the root or a folder of the search path, and
// is empty otherwise. Used by the host itself (palette pictures, the renderer).
std::string docs_resolve(Docs* docs, const std::string& name);

// The reference files (".tevref.xml") on the search path that were not used, one entry per
// file in byte order of the paths: {full path, what is wrong}. What is wrong is "LINE:COL: ..."
// for a file that is not well-formed XML; the others are files that cannot be read, whose root
// element is not "tevref", that name no class, or that document a class that a file earlier in
// the search order documents already. Reads the documentation when it has not been read yet,
// and posts nothing: the class's own lookup (object_refpage_get_class_info_fromclassname) is
// what posts one console line per such file, when that lookup is the one that reads the files.
std::vector<std::pair<std::string, std::string>> docs_problems(Docs* docs);

// What one usable reference file says of the class it documents.
struct DocsClass {
  std::string cls;
  std::string path;  // the file used for the class
  std::string digest, description;
  std::vector<std::string> seealsos;  // the see-also names, in document order
};

// Every class that a usable reference file on the search path documents, in byte order of the
// class names. Reads the documentation when it has not been read yet; posts nothing.
std::vector<DocsClass> docs_classes(Docs* docs);

}  // namespace headless
