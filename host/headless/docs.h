// The reference information of a session as the command sees it: the reference files on the
// search path that cannot be used (the class's lookup itself is host/docs.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/text.h"

namespace headless {

struct Docs;

// A reference file (".tevref.xml") on the search path that was not used, and why.
struct RefProblem {
  enum class Kind {
    unusable,   // cannot be read, not well-formed XML, another root element, no class
    duplicate,  // documents a class that a file earlier in the search order documents already
  };
  std::string file;  // the full path
  Kind kind = Kind::unusable;
  std::string text;             // what is wrong
  std::optional<TextPlace> at;  // where in the file, for a file that is not well-formed XML

  // What is wrong with its place: "LINE:COL: text", or the text alone.
  std::string what() const;
  // The console line: "FILE:LINE:COL: text" or "FILE: text"; a duplicate's ends "; not used".
  std::string line() const;
};

// The reference files on the search path that were not used, one entry per file in byte order
// of the paths. Reads the documentation when it has not been read yet, and posts nothing: the
// class's own lookup (object_refpage_get_class_info_fromclassname) is what posts one console
// line per such file, when that lookup is the one that reads the files.
std::vector<RefProblem> docs_problems(Docs* docs);

// What one usable reference file says of the class it documents.
struct DocsClass {
  std::string cls;
  std::string path;  // the file used for the class
  std::string digest, description;
  std::vector<std::string> seealsos;  // the see-also names, in document order
  std::string real;                   // the real path of the file (no link, "." or ".." in it)
};

// Every class that a usable reference file on the search path documents, in byte order of the
// class names. Reads the documentation when it has not been read yet; posts nothing.
std::vector<DocsClass> docs_classes(Docs* docs);

// What the usable reference file that documents `cls` says, when there is one.
std::optional<DocsClass> docs_class(Docs* docs, const std::string& cls);

// A number that moves whenever which file documents which class may have changed since it was
// last asked (the files read again in place still document the same classes).
std::uint64_t docs_layout(Docs* docs);

}  // namespace headless
