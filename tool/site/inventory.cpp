// The inventory of a site (OUT/inventory.json): what it documents and where, so that other
// sites can link to it; and the reading of other sites' inventories, local files named by the
// project file.
#include <algorithm>

#include "host/headless/text.h"
#include "tool/site/names.h"
#include "tool/site/site.h"

namespace cli::site {

namespace {

// No inventory of a real site comes near this (10,000 classes take about 2 MB).
constexpr size_t kMaxInventoryBytes = 64u << 20;
constexpr int kInventoryVersion = 1;

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Whether `a` is an address inside a site as its inventory gives it: relative, made of plain
// names (no "..", no scheme, no query), with nothing a link could take for its end.
bool site_address(const std::string& a) {
  if (a.empty() || a.size() > 4096 || a[0] == '/') return false;
  for (unsigned char c : a)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':' || c == '?' || c == '#' || c == '"' ||
        c == '<' || c == '>' || c == '\'' || c == '`' || c == ' ')
      return false;
  for (size_t start = 0; start <= a.size();) {
    size_t end = std::min(a.find('/', start), a.size());
    std::string part = a.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

namespace {

// `v` as the inventory writes it (one space a level), placed `depth` levels down: each of its
// lines after the first indented by as many spaces more.
std::string pretty(const Json& v, int depth) {
  std::string flat = v.dump(1, ' ', false, Json::error_handler_t::replace);
  if (depth == 0 || flat.find('\n') == std::string::npos) return flat;
  std::string out;
  out.reserve(flat.size() + 64);
  for (char c : flat) {
    out += c;
    if (c == '\n') out.append(depth, ' ');
  }
  return out;
}

// A list of values one level down whose texts (`pretty(v, 2)`) are given, as the inventory
// writes it.
template <class Texts>
void append_list(std::string& out, size_t n, Texts text) {
  if (n == 0) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < n; i++) {
    out += "  ";
    out += text(i);
    out += i + 1 < n ? ",\n" : "\n ]";
  }
}

}  // namespace

std::string inventory_entry(const IndexClass& c) {
  // pretty() of {"name", "title", "address", "digest"?, "reference"?}, written out: a string is
  // written alike at every depth, and this is made for every class.
  const std::string name = pretty(Json(c.name), 0);
  std::string out = "{\n   \"name\": " + name + ",\n   \"title\": " + name +
                    ",\n   \"address\": " + pretty(Json(c.address), 0);
  if (!c.digest.empty()) out += ",\n   \"digest\": " + pretty(Json(c.digest), 0);
  if (!c.reference.empty()) out += ",\n   \"reference\": " + pretty(Json(c.reference), 0);
  return out + "\n  }";
}

std::string inventory_json(const std::string& title, const std::vector<IndexRow>& rows,
                           const std::vector<IndexDoc>& docs) {
  size_t size = 256;
  for (const auto& r : rows) size += r.inventory.size() + 4;
  std::string out;
  out.reserve(size + docs.size() * 128);
  out += "{\n \"inventory\": " + std::to_string(kInventoryVersion) +
         ",\n \"title\": " + pretty(Json(title), 1) + ",\n \"classes\": ";
  append_list(out, rows.size(), [&](size_t i) -> const std::string& { return rows[i].inventory; });
  for (bool tutorial : {true, false}) {
    std::vector<std::string> entries;
    for (const auto& d : docs)
      if (d.tutorial == tutorial)
        entries.push_back(
            pretty({{"name", d.stem}, {"title", d.title}, {"address", d.address}}, 2));
    out += tutorial ? ",\n \"tutorials\": " : ",\n \"vignettes\": ";
    append_list(out, entries.size(), [&](size_t i) -> const std::string& { return entries[i]; });
  }
  return out + "\n}\n";
}

bool read_inventory(const std::string& file, const std::string& url, External* out,
                    std::string* err) {
  std::string text;
  if (!read_input_file(file, kMaxInventoryBytes, "the inventory is too large (more than 64 MiB)",
                       &text, err))
    return false;
  return parse_inventory(text, file, url, out, err);
}

bool parse_inventory(const std::string& text, const std::string& file, const std::string& url,
                     External* out, std::string* err) {
  Json inv;
  try {
    inv = Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    size_t colon = what.find(": ", what.find("column "));
    what = colon == std::string::npos ? what : what.substr(colon + 2);
    *err = headless::located(file, headless::place_in(text, e.byte ? e.byte - 1 : 0),
                             headless::valid_utf8(what));
    return false;
  } catch (const Json::exception& e) {  // a number too large for a double, say
    std::string what = e.what();
    size_t tag = what.find("] ");
    what = tag == std::string::npos ? what : what.substr(tag + 2);
    *err = file + ": " + headless::valid_utf8(what.substr(0, 200));
    return false;
  }
  auto bad = [&](const std::string& what) {
    *err = file + ": " + what;
    return false;
  };
  if (!inv.is_object() || !inv.contains("inventory"))
    return bad("not an inventory of a site (an object with \"inventory\": 1)");
  if (inv["inventory"] != kInventoryVersion)
    return bad("an inventory of version " + headless::valid_utf8(inv["inventory"].dump()) +
               ", not 1");
  External ext;
  ext.url = url;
  ext.title = text_of(inv.value("title", Json()));
  // Each list: entries with a "name" and an "address"; a class's "reference" too.
  auto list = [&](const char* key, std::map<std::string, std::string>* into, bool classes) {
    if (!inv.contains(key)) return true;
    const Json& items = inv[key];
    if (!items.is_array()) return bad(std::string(key) + ": expected a list");
    for (size_t i = 0; i < items.size(); i++) {
      const Json& e = items[i];
      std::string at = std::string(key) + "[" + std::to_string(i) + "]";
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("address"))
        return bad(at + ": expected an object with a \"name\" and an \"address\"");
      for (const char* a : {"address", "reference"})
        if (e.contains(a) && (!e[a].is_string() || !site_address(e[a].get<std::string>())))
          return bad(at + "." + a + ": expected an address inside the site");
      std::string name = e["name"].get<std::string>();
      into->emplace(name, e["address"].get<std::string>());
      if (classes) {
        into->emplace(help_name(name), e["address"].get<std::string>());
        if (e.contains("reference")) ext.refs.emplace(name, e["reference"].get<std::string>());
      }
    }
    return true;
  };
  if (!list("classes", &ext.classes, true) || !list("tutorials", &ext.docs, false) ||
      !list("vignettes", &ext.docs, false))
    return false;
  *out = std::move(ext);
  return true;
}

bool configure(const SiteSettings& settings, Options* options, std::string* err) {
  if (!settings.title.empty()) options->title = settings.title;
  options->base_url = settings.base_url;
  options->description = settings.description;
  options->external.clear();
  for (const auto& e : settings.external) {
    External ext;
    if (!read_inventory(e.inventory, e.url, &ext, err)) return false;
    options->external.push_back(std::move(ext));
  }
  return true;
}

std::string External::link(const std::string& address) const { return url + href(address); }

}  // namespace cli::site
