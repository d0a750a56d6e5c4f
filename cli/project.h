// The project file `quorvane.toml`: where a documentation tree keeps the options that every
// command of it would otherwise need (--root, --path, --modules) and the settings of `check`.
#pragma once

#include <string>
#include <vector>

#include "cli/rules.h"

namespace cli {

// The name looked up from a folder upward.
inline constexpr const char* kProjectFileName = "quorvane.toml";

// The [check] table becomes check's rule settings (cli/rules.h), its globs relative to the
// project file's folder:
//
//   [check]
//   ignore = ["CODE", ...]          # findings of these rules are not reported
//   error = ["CODE", ...]           # findings of these rules are errors
//   enable = ["CODE", ...]          # rules that are off by default are reported
//   warnings-as-errors = true       # every warning is an error
//
//   [check.folders."GLOB"]          # for the pages GLOB covers; the same keys, each optional
//   ignore = [...]

struct Project {
  std::string file;    // the project file's path; empty when there is none
  std::string folder;  // its folder, which the globs of [check.folders] are relative to
  // Folders as absolute or relative to the current folder: the file's own are relative to it.
  std::string root;                  // empty when the file gives none
  std::vector<std::string> paths;    // "path"
  std::vector<std::string> modules;  // "modules"
  check::RuleSettings check;         // `base` is `folder`
};

// The project file that applies to `start` (a folder): `start/quorvane.toml`, else the same
// in each folder above it up to the file system's root. Empty when there is none.
std::string find_project_file(const std::string& start);

// Reads a project file. false and *err "FILE:LINE:COL: what is wrong" (or "FILE: what") when
// it cannot be read or is not a valid project file: TOML syntax, a key this version does not
// know, or a value of the wrong type.
bool read_project(const std::string& file, Project* project, std::string* err);

}  // namespace cli
