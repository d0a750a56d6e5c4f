#include "tool/site/html.h"
#include "tool/site/site.h"

#include <pugixml.hpp>

#include <cmath>
#include <vector>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "tool/draw/draw.h"

namespace cli::site {

namespace {

const char* const kStyle = R"(
*{box-sizing:border-box}
[hidden]{display:none !important}
body{margin:0;font-family:Arial,"Liberation Sans",Helvetica,sans-serif;color:#1a1a1a;background:#fff}
.bar{display:flex;gap:1em;align-items:center;height:26px;padding:0 10px;font-size:13px;background:#2b2f36;color:#f2f2f2}
.bar a{color:#fff}
.bar .site{font-weight:bold}
.bar .file{margin-left:auto;font-family:monospace;color:#e6e6e6}
main{padding:0}
.text{max-width:46em;padding:12px 20px;line-height:1.45}
.window{position:relative;overflow:visible}
.window svg{display:block}
.hot{position:absolute;display:block;border-radius:2px;background:transparent;border:0;padding:0;margin:0;color:transparent;font-size:1px;cursor:pointer}
.hot:focus-visible{outline:2px solid #1a5fd0;outline-offset:1px}
.broken{outline:2px dashed #c0262d;outline-offset:-1px;cursor:not-allowed}
.menu-rows{position:absolute;z-index:10;margin:0;padding:2px 0;list-style:none;border:1px solid #8c8c8c;box-shadow:0 3px 8px rgba(0,0,0,.3);white-space:nowrap}
.menu-rows li{margin:0}
.menu-rows .row,.menu-rows .head{display:block;padding:2px 18px 2px 8px;color:inherit;text-decoration:none}
.menu-rows .head{font-style:italic;color:#555}
.menu-rows a.row:hover,.menu-rows a.row:focus{background:#1a5fd0;color:#fff;outline:none}
.menu-rows .row.broken{color:#a01c22;text-decoration:line-through;outline:none}
.menu-rows .row.broken:focus{background:#f3d6d7}
.menu-rows .sep{height:0;margin:3px 6px;border-top:1px solid #999}
.description{white-space:pre-wrap}
.index{padding:10px 20px}
.search{margin:8px 0 14px}
.search input{font-size:15px;padding:4px 8px;width:24em;max-width:100%}
.family h2,.docs h2{margin:18px 0 6px;padding:5px 10px;font-size:18px;border-radius:3px}
.docs h2{background:#e9e9e9;color:#1a1a1a}
.entries{list-style:none;margin:0;padding:0}
.entries li{content-visibility:auto;contain-intrinsic-size:auto 39px;display:flex;align-items:center;gap:10px;padding:3px 6px 3px 48px;min-height:39px;border-bottom:1px solid #eee;position:relative}
.entries img{position:absolute;left:6px;top:3px;width:32px;height:32px;object-fit:contain}
.entries .name{font-weight:bold;min-width:9em}
.failed li{padding:3px 0}
.failed .error{color:#a01c22}
)";

// Opens and closes the see-also menus: a click or Enter or Space on the menu opens its rows,
// the arrow keys move among the rows that can be chosen, Enter follows one, Escape closes.
const char* const kMenuScript = R"(
(function(){
  document.querySelectorAll('.menu-button').forEach(function(button){
    var list=document.getElementById(button.getAttribute('aria-controls'));
    function rows(){return Array.prototype.slice.call(list.querySelectorAll('.row'));}
    function open(first){
      list.hidden=false;button.setAttribute('aria-expanded','true');
      if(first){var r=rows();if(r.length)r[0].focus();}
    }
    function close(back){
      if(list.hidden)return;
      list.hidden=true;button.setAttribute('aria-expanded','false');
      if(back)button.focus();
    }
    button.addEventListener('click',function(e){if(list.hidden)open(e.detail===0);else close(false);});
    button.addEventListener('keydown',function(e){
      if(e.key==='ArrowDown'||e.key==='ArrowUp'){e.preventDefault();open(true);}
      else if(e.key==='Escape')close(true);
    });
    list.addEventListener('keydown',function(e){
      var r=rows(),i=r.indexOf(document.activeElement);
      if(e.key==='ArrowDown'){e.preventDefault();r[(i+1)%r.length].focus();}
      else if(e.key==='ArrowUp'){e.preventDefault();r[(i-1+r.length)%r.length].focus();}
      else if(e.key==='Home'){e.preventDefault();r[0].focus();}
      else if(e.key==='End'){e.preventDefault();r[r.length-1].focus();}
      else if(e.key==='Escape'){e.preventDefault();close(true);}
      else if(e.key==='Tab')close(false);
    });
    document.addEventListener('click',function(e){
      if(!list.contains(e.target)&&e.target!==button)close(false);
    });
  });
})();
)";

std::string num(double v) { return svg::num(v); }

double number(const Json& v, double fallback) {
  if (!v.is_number()) return fallback;
  double d = v.get<double>();
  return std::isfinite(d) ? d : fallback;
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A colour of the page as CSS, with its alpha.
std::string css(const Json& color, svg::Rgba fallback) {
  svg::Rgba c = svg::color_of(color, fallback);
  std::string rgb = svg::css_rgb(c);
  if (c.a >= 1) return rgb;
  return "rgba(" + rgb.substr(4, rgb.size() - 5) + "," + num(c.a) + ")";
}

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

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
  if (s.rfind("<?xml", 0) == 0) s.erase(0, s.find('\n') + 1);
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
  if (label.empty()) label = text_of(b.value("varname", Json()));
  std::string attrs = " class=\"hot";
  std::string broken = text_of(b.value("broken", Json()));
  if (!broken.empty()) attrs += " broken";
  attrs += "\" style=\"" + place(r) + "\" data-link=\"" + esc(text_of(b["varname"])) + "\"";
  if (!broken.empty())
    return "<a" + attrs + " role=\"link\" aria-disabled=\"true\" tabindex=\"0\" title=\"" +
           esc("leads nowhere: " + broken) + "\">" + esc(label) + "</a>\n";
  return "<a" + attrs + " href=\"" + esc(text_of(b["href"])) + "\"" + out_mark(b) + ">" +
         esc(label) + "</a>\n";
}

std::string menu_html(const Json& m, size_t index) {
  Box r = box_of(m.value("rect", Json()));
  std::string id = "menu-rows-" + std::to_string(index);
  const Json& rows = m["rows"];
  // The closed menu shows its chosen row, or its first; it is named for readers by that text.
  std::string shown;
  double chosen = number(m.value("activeindex", Json()), -1);
  if (chosen >= 0 && chosen < (double)rows.size()) shown = text_of(rows[(size_t)chosen]["text"]);
  if (shown.empty() && !rows.empty()) shown = text_of(rows[0]["text"]);
  std::string out = "<button type=\"button\" class=\"hot menu-button\" style=\"" + place(r) +
                    "\" aria-haspopup=\"menu\" aria-expanded=\"false\" aria-controls=\"" + id +
                    "\" data-link=\"" + std::string(names::kSeeMenu) +
                    "\">See also: " + esc(shown) + "</button>\n";
  double size = number(m.value("fontsize", Json()), 12);
  std::string font = text_of(m.value("fontname", Json()));
  out += "<ul class=\"menu-rows\" id=\"" + id + "\" role=\"menu\" aria-label=\"See also\" hidden" +
         " style=\"left:" + num(r.x) + "px;top:" + num(r.y + r.h) + "px;min-width:" + num(r.w) +
         "px;font-size:" + num(size > 0 && size < 512 ? size : 12) + "px;" +
         (font.empty() ? "" : "font-family:'" + esc(font) + "',Arial,sans-serif;") +
         "color:" + css(m.value("textcolor", Json()), {0, 0, 0, 1}) +
         ";background:" + css(m.value("bgcolor", Json()), {0.97, 0.97, 0.97, 1}) + "\">\n";
  for (size_t i = 0; i < rows.size(); i++) {
    const Json& row = rows[i];
    std::string text = text_of(row["text"]);
    if (text == names::kMenuDash) text = names::kDash;  // the row that shows a lone minus sign
    std::string data = " data-row=\"" + std::to_string(i) + "\"";
    std::string broken = text_of(row.value("broken", Json()));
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

// Walks the elements with a stack of its own rather than by recursion, so that a file nested
// very deep cannot exhaust the call stack.
void document_text(pugi::xml_node root, std::string* out) {
  std::vector<pugi::xml_node> next = {root.first_child()};  // the next node of each open level
  while (!next.empty()) {
    pugi::xml_node c = next.back();
    if (!c) {
      next.pop_back();
      continue;
    }
    next.back() = c.next_sibling();
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      std::string t = c.value();
      if (t.find_first_not_of(" \t\r\n") != std::string::npos) *out += "<p>" + esc(t) + "</p>\n";
      continue;
    }
    if (c.type() != pugi::node_element) continue;
    std::string name = names::lower_ascii(c.name());
    int level = 0;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
      level = std::min(6, name[1] - '0' + 1);
    else if (name == "title" || name == "heading" || name == "header" || name == "head")
      level = 2;
    else if (name == "subtitle" || name == "subheading" || name == "subhead")
      level = 3;
    if (level) {
      *out += "<h" + std::to_string(level) + ">" + esc(c.text().get()) + "</h" +
              std::to_string(level) + ">\n";
      continue;
    }
    bool leaf = true;
    for (pugi::xml_node g : c.children())
      if (g.type() == pugi::node_element) leaf = false;
    if (leaf) {
      std::string t = c.text().get();
      if (t.find_first_not_of(" \t\r\n") != std::string::npos) *out += "<p>" + esc(t) + "</p>\n";
    } else {
      next.push_back(c.first_child());
    }
  }
}

}  // namespace

std::string esc(const std::string& text) { return svg::escape(text); }

std::string frame(const std::string& site_title, const std::string& page_title, int depth,
                  const std::string& label, const std::string& body, const std::string& script) {
  std::string up;
  for (int i = 0; i < depth; i++) up += "../";
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"generator\" content=\"quorvane site\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + esc(page_title) + " \xe2\x80\x94 " + esc(site_title) + "</title>\n";
  out += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  out += "<header class=\"bar\"><a class=\"site\" href=\"" + up + "index.html\">" +
         esc(site_title) + "</a>";
  if (depth > 0) out += "<a href=\"" + up + "index.html\">Index</a>";
  if (!label.empty()) out += "<span class=\"file\">" + esc(label) + "</span>";
  out += "</header>\n<main>\n" + body + "</main>\n";
  if (!script.empty()) out += "<script>" + script + "</script>\n";
  return out + "</body>\n</html>\n";
}

std::string drawn_page(const std::string& site_title, const Json& played) {
  std::string name = text_of(played["name"]);
  double w = number(played["width"], 640), h = number(played["height"], 480);
  std::string body = "<h1 class=\"text\" style=\"position:absolute;left:-10000px\">" + esc(name) +
                     "</h1>\n<div class=\"window\" style=\"width:" + num(w) +
                     "px;height:" + num(h) + "px\">\n" + inline_svg(text_of(played["svg"]), name);
  for (const Json& b : played.value("buttons", Json::array())) body += button_html(b);
  bool menus = played.contains("menu");
  if (menus) body += menu_html(played["menu"], 0);
  body += "</div>\n";
  std::string stem = name.substr(0, name.rfind('.'));
  return frame(site_title, stem, 1, name, body, menus ? kMenuScript : "");
}

std::string failed_page(const std::string& site_title, const std::string& name,
                        const std::string& error) {
  return frame(site_title, name, 1, name,
               "<div class=\"text\">\n<h1>" + esc(name) +
                   "</h1>\n<p class=\"error\">This page cannot be built: " + esc(error) +
                   "</p>\n</div>\n");
}

std::string reference_page(const std::string& site_title, const std::string& cls,
                           const std::string& digest, const std::string& description,
                           const Json& seealso, const std::string& help) {
  std::string body = "<div class=\"text\">\n<h1>" + esc(cls) + "</h1>\n";
  if (!digest.empty()) body += "<p class=\"digest\"><strong>" + esc(digest) + "</strong></p>\n";
  if (!description.empty()) body += "<p class=\"description\">" + esc(description) + "</p>\n";
  if (!help.empty())
    body += "<p><a class=\"help-link\" href=\"" + esc(help) + "\">Help page of " + esc(cls) +
            "</a></p>\n";
  if (!seealso.empty()) {
    body += "<h2>See also</h2>\n<ul class=\"seealso\">\n";
    for (const Json& s : seealso) {
      std::string n = text_of(s["name"]);
      if (s.contains("href"))
        body += "<li><a href=\"" + esc(text_of(s["href"])) + "\"" + out_mark(s) + ">" + esc(n) +
                "</a></li>\n";
      else
        body += "<li>" + esc(n) + "</li>\n";
    }
    body += "</ul>\n";
  }
  body += "</div>\n";
  return frame(site_title, cls, 1, cls, body);
}

bool document_page(const std::string& site_title, const std::string& name, const std::string& xml,
                   std::string* html, std::string* title, std::string* err) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) {
    *err = std::string("not well-formed XML: ") + r.description();
    return false;
  }
  pugi::xml_node root = doc.document_element();
  *title = root.attribute("name").value();
  if (title->empty()) *title = name;
  std::string body = "<article class=\"text\">\n<h1>" + esc(*title) + "</h1>\n";
  document_text(root, &body);
  body += "</article>\n";
  *html = frame(site_title, *title, 1, name, body);
  return true;
}

}  // namespace cli::site
