// Whole documentation trees: the files a command works on, found below the folders it is given.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct TreeProblem {
  std::string path;  // the folder that could not be read
  std::string what;  // why
};

// The files whose names end in `suffix` below `folder`, recursively, in byte order of their
// paths (each path begins with `folder`). Linked folders are not followed, so no loop can
// arise; only regular files (and links to them) are taken. A folder that cannot be read is
// added to `problems` and skipped.
std::vector<std::string> files_below(const std::string& folder, const std::string& suffix,
                                     std::vector<TreeProblem>* problems);

// The files of the command line: each input that is a folder gives files_below(input), each
// other input is taken as it is (reading it says what is wrong with it), in the order given.
std::vector<std::string> collect_inputs(const std::vector<std::string>& inputs,
                                        const std::string& suffix,
                                        std::vector<TreeProblem>* problems);

// Whether any input is a folder.
bool any_folder(const std::vector<std::string>& inputs);

// The folder that a command given `input` works in: the input itself when it is a folder,
// else its folder ("." for a plain name). The project file is looked up from there.
std::string working_folder(const std::string& input);

}  // namespace cli
