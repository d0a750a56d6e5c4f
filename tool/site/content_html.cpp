/*
 * Builds HTML pages by joining strings, from a parsed reference or from the XML of a document. The
 * page functions write the title first, then run body_html or sections_html, which turn blocks and
 * spans into markup through text_html and plain_html. Headings made on the way go through one
 * Contents owned by the page, which gathers ids and rows as they are written. So the body must be
 * finished before the table of contents is asked for, though the table stands above it. Where a
 * ContentLinks callback is unset or finds nothing, plain text or a notice takes the place of the
 * link or image.
 */
#include "tool/site/content_html.h"

#include <cctype>

#include "tool/draw/draw.h"

namespace cli::site {

namespace {

std::string num(double v) { return svg::num(v); }

// The unsigned char matters: std::isalnum is undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
bool has_alnum(const std::string& w) {
  for (unsigned char c : w)
    if (std::isalnum(c)) return true;
  return false;
}

// The punctuation around a word that is not part of a class name.
bool leading_mark(char c) { return c == '(' || c == '"' || c == '\'' || c == '['; }
bool trailing_mark(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' ||
         c == '"' || c == '\'' || c == ']';
}

// `inner` goes in as it is, so it must already be HTML; only `href` is escaped here.
std::string link_html(const std::string& href, bool out, const std::string& inner,
                      const char* kind) {
  return "<a class=\"" + std::string(kind) + "\" href=\"" + esc(href) + "\"" +
         (out ? " rel=\"external\"" : "") + ">" + inner + "</a>";
}

// `html` must be escaped already. The marks nest in a fixed order, code innermost: all three give
// <strong><em><code>x</code></em></strong>.
std::string marked(const std::string& html, unsigned marks) {
  std::string h = html;
  if (marks & content::Span::code) h = "<code>" + h + "</code>";
  if (marks & content::Span::em) h = "<em>" + h + "</em>";
  if (marks & content::Span::strong) h = "<strong>" + h + "</strong>";
  return h;
}

std::string cell(const content::Inline& t, const ContentLinks& links) {
  return "<td>" + text_html(t, links) + "</td>";
}

// An empty value gives a bare cell, not an empty code element in it.
std::string code_cell(const std::string& t) {
  return t.empty() ? "<td></td>" : "<td><code>" + esc(t) + "</code></td>";
}

}  // namespace

// The id is drawn from `ids`, which heading_id also gets to keep ids distinct, so headings must be
// made in page order by the same Contents. A level 1 heading takes an id but no row, which keeps
// the page's title out of the table.
std::string Contents::heading(int level, const std::string& text) {
  std::string id = heading_id(text, &ids), h = std::to_string(level);
  if (level >= 2) rows.push_back({level, id, text});
  return "<h" + h + " id=\"" + id + "\">" + esc(text) + "<a class=\"anchor\" href=\"#" + id +
         "\" aria-label=\"Link to this section\">#</a></h" + h + ">\n";
}

// The title has no row, so a page with a title and a single section gets no table. The list is
// flat: a row's level shows only in its class, such as toc-3.
std::string Contents::html() const {
  if (rows.size() < 2) return "";
  std::string out =
      "<nav class=\"toc\" aria-label=\"Contents\">\n<p class=\"toc-title\">Contents</p>\n<ul>\n";
  for (const Row& r : rows)
    out += "<li class=\"toc-" + std::to_string(r.level) + "\"><a href=\"#" + r.id + "\">" +
           esc(r.text) + "</a></li>\n";
  return out + "</ul>\n</nav>\n";
}

// Splits at whitespace and asks links.cls about each word, less the punctuation around it. With
// "(cycle~)," a stops at 1 and b at 7, so the name asked for is "cycle~"; if it has a page, "("
// and ")," are written outside the link.
std::string plain_html(const std::string& text, const ContentLinks& links) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !std::isspace((unsigned char)text[j])) j++;
    // No word starts here, so text[i] is whitespace. It is copied one character at a time, which
    // keeps runs of spaces and line breaks as they were.
    if (j == i) {
      out += esc(std::string(1, text[i]));
      i++;
      continue;
    }
    std::string word = text.substr(i, j - i);
    size_t a = 0, b = word.size();
    while (a < b && leading_mark(word[a])) a++;
    while (b > a && trailing_mark(word[b - 1])) b--;
    std::string name = word.substr(a, b - a);
    std::string href;
    bool ext = false;
    // links.cls is tested first because calling an empty std::function throws. A word of
    // punctuation alone, such as "...", is never looked up.
    if (links.cls && has_alnum(name) && name != links.self) href = links.cls(name, &ext);
    if (href.empty())
      out += esc(word);
    else
      out += esc(word.substr(0, a)) +
             link_html(href, ext, "<code>" + esc(name) + "</code>", "class-link") +
             esc(word.substr(b));
    i = j;
  }
  return out;
}

// A span's class is tried before its document, and its document before its marks. Only a span with
// neither, and without the code mark, has its words searched for class names.
std::string text_html(const content::Inline& text, const ContentLinks& links) {
  std::string out;
  for (const content::Span& s : text) {
    if (!s.cls.empty()) {
      bool ext = false;
      std::string href = links.cls ? links.cls(s.cls, &ext) : "";
      std::string shown = s.text.empty() ? s.cls : s.text;
      std::string inner = s.text.empty() ? "<code>" + esc(shown) + "</code>" : esc(shown);
      out += marked(href.empty() ? inner : link_html(href, ext, inner, "class-link"), s.marks);
    } else if (!s.doc.empty()) {
      std::string title;
      std::string href = links.doc ? links.doc(s.doc, &title) : "";
      // The title is filled in by the links.doc call above, so this choice must come after it: the
      // span's own text, else the title, else the bare key.
      std::string shown = !s.text.empty() ? s.text : !title.empty() ? title : s.doc;
      out += marked(href.empty() ? esc(shown) : link_html(href, false, esc(shown), "doc-link"),
                    s.marks);
    } else if (s.marks & content::Span::code) {
      out += marked(esc(s.text), s.marks);
    } else {
      out += marked(plain_html(s.text, links), s.marks);
    }
  }
  return out;
}

// `toc` is used for heading blocks alone, and must not be null when the body has one.
std::string body_html(const content::Body& body, const ContentLinks& links, Contents* toc) {
  std::string out;
  for (const content::Block& b : body) {
    switch (b.kind) {
      case content::Block::heading:
        // The heading's spans are flattened to words, since the same plain text also serves for
        // its id and its row.
        out += toc->heading(b.level, content::words(b.text));
        break;
      case content::Block::paragraph:
        out += "<p>" + text_html(b.text, links) + "</p>\n";
        break;
      case content::Block::list: {
        const char* tag = b.ordered ? "ol" : "ul";
        out += std::string("<") + tag + ">\n";
        for (const auto& item : b.items) out += "<li>" + text_html(item, links) + "</li>\n";
        out += std::string("</") + tag + ">\n";
        break;
      }
      case content::Block::code:
        out += "<pre class=\"code\"><code>" + esc(b.source) + "</code></pre>\n";
        break;
      case content::Block::picture: {
        std::string uri = links.picture ? links.picture(b.src) : "";
        out += "<figure class=\"picture\">";
        if (uri.empty())
          out += "<p class=\"missing\">The picture " + esc(b.src) + " cannot be shown.</p>";
        else
          out += "<img src=\"" + esc(uri) + "\" alt=\"" + esc(b.alt) + "\">";
        if (!b.text.empty()) out += "<figcaption>" + text_html(b.text, links) + "</figcaption>";
        out += "</figure>\n";
        break;
      }
      case content::Block::patcher: {
        std::string uri, page;
        double w = 0, h = 0;
        out += "<figure class=\"patcher\">";
        // The outputs are read only when the callback returns true; an empty page then leaves the
        // drawing without a link around it.
        if (links.patcher && links.patcher(b.src, &uri, &w, &h, &page)) {
          std::string img = "<img src=\"" + esc(uri) + "\" width=\"" + num(w) + "\" height=\"" +
                            num(h) + "\" alt=\"" + esc("the patcher " + b.src) + "\">";
          out += page.empty() ? img : "<a href=\"" + esc(page) + "\">" + img + "</a>";
        } else {
          out += "<p class=\"missing\">The patcher " + esc(b.src) + " cannot be drawn.</p>";
        }
        if (!b.text.empty()) out += "<figcaption>" + text_html(b.text, links) + "</figcaption>";
        out += "</figure>\n";
        break;
      }
    }
  }
  return out;
}

// An empty part is skipped along with its heading, so it leaves no row in the table of contents
// either.
std::string sections_html(const content::Reference& ref, const ContentLinks& links, Contents* toc) {
  std::string out;
  if (!ref.arguments.empty()) {
    out += toc->heading(2, "Arguments");
    out +=
        "<table class=\"arguments\">\n<thead><tr><th scope=\"col\">Name</th><th "
        "scope=\"col\">Type</th><th scope=\"col\">Optional</th><th "
        "scope=\"col\">Description</th></tr></thead>\n<tbody>\n";
    for (const auto& a : ref.arguments)
      out += "<tr>" + code_cell(a.name) + code_cell(a.type) + "<td>" + (a.optional ? "yes" : "no") +
             "</td>" + cell(a.text, links) + "</tr>\n";
    out += "</tbody>\n</table>\n";
  }
  // Inlets and outlets have the same columns, so one pass serves both: side 0 is the inlets, side
  // 1 the outlets.
  for (int side = 0; side < 2; side++) {
    const auto& ports = side ? ref.outlets : ref.inlets;
    if (ports.empty()) continue;
    out += toc->heading(2, side ? "Outlets" : "Inlets");
    out += std::string("<table class=\"") + (side ? "outlets" : "inlets") +
           "\">\n<thead><tr><th scope=\"col\">Number</th><th scope=\"col\">Type</th><th "
           "scope=\"col\">Description</th></tr></thead>\n<tbody>\n";
    for (const auto& p : ports)
      out += "<tr><td>" + esc(p.number) + "</td>" + code_cell(p.type) + cell(p.text, links) +
             "</tr>\n";
    out += "</tbody>\n</table>\n";
  }
  if (!ref.messages.empty()) {
    out += toc->heading(2, "Messages");
    out +=
        "<table class=\"messages\">\n<thead><tr><th scope=\"col\">Message</th><th "
        "scope=\"col\">Arguments</th><th scope=\"col\">Inlet</th><th "
        "scope=\"col\">Description</th></tr></thead>\n<tbody>\n";
    for (const auto& m : ref.messages)
      out += "<tr>" + code_cell(m.name) + code_cell(m.args) + "<td>" + esc(m.inlet) + "</td>" +
             cell(m.text, links) + "</tr>\n";
    out += "</tbody>\n</table>\n";
  }
  if (!ref.attributes.empty()) {
    out += toc->heading(2, "Attributes");
    out +=
        "<table class=\"attributes\">\n<thead><tr><th scope=\"col\">Attribute</th><th "
        "scope=\"col\">Type</th><th scope=\"col\">Default</th><th "
        "scope=\"col\">Description</th></tr></thead>\n<tbody>\n";
    for (const auto& a : ref.attributes)
      out += "<tr>" + code_cell(a.name) + code_cell(a.type) + code_cell(a.value) +
             cell(a.text, links) + "</tr>\n";
    out += "</tbody>\n</table>\n";
  }
  if (!ref.examples.empty()) {
    out += toc->heading(2, "Examples");
    // Examples are recast as patcher blocks so that body_html draws them, with the same caption
    // and the same notice when a drawing fails.
    content::Body drawn;
    for (const auto& e : ref.examples) {
      content::Block b;
      b.kind = content::Block::patcher;
      b.src = e.src;
      b.text = e.caption;
      drawn.push_back(std::move(b));
    }
    out += body_html(drawn, links, toc);
  }
  if (!ref.discussion.empty()) {
    out += toc->heading(2, "Discussion");
    out += body_html(ref.discussion, links, toc);
  }
  return out;
}

std::string content_reference_page(const std::string& site_title, const std::string& cls,
                                   const std::string& digest, const std::string& description,
                                   const Json& seealso, const std::string& help,
                                   const content::Reference& ref, const ContentLinks& links) {
  Contents toc;
  std::string head = "<article class=\"text\">\n" + toc.heading(1, cls);
  if (!digest.empty()) head += "<p class=\"digest\"><strong>" + esc(digest) + "</strong></p>\n";
  if (!description.empty())
    head += "<p class=\"description\">" + plain_html(description, links) + "</p>\n";
  if (!help.empty())
    head += "<p><a class=\"help-link\" href=\"" + esc(help) + "\">Help page of " + esc(cls) +
            "</a></p>\n";
  std::string body = sections_html(ref, links, &toc);
  if (!seealso.empty()) {
    body += toc.heading(2, "See also") + "<ul class=\"seealso\">\n";
    for (const Json& s : seealso) {
      std::string n = s.value("title", "");
      // An entry without a title is shown by its name.
      if (n.empty()) n = s.value("name", "");
      if (s.contains("href"))
        body += "<li><a href=\"" + esc(s.value("href", "")) + "\"" +
                (s.value("external", false) ? " rel=\"external\"" : "") + ">" + esc(n) +
                "</a></li>\n";
      else
        body += "<li>" + esc(n) + "</li>\n";
    }
    body += "</ul>\n";
  }
  // toc.html() is called only now, when the sections and "See also" have added their rows.
  return frame({site_title, cls, 1, "", "text"}, head + toc.html() + body + "</article>\n");
}

// When the XML cannot be read, *html, *title and *text are left untouched. `text` may be null;
// `html` and `title` may not.
bool content_document_page(const std::string& site_title, const std::string& name,
                           const std::string& xml, const ContentLinks& links, std::string* html,
                           std::string* title, std::string* err, std::string* text) {
  content::Document doc;
  if (!content::read_document(xml, &doc, nullptr, err)) return false;
  *title = doc.title.empty() ? name : doc.title;
  Contents toc;
  std::string head = "<article class=\"text\">\n" + toc.heading(1, *title);
  std::string body = body_html(doc.body, links, &toc);
  if (text) *text = content::words(doc.body);
  *html = frame({site_title, *title, 1, "", "text"}, head + toc.html() + body + "</article>\n");
  return true;
}

}  // namespace cli::site
