#include "tool/site/site.h"

#include "class/identity/rules.h"
#include "class/shared/text.h"
#include "tool/draw/draw.h"
#include "tool/site/html.h"
#include "tool/site/names.h"

namespace cli::site {

namespace {

using headless::Json;

// Keeps every class, tutorial and vignette whose text holds what is typed; "/" anywhere but in
// a text field goes to the search box.
const char* const kSearchScript = R"(
(function(){
  var box=document.getElementById('search'),count=document.getElementById('count');
  var items=Array.prototype.slice.call(document.querySelectorAll('.entry'));
  var groups=Array.prototype.slice.call(document.querySelectorAll('.group'));
  var keys=items.map(function(e){return e.getAttribute('data-search');});
  var group=items.map(function(e){return groups.indexOf(e.closest('.group'));});
  var isClass=items.map(function(e){return e.classList.contains('class');});
  var on=items.map(function(){return true;}),want=on.slice();
  var classes=isClass.filter(Boolean).length,frame=0,timer=0,next=0;
  // Shows or hides the rows from `next` on, up to `limit` changes or `visible` rows shown.
  function apply(limit,visible){
    var changed=0,shown=0;
    for(;next<items.length&&changed<limit&&shown<visible;next++){
      if(want[next]!==on[next]){items[next].hidden=!want[next];on[next]=want[next];changed++;}
      if(want[next])shown++;
    }
  }
  // The rows in view are filtered at once; the rest of a long index follows in slices.
  function more(){timer=0;apply(2000,Infinity);if(next<items.length)timer=setTimeout(more,0);}
  function filter(){
    var q=box.value.trim().toLowerCase(),n=0,per=groups.map(function(){return 0;});
    for(var i=0;i<items.length;i++){
      var show=!q||keys[i].indexOf(q)>=0;
      want[i]=show;
      if(show){per[group[i]]++;if(isClass[i])n++;}
    }
    for(var g=0;g<groups.length;g++){var h=per[g]===0;if(groups[g].hidden!==h)groups[g].hidden=h;}
    count.textContent=q?n+' of '+classes+' classes match':classes+' classes';
    if(timer)clearTimeout(timer);
    if(frame)cancelAnimationFrame(frame);
    timer=frame=0;
    next=0;apply(Infinity,60);
    // The rest after the frame that shows the rows in view.
    if(next<items.length)frame=requestAnimationFrame(function(){frame=0;timer=setTimeout(more,0);});
  }
  box.addEventListener('input',filter);
  document.addEventListener('keydown',function(e){
    var t=e.target;
    if(e.key!=='/'||e.ctrlKey||e.metaKey||e.altKey)return;
    if(t&&(t.tagName==='INPUT'||t.tagName==='TEXTAREA'||t.isContentEditable))return;
    e.preventDefault();box.focus();box.select();
  });
  filter();
})();
)";

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The family's colours as its pages show them in their header: the gradient and the title.
std::string family_style(const Json* header) {
  if (!header || !header->is_object()) return "";
  const Json& h = *header;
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

IndexRow index_row(const IndexClass& c) {
  std::string pic;
  if (c.header.is_object()) pic = text_of(c.header.value("picture", Json()));
  std::string html = "<li class=\"entry class\" data-search=\"" +
                     esc(names::lower_ascii(c.name + "\n" + c.digest + "\n" + c.description)) +
                     "\">";
  html += pic.empty() ? "<span class=\"nopic\"></span>" : "<img src=\"" + esc(pic) + "\" alt=\"\">";
  html += "<a class=\"name\" href=\"" + esc(href(c.address)) + "\">" + esc(c.name) +
          "</a><span class=\"digest\">" + esc(c.digest) + "</span></li>\n";
  return {std::move(html), quorvane_category_of(c.name.c_str())};
}

std::string index_page(const std::string& site_title, const std::vector<IndexClass>& classes,
                       const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs,
                       const std::vector<Finding>& failed) {
  std::string body;
  size_t size = 0;
  for (const auto& r : rows) size += r.html.size();
  body.reserve(size + 4096);
  body += "<div class=\"index\">\n<h1>" + esc(site_title) + "</h1>\n";
  body +=
      "<p class=\"search\"><label for=\"search\">Search </label><input id=\"search\" "
      "type=\"search\" placeholder=\"name, digest or description (press /)\" "
      "autocomplete=\"off\" aria-describedby=\"count\"> <span id=\"count\" role=\"status\">" +
      std::to_string(classes.size()) + " classes</span></p>\n";

  for (long family = 0; family < 4; family++) {
    std::vector<size_t> members;
    const Json* colours = nullptr;
    for (size_t i = 0; i < classes.size(); i++)
      if (rows[i].family == family) {
        members.push_back(i);
        const Json& h = classes[i].header;
        if (!colours && h.is_object() && h.contains("grad1")) colours = &h;
      }
    if (members.empty()) continue;
    std::string name = quorvane_category_names[family];
    body += "<section class=\"group family\" data-family=\"" + esc(name) + "\" aria-label=\"" +
            esc(name) + " classes\">\n<h2" + family_style(colours) + ">" + esc(name) +
            "</h2>\n<ul class=\"entries\">\n";
    for (size_t i : members) body += rows[i].html;
    body += "</ul>\n</section>\n";
  }

  for (bool tutorials : {true, false}) {
    std::string items;
    for (const auto& d : docs) {
      if (d.tutorial != tutorials) continue;
      items += "<li class=\"entry\" data-search=\"" +
               esc(names::lower_ascii(d.stem + "\n" + d.title)) + "\"><a class=\"name\" href=\"" +
               esc(href(d.address)) + "\">" + esc(d.title) + "</a></li>\n";
    }
    if (items.empty()) continue;
    std::string what = tutorials ? "Tutorials" : "Vignettes";
    body += "<section class=\"group docs\" aria-label=\"" + what + "\">\n<h2>" + what +
            "</h2>\n<ul class=\"entries\">\n" + items + "</ul>\n</section>\n";
  }

  if (!failed.empty()) {
    body += "<section class=\"failed\">\n<h2>Pages that failed to build</h2>\n<ul>\n";
    for (const auto& f : failed)
      body += "<li><code>" + esc(f.file) + "</code>: <span class=\"error\">" + esc(f.text) +
              "</span></li>\n";
    body += "</ul>\n</section>\n";
  }
  body += "</div>\n";
  return frame(site_title, "Index", 0, "", body, kSearchScript);
}

}  // namespace cli::site
