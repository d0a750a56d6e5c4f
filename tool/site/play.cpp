/*
 * Plays one patcher in a headless session and records, as JSON, its drawing, its header values and
 * what the host opened or printed after each click or menu choice. play_page loads the patcher,
 * fires loadbang and draws before it touches any button or menu row, all in one session whose
 * event log take_action cuts by index. menu_order runs play_page on a generated page and keeps
 * only the documents that its menu rows open.
 */
#include "tool/site/play.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "class/shared/names.h"
#include "host/headless/docs.h"
#include "host/headless/file_io.h"
#include "host/headless/resolve.h"
#include "tool/draw/draw.h"

namespace cli::site {

// A namespace-scope const is local to its file by default; the extern declarations in the included
// header are what let other files link to these two.
const char* const kButtons[2] = {names::kTopRef, names::kItmButton};
const char* const kMenu = names::kSeeMenu;

namespace {

namespace fs = std::filesystem;

// The type test comes first because get would throw on null or a number.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Only a non-zero number hides a box; a missing or non-numeric value counts as shown.
bool shown(headless::Host& host, t_box* box) {
  Json hidden = host.attr(box, "hidden");
  return !(hidden.is_number() && hidden.get<double>() != 0);
}

// What one action made the host do: the "open" events and the console lines after `from`.
void take_action(headless::Host& host, size_t from, Json* part, Json* patchers,
                 std::set<std::string>* inputs) {
  Json opens = Json::array(), console = Json::array();
  const auto& ev = host.events();
  // `from` is the log's size before the action: with 5 events before and 7 after, entries 5 and 6
  // are read.
  for (size_t i = from; i < ev.size(); i++) {
    std::string kind = text_of(ev[i].value("event", Json()));
    if (kind == "open") {
      Json e = ev[i];
      e.erase("t");
      e.erase("event");
      std::string what = text_of(e.value("what", Json()));
      if (what == "patcher") {
        // The patcher as this session finds it, so that the site can draw it.
        std::string name = text_of(e.value("name", Json()));
        std::string found = headless::docs_resolve(host.docs(), name);
        // An unresolved name gets no entry here, yet its open event is still recorded below.
        if (!found.empty()) (*patchers)[name] = found;
      } else if (what == "doc") {
        // As an input, the document makes SiteState::keep register this page among its readers.
        inputs->insert(text_of(e.value("path", Json())));
      }
      opens.push_back(std::move(e));
    } else if (kind == "console") {
      console.push_back(text_of(ev[i].value("text", Json())));
    }
  }
  (*part)["opens"] = std::move(opens);
  (*part)["console"] = std::move(console);
}

}  // namespace

Json play_page(const headless::HostOptions& base, const std::string& path, const std::string* text,
               bool whole) {
  Json out = {{"file", path}, {"name", fs::path(path).filename().string()}};
  headless::Host host(base);
  std::string err;
  bool loaded = text ? host.load_text(*text, path, &err) : host.load_file(path, &err);
  if (!loaded) {
    out["error"] = err;
    return out;
  }
  // Fired before the drawing, so that what it changes shows in the picture and the header values.
  host.loadbang();
  render::PageView page = whole ? render::draw(host) : render::snapshot(host);
  if (whole) {
    out["svg"] = render::to_svg(page);
    out["width"] = page.width;
    out["height"] = page.height;
  }

  std::set<std::string> inputs;
  // With `text` the page came from memory, so `path` is not listed as a file read.
  if (!text) inputs.insert(path);
  Json header = Json::object();
  for (const auto& b : page.boxes) {
    if (b.varname == names::kTopPanel) {
      header["grad1"] = b.attrs["grad1"];
      header["grad2"] = b.attrs["grad2"];
    } else if (b.varname == names::kTopTitle) {
      header["title"] = b.attrs["textcolor"];
    } else if (b.varname == names::kTopPicture && !b.picture_uri.empty()) {
      header["picture"] = b.picture_uri;
    }
    // A separate test, not another else, so a header picture matched above can count as an input
    // too.
    if (b.tevclass == "fpic" && !b.picture_uri.empty()) {
      std::string pic = headless::docs_resolve(host.docs(), text_of(b.attrs["pic"]));
      if (!pic.empty()) inputs.insert(pic);
    }
  }
  out["header"] = header;
  if (!whole) return out;
  out["bgcolor"] = page.bgcolor;

  // The page is drawn; now every active part is tried, each once, in the same session.
  Json patchers = Json::object();
  Json buttons = Json::array();
  for (const char* varname : kButtons) {
    t_box* box = host.box(varname);
    if (!box || !shown(host, box) || host.box_class(box) != "textbutton") continue;
    // Label and rectangle are read before the click, which may change them.
    Json b = {{"varname", varname},
              {"label", text_of(host.attr(box, "text"))},
              {"rect", host.attr(box, "patching_rect")}};
    // Must be taken before the click, or the events it causes would fall outside the slice.
    size_t from = host.events().size();
    host.click(box);
    take_action(host, from, &b, &patchers, &inputs);
    buttons.push_back(std::move(b));
  }
  out["buttons"] = std::move(buttons);

  t_box* menu = host.box(kMenu);
  if (menu && shown(host, menu) && host.box_class(menu) == "umenu") {
    Json m = {{"rect", host.attr(menu, "patching_rect")},
              {"fontname", host.attr(menu, "fontname")},
              {"fontsize", host.attr(menu, "fontsize")},
              {"textcolor", host.attr(menu, "textcolor")},
              {"bgcolor", host.attr(menu, "bgcolor")},
              {"activeindex", host.attr(menu, "activeindex")}};
    Json items = host.attr(menu, "items");
    // A lone string becomes a one-row list; any other non-array gives no rows.
    if (items.is_string()) items = Json::array({items});
    if (!items.is_array()) items = Json::array();
    Json rows = Json::array();
    for (size_t i = 0; i < items.size(); i++) {
      Json row = {{"text", items[i].is_string() ? items[i] : Json(items[i].dump())}};
      size_t from = host.events().size();
      host.choose(menu, (long)i);
      take_action(host, from, &row, &patchers, &inputs);
      rows.push_back(std::move(row));
    }
    m["rows"] = std::move(rows);
    out["menu"] = std::move(m);
  }
  out["patchers"] = std::move(patchers);
  out["inputs"] = Json(std::vector<std::string>(inputs.begin(), inputs.end()));
  return out;
}

std::vector<std::string> menu_order(const headless::HostOptions& options,
                                    const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  const std::string cls = "quorvane-site-order";
  const std::string ref_name = cls + names::kReferenceExtension;
  // The order is read from a page played in a temporary folder of this run, removed before a
  // signal ends the run; what a run stopped by SIGKILL left there is removed now.
  const std::string prefix = "quorvane-site-";
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
    if (headless::left_by_stopped_run(it->path().string(), prefix)) {
      // Only the reference file is unlinked, and rmdir fails on a folder that still holds
      // anything, so other contents are never deleted.
      unlink((it->path() / ref_name).c_str());
      rmdir(it->path().c_str());
    }
  if (keys.empty()) return out;
  // Declared before the folder is made, so it is in scope until after the removal at the end.
  headless::HeldSignals held;
  std::string tmpl = headless::run_folder_template(temp.string(), prefix);
  // mkdtemp writes the real name into its argument, so it needs a writable, NUL-terminated buffer.
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) return out;
  std::string ref = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref class=\"" + cls + "\">\n";
  for (const auto& k : keys) ref += "<seealso name=\"" + svg::escape(k) + "\"/>\n";
  ref += "</tevref>\n";
  // The page is passed as text, so only the reference file is written. Brace depth matters:
  // "boxes" must come out as an array holding one object, and "lines" needs an explicit empty
  // array.
  std::string page = Json{{"patcher",
                           {{"rect", {0, 0, 640, 480}},
                            {"boxes",
                             {{{"box",
                                {{"tevclass", "newobj"},
                                 {"text", "quorvane"},
                                 {"patching_rect", {20, 120, 80, 22}}}}}}},
                            {"lines", Json::array()}}}}
                         .dump();
  std::string err;
  fs::path folder(dir.data());
  if (headless::write_file((folder / ref_name).string(), ref, &err)) {
    Json played = play_page(options, (folder / (cls + names::kHelpExtension)).string(), &page);
    // A failed load has no "menu", which leaves the order empty.
    if (played.contains("menu"))
      for (const Json& row : played["menu"]["rows"])
        for (const Json& open : row["opens"])
          if (open.value("what", Json()) == "doc") out.push_back(text_of(open["path"]));
  }
  fs::remove_all(folder, ec);
  return out;
}

}  // namespace cli::site
