// quorvane site: the whole documentation tree as a static site whose help pages look and click
// as they do in the host. make_site() makes every page in memory (a server keeps the state of
// such a making instead, site_state.h, and makes it again in part); write_site() puts a site on
// disk.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "headless/host.h"

namespace cli::site {

struct Options {
  std::string docs;            // the documentation tree: every *.tevhelp below it is a page
  headless::HostOptions host;  // the host's folders (finished: modules and root filled in)
  int jobs = 1;                // pages built at once
  std::string title = "Documentation";  // the site's title, in every page's top bar
};

struct Page {
  std::string bytes;
  std::vector<std::string> inputs;  // the files this page was made from, as full paths
};

// A finding, printed as `check` prints one: "FILE: error: TEXT [CODE]".
struct Finding {
  std::string file;
  std::string text;
  std::string code;  // "link-nowhere", or the code `check` has for the same problem
};

struct Site {
  // By address relative to the site's folder: "index.html", "help/NAME.html", "ref/NAME.html",
  // "doc/NAME.html", "patcher/NAME.html".
  std::map<std::string, Page> pages;
  // Files that every page depends on: the reference files (each page's menu and header are made
  // from all of them).
  std::vector<std::string> shared_inputs;
  std::vector<Finding> broken;  // links that lead nowhere, in page order
  std::vector<Finding> failed;  // help patchers that could not be built
};

Site make_site(const Options& options);

// Whether `out` may receive a site made from `options`: it must not lie inside the
// documentation tree or the resource root (nor be one of them), and must not be anything but a
// folder. false and *err when it may not.
bool check_output(const std::string& out, const Options& options, std::string* err);

// Writes the site as the folder `out`: the whole site is written to a new folder beside it
// first, which then takes the place of the old one, so that a failed or killed run leaves the
// old site as it was. With more than one job, twice `jobs` threads (at most 8) write and remove
// the files. false and *err when it cannot.
bool write_site(const Site& site, const std::string& out, std::string* err, int jobs = 1);

}  // namespace cli::site
