// One page of the site as the headless host plays it: drawn as `render` draws it, then every
// active part tried (the reference and timing buttons clicked, every row of the see-also menu
// chosen), and what the host was asked to open each time recorded.
#pragma once

#include <string>
#include <vector>

#include "host/headless/host.h"

namespace cli::site {

using headless::Json;

// The varnames of the parts that the site makes into links.
extern const char* const kButtons[2];  // the reference button, the timing button
extern const char* const kMenu;        // the see-also menu

// Plays the patcher at `path` (or, with `text`, that patcher text as if it were the file at
// `path`) in a fresh session and gives what the site needs of it, as JSON (so that a worker
// process can hand it over):
//   "file", "name"; "error" (the load failed; nothing else then);
//   "svg", "width", "height": the drawing;
//   "buttons": [{"varname", "label", "rect", "opens": [open events], "console": [texts]}];
//   "menu": {"rect", "font", "textcolor", "bgcolor", "rows": [{"text", "opens", "console"}]};
//   "header": {"grad1", "grad2", "title", "picture"} of the built header;
//   "patchers": {name: full path} of the patchers that were opened;
//   "inputs": the files the page was made from.
// With `whole` false only the build is played and only "file", "name", "error" and "header"
// are given: enough for a class's entry in the index.
Json play_page(const headless::HostOptions& options, const std::string& path,
               const std::string* text = nullptr, bool whole = true);

// The order in which the class's see-also menu lists the tutorials and vignettes named by
// `keys` (description file base names): a page for a class whose reference information lists
// them all is played, and the documents its rows open are read off in row order, tutorials
// before vignettes. Gives their description files' full paths; keys the menu does not list as
// documents are left out.
std::vector<std::string> menu_order(const headless::HostOptions& options,
                                    const std::vector<std::string>& keys);

}  // namespace cli::site
