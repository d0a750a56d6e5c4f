// Runs independent pieces of work in worker processes. The host keeps one current session per
// process, so pages are built in parallel by processes, each handing its results back through
// a pipe. (A small runner of the site's own, until the command has one for every subcommand.)
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli::site {

// Calls work(i) for every i below `count` and gives the results in order of i. With `jobs` of
// 1 or less (or one piece of work) everything runs in this process; otherwise up to `jobs`
// forked workers share the work. A piece whose worker died gives `lost(i)` instead.
std::vector<std::string> run_jobs(size_t count, int jobs,
                                  const std::function<std::string(size_t)>& work,
                                  const std::function<std::string(size_t)>& lost);

}  // namespace cli::site
