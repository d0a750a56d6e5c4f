// Names of documents and pictures resolved to files, for the host itself and the command (the
// renderer's palette pictures).
#pragma once

#include <string>

namespace headless {

struct Docs;

// The full path of a host path ("R51:/..." inside the root, or a plain name on the search path);
// empty when it is not found. An absolute path (such as a full path that the class stored in a
// box) is given back when it names a file inside the root or a folder of the search path, and
// is empty otherwise.
std::string docs_resolve(Docs* docs, const std::string& name);

}  // namespace headless
