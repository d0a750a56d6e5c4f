/*
 * Finds the files of a given suffix below folders, and turns a mixed list of files and folders
 * into one list of files. A folder that cannot be read becomes a noted problem and does not stop
 * the rest of the walk.
 */
#include "tool/common/common.h"

#include <algorithm>
#include <filesystem>

namespace cli {

namespace {

namespace fs = std::filesystem;

void walk(const fs::path& dir, const std::string& suffix, std::vector<std::string>* files,
          std::vector<TreeProblem>* problems) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // Kept apart from ec, so a failed look at one entry skips that entry and does not end the loop
    // over the folder.
    std::error_code fe;
    // A link to a folder is not entered, so links that form a circle cannot make the walk endless.
    if (it->is_symlink(fe) ? false : it->is_directory(fe)) {
      walk(p, suffix, files, problems);
    } else if (p.native().ends_with(suffix) && it->is_regular_file(fe)) {
      // The listing's entry type spares a look at each file (a link is still followed).
      files->push_back(p.string());
    }
  }
  if (ec && problems) problems->push_back({dir.string(), ec.message()});
}

}  // namespace

std::vector<std::string> files_below(const std::string& folder, const std::string& suffix,
                                     std::vector<TreeProblem>* problems) {
  std::vector<std::string> files;
  walk(folder, suffix, &files, problems);
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> collect_inputs(const std::vector<std::string>& inputs,
                                        const std::string& suffix,
                                        std::vector<TreeProblem>* problems) {
  std::vector<std::string> files;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      for (auto& f : files_below(input, suffix, problems)) files.push_back(std::move(f));
    } else {
      // Taken as given, without a test of its suffix or existence.
      files.push_back(input);
    }
  }
  return files;
}

bool any_folder(const std::vector<std::string>& inputs) {
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) return true;
  }
  return false;
}

std::string working_folder(const std::string& input) {
  std::error_code ec;
  if (input.empty()) return ".";
  if (fs::is_directory(input, ec)) return input;
  fs::path parent = fs::path(input).parent_path();
  // docs/a.xml gives docs; a bare a.xml has no parent and gives ".".
  return parent.empty() ? "." : parent.string();
}

}  // namespace cli
