// The reference information of a session as the command sees it: the reference files on the
// search path that cannot be used (the class's lookup itself is host/docs.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace headless {

struct Docs;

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
