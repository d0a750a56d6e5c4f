// Shared by the fuzz targets: a small documentation tree in a temporary folder that lives as
// long as the fuzzing process, and file writing that replaces a file in one step.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/headless/host.h"

namespace fuzz {

namespace fs = std::filesystem;

// The folder of this process's files, made on first use in $QUORVANE_FUZZ_SCRATCH (else a
// memory file system, as the targets write a file for every input) and removed at a normal
// exit; libFuzzer may end without one, so scripts/ci-fuzz points it into a folder it removes.
inline const fs::path& scratch() {
  static fs::path dir = [] {
    const char* env = std::getenv("QUORVANE_FUZZ_SCRATCH");
    fs::path base = env && *env              ? fs::path(env)
                    : fs::exists("/dev/shm") ? fs::path("/dev/shm")
                                             : fs::temp_directory_path();
    std::string tmpl = (base / "quorvane-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::path made(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return made;
  }();
  return dir;
}

// Writes `data` to `path` through a temporary file renamed over it, so that every write gives
// a new file: caches keyed by a file's state never mistake one input for the one before.
inline void put_file(const fs::path& path, const void* data, size_t size) {
  fs::create_directories(path.parent_path());
  std::string tmp = path.string() + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) std::abort();
    p += n;
    size -= (size_t)n;
  }
  close(fd);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::abort();
}

inline void put_file(const fs::path& path, const std::string& text) {
  put_file(path, text.data(), text.size());
}

// A reference file, a tutorial and a vignette for class "abc", so that a build finds content.
inline void put_small_tree(const fs::path& root) {
  put_file(root / "refs/abc.tevref.xml",
           "<tevref class=\"abc\"><digest>Count the bangs</digest>"
           "<description>Counts.\nSecond line.</description><seealso name=\"def\"/>"
           "<seealso name=\"tevtutorialchapter03\"/><seealso name=\"somevig\"/></tevref>");
  put_file(root / "tutorials/tevtutorialchapter03.tevtut.xml",
           "<chapter name=\"Tutorial 3: Counting\"></chapter>");
  put_file(root / "docs/vignettes/core/somevig.tevvig.xml",
           "<vignette name=\"Some vignette\"></vignette>");
}

// One host session for the whole fuzzing process, on the small tree as its resource root; with
// `extra` a folder of that name in the scratch folder is searched too (--path).
inline headless::Host* small_tree_session(const char* extra = nullptr) {
  static headless::Host* h = [extra] {
    headless::HostOptions options;
    options.root = (scratch() / "root").string();
    put_small_tree(options.root);
    if (extra) {
      fs::create_directories(scratch() / extra);
      options.paths = {(scratch() / extra).string()};
    }
    return new headless::Host(options);
  }();
  return h;
}

}  // namespace fuzz
