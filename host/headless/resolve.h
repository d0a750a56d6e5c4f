// Names of documents and pictures resolved to files, for the host itself and the command (the
// renderer's palette pictures).
#pragma once

#include <cstddef>
#include <string>

namespace headless {

struct Docs;

// The full path of a host path ("R51:/..." inside the root, or a plain name on the search path);
// empty when it is not found. An absolute path (such as a full path that the class stored in a
// box) is given back when it names a file inside the root or a folder of the search path, and
// is empty otherwise.
std::string docs_resolve(Docs* docs, const std::string& name);

// Reads the file that `name` stands for (found as docs_resolve finds it) into *data: opened once,
// without blocking, and only when what was opened is a regular file of at most `limit` bytes
// that lies where the search path may find it (below the root or a --path folder, or in the
// patcher's folder itself). *full, when given, receives its path. False otherwise.
bool docs_read(Docs* docs, const std::string& name, size_t limit, std::string* data,
               std::string* full = nullptr);

}  // namespace headless
