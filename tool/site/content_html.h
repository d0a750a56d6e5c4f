// The HTML of what reference files hold beyond digest and description, and of the bodies of
// tutorials and vignettes (tool/content): sections under headings with anchors, a table of
// contents, messages and attributes as tables, texts with their links, pictures and drawn
// patchers. Every text is escaped for where it lands; nothing of a file is taken as HTML.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tool/content/content.h"
#include "tool/site/html.h"

namespace cli::site {

// Where the parts of a text lead, as the site knows it; each answer is an href from a page one
// folder down, or empty when the site has no page for it.
struct ContentLinks {
  // A class's page (its help page, else its reference page, else another site's); *out is set
  // when it leads to another site.
  std::function<std::string(const std::string& cls, bool* out)> cls;
  // A tutorial's or vignette's page by key, and *title its title.
  std::function<std::string(const std::string& key, std::string* title)> doc;
  // A picture as a data: URI, empty when it cannot be shown.
  std::function<std::string(const std::string& src)> picture;
  // A patcher drawn: an SVG picture as a data: URI, its size, and the page that shows it
  // (empty when none); false when it cannot be drawn.
  std::function<bool(const std::string& src, std::string* uri, double* w, double* h,
                     std::string* page)>
      patcher;
  std::string self;  // the class or document of the page, whose own name is not linked
};

// The headings of a page so far, for its table of contents.
struct Contents {
  struct Row {
    int level;
    std::string id, text;
  };
  std::vector<std::string> ids;  // every id of the page, distinct
  std::vector<Row> rows;
  // A heading with an id and a mark that links to it, and its row.
  std::string heading(int level, const std::string& text);
  // The table of contents; empty for fewer than two rows.
  std::string html() const;
};

std::string text_html(const content::Inline& text, const ContentLinks& links);
// `text` as a paragraph's text, with class names linked.
std::string plain_html(const std::string& text, const ContentLinks& links);
std::string body_html(const content::Body& body, const ContentLinks& links, Contents* toc);
std::string sections_html(const content::Reference& ref, const ContentLinks& links, Contents* toc);

// A reference page with its sections (reference_page's page, and those).
std::string content_reference_page(const std::string& site_title, const std::string& cls,
                                   const std::string& digest, const std::string& description,
                                   const Json& seealso, const std::string& help,
                                   const content::Reference& ref, const ContentLinks& links);

// A tutorial or vignette as a chapter; false and *err when `xml` is not well-formed. *text
// gets its words for the search.
bool content_document_page(const std::string& site_title, const std::string& name,
                           const std::string& xml, const ContentLinks& links, std::string* html,
                           std::string* title, std::string* err, std::string* text);

}  // namespace cli::site
