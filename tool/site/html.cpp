/*
 * Builds whole HTML pages as strings from played patchers, reference texts and description XML.
 * Each page builder makes a body and hands it to `frame`, which inserts it unchanged between the
 * shared parts, so text must go through `esc` before it gets there. A played page becomes its
 * inline drawing followed by placed links and a menu; a description file is walked into headings
 * and paragraphs. Nothing is kept between calls: within a page, the builders share only the list
 * of heading ids, which must go to each `heading` call so that anchors stay distinct.
 */
#include "tool/site/html.h"
#include "tool/site/site.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "tool/draw/draw.h"

namespace cli::site {

namespace {

std::string num(double v) { return svg::num(v); }

// Gives `fallback` for a value that is missing, not a number, infinite or NaN, so that only finite
// numbers reach the styles.
double number(const Json& v, double fallback) {
  if (!v.is_number()) return fallback;
  double d = v.get<double>();
  return std::isfinite(d) ? d : fallback;
}

// Anything but a string reads as empty, which callers take to mean absent.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A colour of the page as CSS, with its alpha.
std::string css(const Json& color, svg::Rgba fallback) {
  svg::Rgba c = svg::color_of(color, fallback);
  std::string rgb = svg::css_rgb(c);
  if (c.a >= 1) return rgb;
  // Relies on `css_rgb` giving text shaped like rgb(1,2,3): dropping four characters in front and
  // one behind leaves 1,2,3, and an alpha of 0.5 makes it rgba(1,2,3,0.5).
  return "rgba(" + rgb.substr(4, rgb.size() - 5) + "," + num(c.a) + ")";
}

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Reads [x, y, width, height]. Fewer than four entries give a box of zeros, and negative sizes
// become 0: [10, 20, -5, 30] gives x 10, y 20, w 0, h 30.
Box box_of(const Json& rect) {
  Box b;
  if (!rect.is_array() || rect.size() < 4) return b;
  b.x = number(rect[0], 0);
  b.y = number(rect[1], 0);
  b.w = std::max(0.0, number(rect[2], 0));
  b.h = std::max(0.0, number(rect[3], 0));
  return b;
}

std::string place(const Box& b) {
  return "left:" + num(b.x) + "px;top:" + num(b.y) + "px;width:" + num(b.w) +
         "px;height:" + num(b.h) + "px";
}

// The drawing as an element of the page: the XML declaration goes; the picture is named for
// readers that do not see it.
std::string inline_svg(const std::string& svg, const std::string& name) {
  std::string s = svg;
  // Without a line break `find` gives npos, and adding 1 wraps it to 0, so nothing is erased.
  if (s.rfind("<?xml", 0) == 0) s.erase(0, s.find('\n') + 1);
  // The attributes go right after the five characters of the opening tag's start, ahead of those
  // already there. A drawing without that start is returned unnamed.
  size_t at = s.find("<svg ");
  if (at != std::string::npos)
    s.insert(at + 5, "role=\"img\" aria-label=\"" + esc("help page " + name) + "\" ");
  return s;
}

// The mark of a link that leads to another site (a class documented there, by its inventory).
std::string out_mark(const Json& part) {
  return part.value("external", false) ? " rel=\"external\"" : "";
}

std::string button_html(const Json& b) {
  Box r = box_of(b.value("rect", Json()));
  std::string label = text_of(b.value("label", Json()));
  // A button without a label shows its varname; data-link carries the varname in either case.
  if (label.empty()) label = text_of(b.value("varname", Json()));
  std::string attrs = " class=\"hot";
  std::string broken = text_of(b.value("broken", Json()));
  if (!broken.empty()) attrs += " broken";
  attrs += "\" style=\"" + place(r) + "\" data-link=\"" + esc(text_of(b["varname"])) + "\"";
  // A broken link gets no href even if the part has one. It needs the tabindex because an anchor
  // without href cannot otherwise be reached by keyboard, and its title says why it leads nowhere.
  if (!broken.empty())
    return "<a" + attrs + " role=\"link\" aria-disabled=\"true\" tabindex=\"0\" title=\"" +
           esc("leads nowhere: " + broken) + "\">" + esc(label) + "</a>\n";
  return "<a" + attrs + " href=\"" + esc(text_of(b["href"])) + "\"" + out_mark(b) + ">" +
         esc(label) + "</a>\n";
}

std::string menu_html(const Json& m, size_t index) {
  Box r = box_of(m.value("rect", Json()));
  // The button's aria-controls and the list's id must be the same text, so a page with several
  // menus needs a different index for each.
  std::string id = "menu-rows-" + std::to_string(index);
  const Json& rows = m["rows"];
  // The closed menu shows its chosen row, or its first; it is named for readers by that text.
  std::string shown;
  double chosen = number(m.value("activeindex", Json()), -1);
  // The index is cut to a whole number, so 1.7 means row 1. A missing, negative or too large
  // index, or a chosen row without text, falls through to the first row; with no rows the name
  // stays empty.
  if (chosen >= 0 && chosen < (double)rows.size()) shown = text_of(rows[(size_t)chosen]["text"]);
  if (shown.empty() && !rows.empty()) shown = text_of(rows[0]["text"]);
  std::string out = "<button type=\"button\" class=\"hot menu-button\" style=\"" + place(r) +
                    "\" aria-haspopup=\"menu\" aria-expanded=\"false\" aria-controls=\"" + id +
                    "\" data-link=\"" + std::string(names::kSeeMenu) +
                    "\">See also: " + esc(shown) + "</button>\n";
  // A missing size gives 12 here; a size of 0 or less, or of 512 and more, is turned into 12 where
  // it is written below.
  double size = number(m.value("fontsize", Json()), 12);
  // A font name reaches CSS only when it is plainly a name; any other is left out.
  std::string font = css_font_family(text_of(m.value("fontname", Json())));
  // The list starts hidden at the button's lower edge and is at least as wide: a rect of [0, 0,
  // 100, 20] puts it at top 20 with a min-width of 100.
  out += "<ul class=\"menu-rows\" id=\"" + id + "\" role=\"menu\" aria-label=\"See also\" hidden" +
         " style=\"left:" + num(r.x) + "px;top:" + num(r.y + r.h) + "px;min-width:" + num(r.w) +
         "px;font-size:" + num(size > 0 && size < 512 ? size : 12) + "px;" +
         (font.empty() ? "" : "font-family:" + esc(font) + ",Arial,sans-serif;") +
         "color:" + css(m.value("textcolor", Json()), {0, 0, 0, 1}) +
         ";background:" + css(m.value("bgcolor", Json()), {0.97, 0.97, 0.97, 1}) + "\">\n";
  for (size_t i = 0; i < rows.size(); i++) {
    const Json& row = rows[i];
    std::string text = text_of(row["text"]);
    if (text == names::kMenuDash) text = names::kDash;  // the row that shows a lone minus sign
    // The row's index in the played menu, counted over separators and headers too, so it can
    // differ from its place among the links.
    std::string data = " data-row=\"" + std::to_string(i) + "\"";
    std::string broken = text_of(row.value("broken", Json()));
    // The separator text draws a line only on a row with neither an address nor a broken mark.
    // After that an address wins over a broken mark, the reverse of `button_html`.
    if (text == names::kMenuSeparator && !row.contains("href") && broken.empty()) {
      out += "<li role=\"separator\" class=\"sep\"" + data + "></li>\n";
    } else if (row.contains("href")) {
      out += "<li role=\"none\"><a role=\"menuitem\" class=\"row\" tabindex=\"-1\" href=\"" +
             esc(text_of(row["href"])) + "\"" + out_mark(row) + data + ">" + esc(text) +
             "</a></li>\n";
    } else if (!broken.empty()) {
      out +=
          "<li role=\"none\"><a role=\"menuitem\" class=\"row broken\" tabindex=\"-1\" "
          "aria-disabled=\"true\" title=\"" +
          esc("leads nowhere: " + broken) + "\"" + data + ">" + esc(text) + "</a></li>\n";
    } else {
      // A row that opens nothing by design: a section header.
      out += "<li role=\"menuitem\" class=\"head\" aria-disabled=\"true\"" + data + ">" +
             esc(text) + "</li>\n";
    }
  }
  return out + "</ul>\n";
}

// Declared ahead because `document_text` calls it before its definition.
std::string heading(int level, const std::string& text, std::vector<std::string>* ids);

// Walks the elements with a stack of its own rather than by recursion, so that a file nested
// very deep cannot exhaust the call stack.
void document_text(pugi::xml_node root, std::string* out, std::vector<std::string>* ids,
                   std::string* plain) {
  // Collects the same words without markup, one blank between pieces; a null `plain` means the
  // caller does not want them.
  auto words = [&](const std::string& t) {
    if (!plain) return;
    if (!plain->empty()) *plain += ' ';
    *plain += t;
  };
  std::vector<pugi::xml_node> next = {root.first_child()};  // the next node of each open level
  while (!next.empty()) {
    pugi::xml_node c = next.back();
    if (!c) {
      next.pop_back();
      continue;
    }
    // The level is moved on before `c` is handled, so when a child level pushed below runs out,
    // the walk resumes after `c` and not at it again.
    next.back() = c.next_sibling();
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      std::string t = c.value();
      if (t.find_first_not_of(" \t\r\n") != std::string::npos) {
        *out += "<p>" + esc(t) + "</p>\n";
        words(t);
      }
      continue;
    }
    if (c.type() != pugi::node_element) continue;
    // Names are compared in lower case, so H2 and h2 count alike.
    std::string name = names::lower_ascii(c.name());
    // Level 1 belongs to the page's title, so headings in the file move down one: h1 becomes 2, h5
    // becomes 6, and h6 stays at 6. A level of 0 means the element is no heading.
    int level = 0;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
      level = std::min(6, name[1] - '0' + 1);
    else if (name == "title" || name == "heading" || name == "header" || name == "head")
      level = 2;
    else if (name == "subtitle" || name == "subheading" || name == "subhead")
      level = 3;
    if (level) {
      *out += heading(level, c.text().get(), ids);
      words(c.text().get());
      continue;
    }
    // An element without child elements becomes one paragraph; any other is opened and its pieces
    // become paragraphs of their own. So a p holding "a", a b element with "c", then "d" gives
    // three paragraphs: a, c, d.
    bool leaf = true;
    for (pugi::xml_node g : c.children())
      if (g.type() == pugi::node_element) leaf = false;
    if (leaf) {
      std::string t = c.text().get();
      if (t.find_first_not_of(" \t\r\n") != std::string::npos) {
        *out += "<p>" + esc(t) + "</p>\n";
        words(t);
      }
    } else {
      next.push_back(c.first_child());
    }
  }
}

// A heading with an id and a mark that links to it.
std::string heading(int level, const std::string& text, std::vector<std::string>* ids) {
  // The id goes into the markup without escaping, which holds because `heading_id` yields only
  // ASCII letters, digits and dashes.
  std::string id = heading_id(text, ids), h = std::to_string(level);
  return "<h" + h + " id=\"" + id + "\">" + esc(text) + "<a class=\"anchor\" href=\"#" + id +
         "\" aria-label=\"Link to this section\">#</a></h" + h + ">\n";
}

}  // namespace

// Pages and drawings share one escape. It also turns the quotes that `css_font_family` adds into
// entities, so they do not close the style attribute.
std::string esc(const std::string& text) { return svg::escape(text); }

std::string css_font_family(const std::string& name) {
  // The limit counts bytes, not characters: 64 pass, 65 do not.
  if (name.empty() || name.size() > 64) return "";
  // The loop variable is unsigned because `isalnum` must not be given a negative value, as a plain
  // char above 0x7F may be.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != ' ' && c != '-' && c != '_' && c != '.') return "";
  // The quotes are for CSS; a caller writing this into an HTML attribute must still escape it.
  return "\"" + name + "\"";
}

std::string heading_id(const std::string& text, std::vector<std::string>* taken) {
  std::string id;
  for (unsigned char c : text) {
    // A run of other bytes adds at most one dash, and none at the start: "See also!" gives
    // "see-also-", and the trailing dash is then dropped.
    if (std::isalnum(c) && c < 0x80)
      id += (char)std::tolower(c);
    else if (!id.empty() && id.back() != '-')
      id += '-';
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  if (id.empty()) id = "section";
  // The first use keeps the plain id and repeats count from 2: with "see-also" taken, the next is
  // "see-also-2". The count goes on until a free id is found, so a heading that itself reads "See
  // also 2" cannot clash.
  std::string out = id;
  for (int n = 2; std::find(taken->begin(), taken->end(), out) != taken->end(); n++)
    out = id + "-" + std::to_string(n);
  taken->push_back(out);
  return out;
}

std::string frame(const Frame& f, const std::string& body) {
  // A given root wins over depth. Without one, depth 1 gives "../" and depth 0 an empty prefix, so
  // links start in the page's own folder. A root must end in a slash, as file names are joined
  // straight onto it.
  std::string up = f.root;
  if (up.empty())
    for (int i = 0; i < f.depth; i++) up += "../";
  // The bytes between the two titles are an em dash in UTF-8, matching the charset declared below.
  // A page without a title shows the site's title alone.
  std::string title = f.title.empty() ? f.site_title : f.title + " \xe2\x80\x94 " + f.site_title;
  std::string out;
  out.reserve(body.size() + 4096);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"generator\" content=\"quorvane site\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + esc(title) + "</title>\n";
  out += "<link rel=\"icon\" href=\"" + up + "favicon.svg\" type=\"image/svg+xml\">\n";
  out += "<link rel=\"stylesheet\" href=\"" + up + "site.css\">\n";
  out += "<script src=\"" + up + "site.js\"></script>\n</head>\n";
  // data-root and data-title hand the page's prefix and its own title to scripts, which then need
  // not take them apart from the tab's title.
  out += "<body class=\"page-" + esc(f.kind) + "\" data-root=\"" + esc(up) + "\" data-title=\"" +
         esc(f.title.empty() ? f.site_title : f.title) + "\">\n";
  out += "<a class=\"skip\" href=\"#content\">Skip to the content</a>\n";
  out +=
      "<header class=\"bar\">\n<button type=\"button\" class=\"nav-toggle\" "
      "aria-controls=\"sidebar\" aria-expanded=\"false\" aria-label=\"Navigation\">"
      "\xe2\x98\xb0</button>\n<a class=\"site\" href=\"" +
      up + "index.html\">" + esc(f.site_title) + "</a>\n";
  out +=
      "<div class=\"finder\" role=\"search\">\n<input id=\"q\" type=\"search\" "
      "role=\"combobox\" aria-label=\"Search the site\" aria-autocomplete=\"list\" "
      "aria-expanded=\"false\" aria-controls=\"q-results\" autocomplete=\"off\" "
      "spellcheck=\"false\" placeholder=\"Search (press /)\">\n<div id=\"q-panel\" "
      "class=\"results\" hidden>\n<p id=\"q-count\" class=\"count\" role=\"status\"></p>\n"
      "<ul id=\"q-results\" role=\"listbox\" aria-label=\"Results\"></ul>\n</div>\n</div>\n";
  out +=
      "<button type=\"button\" class=\"theme-toggle\" aria-pressed=\"false\" "
      "aria-label=\"Dark scheme\">\xe2\x97\x90</button>\n</header>\n";
  out +=
      "<div class=\"layout\">\n<nav id=\"sidebar\" class=\"sidebar\" aria-label=\"Site\"><a "
      "href=\"" +
      up + "index.html\">Index</a></nav>\n<main id=\"content\">\n";
  // The index has no breadcrumbs, as they would only lead back to itself.
  if (f.kind != "index")
    out += "<nav class=\"crumbs\" aria-label=\"Breadcrumb\"><ol><li><a href=\"" + up +
           "index.html\">Index</a></li><li><span aria-current=\"page\">" + esc(f.title) +
           "</span></li></ol></nav>\n";
  out += body;
  out += "<nav class=\"pager\" aria-label=\"Tutorials\" hidden></nav>\n</main>\n</div>\n";
  // Placed last in the body, nav.js runs after the site.js of the head and once the sidebar and
  // pager elements exist.
  out += "<script src=\"" + up + "nav.js\"></script>\n";
  out += "</body>\n</html>\n";
  return out;
}

std::string drawn_page(const std::string& site_title, const Json& played) {
  std::string name = text_of(played["name"]);
  double w = number(played["width"], 640), h = number(played["height"], 480);
  // Cuts only the last extension: "a.b.tevhelp" becomes "a.b". A name without a dot is kept whole,
  // because npos as a length takes everything.
  std::string stem = name.substr(0, name.rfind('.'));
  std::string body = "<h1 class=\"visually-hidden\">" + esc(stem) +
                     "</h1>\n<div class=\"fit\">\n<div class=\"window\" style=\"width:" + num(w) +
                     "px;height:" + num(h) + "px\">\n" + inline_svg(text_of(played["svg"]), name);
  // Links and menu follow the drawing inside the window element, which has the drawing's size, so
  // their pixel offsets use the same coordinates as the played page.
  for (const Json& b : played.value("buttons", Json::array())) body += button_html(b);
  if (played.contains("menu")) body += menu_html(played["menu"], 0);
  body += "</div>\n</div>\n";
  // Frame is filled by position: site title, title, depth, root, kind. The empty root makes
  // `frame` use the depth, here one "../". Reordering the string fields of Frame would still
  // compile and mix up the pages.
  return frame({site_title, stem, 1, "", "drawn"}, body);
}

// The error is escaped like any other text, since it may quote names or contents of the file.
std::string failed_page(const std::string& site_title, const std::string& name,
                        const std::string& error) {
  return frame({site_title, name, 1, "", "text"},
               "<div class=\"text\">\n<h1>" + esc(name) +
                   "</h1>\n<p class=\"error\">This page cannot be built: " + esc(error) +
                   "</p>\n</div>\n");
}

std::string reference_page(const std::string& site_title, const std::string& cls,
                           const std::string& digest, const std::string& description,
                           const Json& seealso, const std::string& help) {
  // Holds the ids of this page alone. The class heading claims its id first, so for a class called
  // "See also" the section below becomes "see-also-2".
  std::vector<std::string> ids;
  std::string body = "<div class=\"text\">\n" + heading(1, cls, &ids);
  if (!digest.empty()) body += "<p class=\"digest\"><strong>" + esc(digest) + "</strong></p>\n";
  if (!description.empty()) body += "<p class=\"description\">" + esc(description) + "</p>\n";
  if (!help.empty())
    body += "<p><a class=\"help-link\" href=\"" + esc(help) + "\">Help page of " + esc(cls) +
            "</a></p>\n";
  if (!seealso.empty()) {
    body += heading(2, "See also", &ids) + "<ul class=\"seealso\">\n";
    for (const Json& s : seealso) {
      std::string n = text_of(s.value("title", Json()));
      // The title of a document is shown if there is one, else the name; an entry without an
      // address stays as plain text in the list.
      if (n.empty()) n = text_of(s["name"]);
      if (s.contains("href"))
        body += "<li><a href=\"" + esc(text_of(s["href"])) + "\"" + out_mark(s) + ">" + esc(n) +
                "</a></li>\n";
      else
        body += "<li>" + esc(n) + "</li>\n";
    }
    body += "</ul>\n";
  }
  body += "</div>\n";
  return frame({site_title, cls, 1, "", "text"}, body);
}

std::string missing_page(const std::string& site_title, const std::string& root) {
  // The depth of 0 matters only for an empty root; a root of "/pkg/" gives "/pkg/site.css" at
  // whatever address the page is read.
  return frame({site_title, "Page not found", 0, root, "text"},
               "<div class=\"text\">\n<h1>Page not found</h1>\n<p>This site has no page at this "
               "address. The <a href=\"" +
                   esc(root) +
                   "index.html\">index</a> lists every page, and the search "
                   "above finds them by name and text.</p>\n</div>\n");
}

bool document_page(const std::string& site_title, const std::string& name, const std::string& xml,
                   std::string* html, std::string* title, std::string* err, std::string* text) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  // On failure only `err` is set; `html`, `title` and `text` keep what they held.
  if (!r) {
    *err = std::string("not well-formed XML: ") + r.description();
    return false;
  }
  pugi::xml_node root = doc.document_element();
  *title = root.attribute("name").value();
  // A root element without a name attribute, or with an empty one, takes the caller's name as
  // title.
  if (title->empty()) *title = name;
  std::vector<std::string> ids;
  // The title is the first to claim an id, so a section with the same words gets "-2".
  std::string body = "<article class=\"text\">\n" + heading(1, *title, &ids);
  // `text` may be null. It receives the words of the body but not the title, which is written here
  // and not by `document_text`.
  if (text) text->clear();
  document_text(root, &body, &ids, text);
  body += "</article>\n";
  (void)name;
  *html = frame({site_title, *title, 1, "", "text"}, body);
  return true;
}

}  // namespace cli::site
