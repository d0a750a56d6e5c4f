// The HTML of the site's pages: the frame every page shares (head, style, the thin top bar),
// help and patcher pages (the drawing with its links and the see-also menu that opens), and
// reference and document pages. Everything a page needs is inside it: it works from file://.
#pragma once

#include <string>
#include <vector>

#include "host/headless/host.h"

namespace cli::site {

using headless::Json;

// Text and attribute values made safe for HTML.
std::string esc(const std::string& text);

// A whole page: `depth` is how many folders below the site's folder it lies (0 for the index);
// `label` is what the top bar says of it (a file name); `body` its content; `script` the
// page's own script, if any.
std::string frame(const std::string& site_title, const std::string& page_title, int depth,
                  const std::string& label, const std::string& body,
                  const std::string& script = "");

// A help or patcher page from a played page (site_play.h) whose buttons and rows have been
// given "href" (a relative address, or absent) and, for a part that leads nowhere, "broken"
// (why). The drawing is the page's SVG, inline, at its window's size.
std::string drawn_page(const std::string& site_title, const Json& played);

// The page of a patcher or document that cannot be built: its name and why.
std::string failed_page(const std::string& site_title, const std::string& name,
                        const std::string& error);

// A reference page. `seealso` holds one {"name", "href"?} per see-also name; `help` the
// address of the class's help page, empty when none.
std::string reference_page(const std::string& site_title, const std::string& cls,
                           const std::string& digest, const std::string& description,
                           const Json& seealso, const std::string& help);

}  // namespace cli::site
