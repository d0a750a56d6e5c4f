/*
 * Turns the site's classes and documents into the index page, the navigation script and the search
 * script. index_row makes a class's share of these files ahead of time, so the three writers
 * mostly join ready strings, and a change to one class needs only its own row made again.
 * `classes` and `rows` run in parallel: entry i of one describes entry i of the other. The
 * navigation and search scripts must be given the same rows and documents in the same order, since
 * a search text does not name its entry and is matched to it by position.
 */
#include "tool/site/site.h"

#include <algorithm>

#include "class/identity/rules.h"
#include "class/shared/text.h"
#include "tool/draw/draw.h"
#include "tool/site/html.h"
#include "tool/site/names.h"

namespace cli::site {

namespace {

using headless::Json;

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A value as the text of a script file: JSON, which is JavaScript.
std::string script_value(const Json& v) {
  // Bytes that are not valid UTF-8 become the replacement character; with the library's default
  // handler dump would throw on them. The -1 asks for no line breaks, so a value stays on one
  // line.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The family's colours as its pages show them in their header: the gradient and the title.
std::string family_style(const Json* header) {
  if (!header || !header->is_object()) return "";
  const Json& h = *header;
  // Without a first colour the heading gets no style of its own. A missing second colour or title
  // colour does not prevent the style: color_of is handed a null and a fallback, light grey for
  // the gradient and black for the text.
  if (!h.contains("grad1") || !h["grad1"].is_array()) return "";
  auto color = [](const Json& c, svg::Rgba fallback) {
    return svg::css_rgb(svg::color_of(c, fallback));
  };
  return " style=\"background:linear-gradient(to right," +
         color(h["grad1"], {0.85, 0.85, 0.85, 1}) + "," +
         color(h.value("grad2", Json()), {0.85, 0.85, 0.85, 1}) +
         ");color:" + color(h.value("title", Json()), {0, 0, 0, 1}) + "\"";
}

}  // namespace

// make_index calls this from several threads at once, so it must work from `c` alone and change
// nothing shared.
IndexRow index_row(const IndexClass& c) {
  std::string pic;
  if (c.header.is_object()) pic = text_of(c.header.value("picture", Json()));
  // Rows with and without a picture keep their names in one column: the picture's place is
  // held by an empty box of its size.
  std::string html = "<li>";
  html += pic.empty() ? "<span class=\"pic\"></span>"
                      : "<img class=\"pic\" src=\"" + esc(pic) + "\" alt=\"\">";
  html += "<a class=\"name\" href=\"" + esc(href(c.address)) + "\">" + esc(c.name) +
          "</a><span class=\"digest\">" + esc(c.digest) + "</span></li>\n";
  // The number chooses the section on the index page and is also a position in the "families" list
  // of nav.js, so it must follow the order of families_of. The navigation entry is a list without
  // keys: the order name, address, family, digest is its format.
  long family = quorvane_category_of(c.name.c_str());
  return {std::move(html), family, script_value({c.name, c.address, family, c.digest}),
          script_value(c.text.empty() ? c.description : c.description + " " + c.text),
          inventory_entry(c)};
}

namespace {

struct Family {
  std::string name, id;
  // Points into the caller's `classes`, so a Family must not be used after that list changes or is
  // gone.
  const Json* header = nullptr;  // the first header of one of its classes with its colours
};

// Gives an entry for every category, even one without classes, so that out[f] is category f and a
// row's family number can index the result directly. `rows` must be at least as long as `classes`.
std::vector<Family> families_of(const std::vector<IndexClass>& classes,
                                const std::vector<IndexRow>& rows) {
  std::vector<Family> out;
  for (long f = 0; f < CATEGORY_COUNT; f++) {
    Family fam{quorvane_category_names[f],
               "family-" + names::lower_ascii(quorvane_category_names[f])};
    // The search ends at the first class whose header has a "grad1", so where the classes of a
    // family differ in colour, the order of `classes` decides.
    for (size_t i = 0; i < classes.size() && !fam.header; i++) {
      const Json& h = classes[i].header;
      if (rows[i].family == f && h.is_object() && h.contains("grad1")) fam.header = &h;
    }
    out.push_back(std::move(fam));
  }
  return out;
}

std::string colour(const Json* header, const char* key, svg::Rgba fallback) {
  // A family none of whose classes has colours comes here with a null header.
  if (!header || !header->contains(key)) return svg::css_rgb(fallback);
  return svg::css_rgb(svg::color_of((*header)[key], fallback));
}

const char* kind_of(const IndexDoc& d) { return d.tutorial ? "tutorial" : "vignette"; }

}  // namespace

// The texts `text(i)` of `n` values as the items of a script's list.
template <class Texts>
void append_items(std::string& out, size_t n, Texts text) {
  // The comma goes before each item but the first, so the list has none at its end, and n = 0 adds
  // nothing.
  for (size_t i = 0; i < n; i++) {
    if (i) out += ',';
    out += text(i);
  }
}

std::string nav_script(const std::vector<IndexClass>& classes, const std::vector<IndexRow>& rows,
                       const std::vector<IndexDoc>& docs) {
  Json fams = Json::array();
  for (const Family& f : families_of(classes, rows))
    fams.push_back({{"name", f.name},
                    {"id", f.id},
                    {"bg", colour(f.header, "grad1", {0.85, 0.85, 0.85, 1})},
                    {"fg", colour(f.header, "title", {0, 0, 0, 1})}});
  Json documents = Json::array();
  for (const auto& d : docs) documents.push_back({d.title, d.address, kind_of(d)});
  // {"families": ..., "classes": [...], "documents": ...}, each class's entry as its row has it.
  size_t size = 256;
  // Each entry is counted with its comma; the rest is an estimate. It only saves reallocations, so
  // a wrong guess does not change the output.
  for (const auto& r : rows) size += r.nav.size() + 1;
  std::string out;
  out.reserve(size + docs.size() * 64);
  out += "// The site's navigation, made by quorvane site: read by site.js.\nquorvane.nav(";
  out += "{\"families\":" + script_value(fams) + ",\"classes\":[";
  // These entries are JSON already and go in as they are; script_value would quote them a second
  // time, as strings.
  append_items(out, rows.size(), [&](size_t i) -> const std::string& { return rows[i].nav; });
  out += "],\"documents\":" + script_value(documents) + "});\n";
  return out;
}

std::string search_script(const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs) {
  size_t size = 256;
  for (const auto& r : rows) size += r.search.size() + 1;
  std::string out;
  out.reserve(size);
  out +=
      "// The texts the site's search looks through, one per entry of nav.js.\n"
      "quorvane.texts([";
  append_items(out, rows.size(), [&](size_t i) -> const std::string& { return rows[i].search; });
  for (const auto& d : docs) {
    // The documents carry on the list that the rows began. With 2 rows and 1 document the document
    // gets a comma; with no rows and 2 documents only the second does. The loop must go by
    // reference, as the first document is recognised by its address.
    if (!rows.empty() || &d != &docs.front()) out += ',';
    out += script_value(d.text);
  }
  return out + "]);\n";
}

std::string index_page(const std::string& site_title, const std::vector<IndexClass>& classes,
                       const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs,
                       const std::vector<Finding>& failed) {
  std::string body;
  size_t size = 0;
  for (const auto& r : rows) size += r.html.size();
  body.reserve(size + 4096);
  size_t tutorials = std::count_if(docs.begin(), docs.end(), [](auto& d) { return d.tutorial; });
  auto many = [](size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  body += "<div class=\"index\">\n<h1>" + esc(site_title) + "</h1>\n<p class=\"summary\">" +
          many(classes.size(), "class", "classes") + ", " +
          many(tutorials, "tutorial", "tutorials") + ", " +
          many(docs.size() - tutorials, "vignette", "vignettes") + ".</p>\n";

  // The rows go in lists of at most kBlock, each drawn only when near the screen: the browser
  // then keeps track of a few lists rather than of every row.
  constexpr size_t kBlock = 100;
  auto blocks = [&](const std::vector<const std::string*>& items) {
    // 250 items give lists of 100, 100 and 50, the last from min(100, 250 - 200). At 40 pixels a
    // row their placeholder heights are 4000, 4000 and 2000 pixels, which stand in for lists not
    // drawn yet.
    for (size_t i = 0; i < items.size(); i += kBlock) {
      size_t n = std::min(kBlock, items.size() - i);
      body += "<ul class=\"entries\" style=\"contain-intrinsic-size:auto " +
              std::to_string(n * 40) + "px\">\n";
      for (size_t k = i; k < i + n; k++) body += *items[k];
      body += "</ul>\n";
    }
  };
  std::vector<Family> fams = families_of(classes, rows);
  std::vector<std::vector<const std::string*>> by_family(CATEGORY_COUNT);
  // Within a family the classes keep the order of `classes`. The range test keeps a number outside
  // the categories from indexing past the end of by_family.
  for (size_t i = 0; i < classes.size(); i++)
    if (rows[i].family >= 0 && rows[i].family < CATEGORY_COUNT)
      by_family[rows[i].family].push_back(&rows[i].html);
  for (long family = 0; family < CATEGORY_COUNT; family++) {
    const std::vector<const std::string*>& items = by_family[family];
    // An empty family gets no section here, but nav_script still lists it, because family numbers
    // are positions there.
    if (items.empty()) continue;
    const Family& f = fams[family];
    body += "<section class=\"family\" id=\"" + f.id + "\" aria-label=\"" + esc(f.name) +
            " classes\">\n<h2" + family_style(f.header) + ">" + esc(f.name) + "</h2>\n";
    blocks(items);
    body += "</section>\n";
  }

  for (bool tutorial : {true, false}) {
    std::vector<std::string> rows_of;
    for (const auto& d : docs) {
      if (d.tutorial != tutorial) continue;
      rows_of.push_back("<li><a class=\"name\" href=\"" + esc(href(d.address)) + "\">" +
                        esc(d.title) + "</a></li>\n");
    }
    if (rows_of.empty()) continue;
    std::vector<const std::string*> items;
    // The pointers are taken only once rows_of is complete: while it grows, push_back may move its
    // strings and leave earlier pointers dangling.
    for (const auto& r : rows_of) items.push_back(&r);
    std::string what = tutorial ? "Tutorials" : "Vignettes";
    body += "<section class=\"docs\" id=\"" + names::lower_ascii(what) + "\" aria-label=\"" + what +
            "\">\n<h2>" + what + "</h2>\n";
    blocks(items);
    body += "</section>\n";
  }

  if (!failed.empty()) {
    body += "<section class=\"failed\">\n<h2>Pages that failed to build</h2>\n<ul>\n";
    for (const auto& f : failed)
      body += "<li><code>" + esc(f.file) + "</code>: <span class=\"error\">" + esc(f.text) +
              "</span></li>\n";
    body += "</ul>\n</section>\n";
  }
  body += "</div>\n";
  return frame({site_title, "", 0, "", "index"}, body);
}

}  // namespace cli::site
