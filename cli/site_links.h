// Where the links of the site lead: every page's address, fixed before any page is played, so
// that each page can be made whole (its links included) wherever it is played.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/site.h"
#include "headless/host.h"

namespace cli::site {

using headless::Json;

// The addresses of one kind of page ("help", "ref", "doc", "patcher"), distinct within it: a
// name whose preferred stem is taken gets its own encoded name, then a number.
class Addresses {
 public:
  explicit Addresses(std::string folder) : folder_(std::move(folder)) {}
  // The address of `key`, given on its first call: FOLDER/STEM.html.
  std::string add(const std::string& key, const std::string& preferred);
  // The address of a key added before, else empty.
  std::string find(const std::string& key) const;

 private:
  std::string folder_;
  std::map<std::string, std::string> by_key_;
  std::set<std::string> taken_;
};

struct Links {
  Addresses help{"help"};                         // by help patcher base name
  Addresses ref{"ref"};                           // by class
  Addresses doc{"doc"};                           // by canonical path of the description file
  std::map<std::string, std::string> help_class;  // help name -> class of a reference file

  // The address, from a page one folder down, of what one "open" event names; empty and *why
  // when the site has no page for it. `patchers` are the patchers the page found ({name: path}).
  std::string target(const Json& open, const Json& patchers, std::string* why) const;
  // Gives each button and menu row of a played page (site_play.h) its "href", or "broken" with
  // why it leads nowhere; each broken one is also a finding.
  void link(Json& played, std::vector<Finding>* broken) const;
};

// The address of the page of a patcher that pages open, by its file name.
std::string patcher_address(const std::string& name);

// `address` as an href from a page one folder down.
std::string from_page(const std::string& address);

// A path made absolute and canonical for comparison (as far as it exists).
std::string canonical(const std::string& path);

}  // namespace cli::site
