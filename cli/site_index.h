// The index page of the site: every documented class by family, in the family's colours, with
// its palette picture, name and digest; the tutorials and vignettes; the pages that failed;
// and a search box that filters as one types.
#pragma once

#include <string>
#include <vector>

#include "cli/site.h"
#include "headless/host.h"

namespace cli::site {

struct IndexClass {
  std::string name, digest, description;
  std::string address;    // its help page, else its reference page
  headless::Json header;  // the header its page (or its bare page) showed: colours, picture
};

struct IndexDoc {
  bool tutorial = true;  // else a vignette
  std::string stem, title, address;
  std::string path;  // the description file, canonical
};

// One class's row of the index, and its family (the category of its name).
struct IndexRow {
  std::string html;
  long family = 0;
};
IndexRow index_row(const IndexClass& c);

// `rows[i]` is index_row(classes[i]), made once for a class that did not change; `docs` in
// the order they are listed (tutorials and vignettes apart, each in menu order).
std::string index_page(const std::string& site_title, const std::vector<IndexClass>& classes,
                       const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs,
                       const std::vector<Finding>& failed);

}  // namespace cli::site
