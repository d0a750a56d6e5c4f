// The HTML of the site's pages: the frame every page shares (head, top bar with the search,
// sidebar, breadcrumbs, the page's body), help and patcher pages (the drawing with its links and
// the see-also menu that opens), and reference and document pages. The style and the script are
// files of the site (site.css, site.js, tool/site/assets/), as are the navigation and the search
// index (nav.js, search.js): a page holds only its own content, and works from file://.
#pragma once

#include <string>
#include <vector>

#include "host/headless/host.h"

namespace cli::site {

using headless::Json;

// Text and attribute values made safe for HTML.
std::string esc(const std::string& text);

// What the frame of a page needs to know of it.
struct Frame {
  std::string site_title;
  std::string title;  // the page's own title: the tab says "TITLE - SITE"
  int depth = 1;      // how many folders below the site's folder it lies (0 for the index)
  // The site's folder as the page's links name it; empty: "../" once per `depth`. The page
  // that a server answers for a missing address (404.html) is read at any depth, so it names
  // the site's folder from the root.
  std::string root;
  std::string kind = "text";  // what the body is: "drawn", "text", "index"
};

// A whole page around `body`: the head (style, script, icon), the top bar (site title, search,
// colour scheme), the sidebar, the breadcrumbs and the previous/next links (filled by site.js
// from nav.js; the breadcrumbs say Index and the page's title without it).
std::string frame(const Frame& frame, const std::string& body);

// A help or patcher page from a played page (site_play.h) whose buttons and rows have been
// given "href" (a relative address, or absent) and, for a part that leads nowhere, "broken"
// (why). The drawing is the page's SVG, inline, at its window's size.
std::string drawn_page(const std::string& site_title, const Json& played);

// The page of a patcher or document that cannot be built: its name and why.
std::string failed_page(const std::string& site_title, const std::string& name,
                        const std::string& error);

// A reference page. `seealso` holds one {"name", "title"?, "href"?} per see-also name (the
// title of the document it names, shown instead of the name); `help` the address of the
// class's help page, empty when none.
std::string reference_page(const std::string& site_title, const std::string& cls,
                           const std::string& digest, const std::string& description,
                           const Json& seealso, const std::string& help);

// The page a server answers for an address the site does not have (404.html).
// It is read at any address of the server, so its links start at `root`: the path of the site
// on its server ("/pkg/"), "/" when that is not known.
std::string missing_page(const std::string& site_title, const std::string& root = "/");

// The font family a menu's font name gives in CSS, quoted, or empty when the name is not one
// that can be said safely there (only letters, digits, blanks, "-", "_" and "." are).
std::string css_font_family(const std::string& name);

// `text` as the id of a heading: ASCII letters and digits in lower case, other runs as "-";
// "section" when nothing is left. Made distinct among `taken` (which it joins).
std::string heading_id(const std::string& text, std::vector<std::string>* taken);

}  // namespace cli::site
