// `quorvane site` end to end: the pages it writes, where their links lead, the names of their
// files, and how it treats its output folder. What the pages do in a browser is tested by
// tests/browser/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"
#include "tool/site/html.h"
#include "tool/site/site.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::read_file;
using testsupport::refxml;
using testsupport::run_cli;
using testsupport::TempDir;

const std::string kExamples = std::string(QUORVANE_SOURCE_DIR) + "/examples/docs";

// Every file below `dir`, as paths relative to it.
std::set<std::string> files_of(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

// The href of the element of `html` that carries `marker` (an attribute text such as
// data-varname="quorvane_top_ref" or data-row="2"); empty when it has none.
std::string href_at(const std::string& html, const std::string& marker) {
  size_t at = html.find(marker);
  if (at == std::string::npos) return "";
  size_t open = html.rfind('<', at);
  size_t close = html.find('>', at);
  std::string tag = html.substr(open, close - open);
  const std::string href = "href=\"";
  size_t from = tag.find(href);
  if (from == std::string::npos) return "";
  from += href.size();
  size_t to = tag.find('"', from);
  if (to == std::string::npos) return "";
  return tag.substr(from, to - from);
}

TEST(Site, ExampleDocumentationLinksWhatTheHostOpens) {
  TempDir tmp;
  fs::path out = tmp.path() / "site";
  auto r = run_cli({"site", "--root", kExamples, kExamples, "-o", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::set<std::string> files = files_of(out);
  for (const char* f :
       {"index.html", "help/cadence.html", "help/smear~.html", "help/kelo.lens.html",
        "ref/cadence.html", "ref/plus.html", "ref/greaterthaneq.html", "doc/tevchapter12.html",
        "doc/clock_and_transport.html", "patcher/GlobalTransport.html"})
    EXPECT_TRUE(files.count(f)) << f;

  std::string cadence = read_file(out / "help/cadence.html");
  EXPECT_EQ(href_at(cadence, "data-link=\"quorvane_top_ref\""), "../ref/cadence.html");
  EXPECT_EQ(href_at(cadence, "data-link=\"quorvane_global_transport\""),
            "../patcher/GlobalTransport.html");
  struct Row {
    const char* marker;
    const char* href;
  } rows[] = {{"data-row=\"1\"", "../help/tally.html"},
              {"data-row=\"2\"", "../help/warble~.html"},
              {"data-row=\"5\"", "../doc/tevchapter12.html"},
              {"data-row=\"7\"", "../doc/clock_and_transport.html"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.marker);
    EXPECT_EQ(href_at(cadence, row.marker), row.href);
  }
  // Header rows open nothing and are no links.
  EXPECT_EQ(href_at(cadence, "data-row=\"0\""), "");
  // The drawing is the one `render` makes, inline.
  auto svg =
      run_cli({"render", "--root", kExamples, kExamples + "/help/core/cadence.tevhelp", "-o", "-"});
  ASSERT_EQ(svg.status, 0);
  size_t from = svg.out.find("<title>");
  std::string drawing = svg.out.substr(from, svg.out.find("</svg>") - from);
  EXPECT_NE(cadence.find(drawing), std::string::npos);
  EXPECT_NE(cadence.find("<animate attributeName=\"fill\""), std::string::npos);

  // Tutorials in the menu's order (by their numbers), then the vignettes.
  std::string index = read_file(out / "index.html");
  size_t t3 = index.find(">Tutorial 3: Counting Things<"),
         t12 = index.find(">Tutorial 12: Keeping Time<");
  size_t v = index.find(">How Time Moves: Clocks and the Transport<");
  EXPECT_LT(t3, t12);
  EXPECT_LT(t12, v);
  EXPECT_NE(v, std::string::npos);

  // An operator class without a help page of its own: its row leads to its reference page.
  std::string tally = read_file(out / "help/tally.html");
  EXPECT_NE(tally.find("href=\"../ref/plus.html\""), std::string::npos);
  // Reference pages link their see-also names and their help page.
  std::string ref = read_file(out / "ref/cadence.html");
  EXPECT_NE(ref.find("href=\"../help/cadence.html\""), std::string::npos);
  EXPECT_NE(ref.find("href=\"../help/tally.html\""), std::string::npos);
  EXPECT_NE(ref.find("href=\"../doc/tevchapter12.html\""), std::string::npos);
}

TEST(Site, ParallelBuildsWriteTheSameSite) {
  // The examples, and enough classes that the index's entries are made by several threads.
  TempDir many;
  for (int i = 0; i < 300; i++) {
    std::string cls = "c" + std::to_string(i);
    many.write("refpages/" + cls + ".tevref.xml",
               refxml(cls, "digest " + std::to_string(i), "d", {"c" + std::to_string(i + 1)}));
  }
  for (const std::string& root : {kExamples, many.path().string()}) {
    SCOPED_TRACE(root);
    TempDir tmp;
    auto one = run_cli({"site", "--root", root, root, "-o", (tmp.path() / "a").string()});
    auto four =
        run_cli({"site", "--root", root, root, "-o", (tmp.path() / "b").string(), "-j", "4"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    std::set<std::string> files = files_of(tmp.path() / "a");
    EXPECT_EQ(files, files_of(tmp.path() / "b"));
    for (const auto& f : files)
      EXPECT_EQ(read_file(tmp.path() / "a" / f), read_file(tmp.path() / "b" / f)) << f;
  }
}

// A tree of its own: the root holds the reference files, docs/ the help patchers.
struct Tree {
  TempDir tmp;
  fs::path root = tmp.path() / "root";
  fs::path docs = tmp.path() / "docs";
  fs::path out = tmp.path() / "out";
  Tree() {
    fs::create_directories(root);
    fs::create_directories(docs);
  }
  void ref(const std::string& file, const std::string& cls, std::vector<std::string> see = {}) {
    tmp.write("root/refpages/" + file + ".tevref.xml", refxml(cls, "digest of " + cls, "d", see));
  }
  void page(const std::string& name) {
    tmp.write("docs/" + name + ".tevhelp", patcher_json(500, 400, {quorvane_box()}));
  }
  testsupport::CliResult site(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"site",        "--root", root.string(),
                                     docs.string(), "-o",     out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args);
  }
};

// The shared files that list every entry are put together from each entry's own text: each is
// still exactly its JSON written as one value, whatever the names hold, with lists empty or not.
TEST(Site, TheSharedListsAreEachOneJsonValue) {
  Tree t;
  t.ref("quote", "say \"hi\"", {"back\\slash"});
  t.ref("slash", "back\\slash");
  t.ref("plus", "+");
  t.ref("wide", "\xc3\xa9t\xc3\xa9\t\xe2\x98\x83");
  t.ref("drift", "drift");
  t.page("drift");
  t.tmp.write("root/tutorials/tevchapter02.tevtut.xml",
              "<chapter name=\"Tutorial 2: &quot;Drifting&quot;\"><p>a \\ b</p></chapter>");
  auto made = t.site();
  ASSERT_EQ(made.status, 0) << made.err;
  auto r = run_cli({"site", "--root", kExamples, kExamples, "-o", (t.tmp.path() / "ex").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const fs::path& out : {t.out, t.tmp.path() / "ex"}) {
    SCOPED_TRACE(out.string());
    std::string inventory = read_file(out / "inventory.json");
    EXPECT_EQ(Json::parse(inventory).dump(1, ' ', false, Json::error_handler_t::replace) + "\n",
              inventory);
    for (auto [file, call] :
         {std::pair{"nav.js", "quorvane.nav("}, {"search.js", "quorvane.texts("}}) {
      std::string text = read_file(out / file);
      size_t from = text.find(call), to = text.rfind(");\n");
      ASSERT_NE(from, std::string::npos) << file;
      ASSERT_NE(to, std::string::npos) << file;
      from += std::string(call).size();
      std::string value = text.substr(from, to - from);
      EXPECT_EQ(Json::parse(value).dump(-1, ' ', false, Json::error_handler_t::replace), value)
          << file;
    }
  }
}

TEST(Site, NamesBecomeSafeStableDistinctFileNames) {
  Tree t;
  struct Case {
    const char* file;
    const char* cls;
    const char* address;
  } cases[] = {
      {"plus", "+", "ref/plus.html"},          // the help name
      {"smear", "smear~", "ref/smear~.html"},  // kept as it is
      {"ab", "a/b", "ref/a%2Fb.html"},         // a "/" cannot lead into a folder
      {"up", "..", "ref/%2E..html"},           // nor can ".."
      {"pct", "a%2Fb", "ref/a%252Fb.html"},    // a "%" is encoded too: distinct from "a/b"
      {"sp", "two words?", "ref/two%20words%3F.html"},
      {"minus", "minus", "ref/minus.html"},  // a class named as an operator's help name...
      {"op", "-", "ref/-.html"},             // ...leaves the operator its own name
  };
  for (const auto& c : cases) t.ref(c.file, c.cls);
  auto r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> files = files_of(t.out);
  std::string index = read_file(t.out / "index.html");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_TRUE(files.count(c.address));
    // The index links each, "%" written as "%25" in the address.
    std::string href;
    for (char ch : std::string(c.address))
      href += ch == '%' ? std::string("%25") : std::string(1, ch);
    EXPECT_NE(index.find("href=\"" + href + "\""), std::string::npos);
  }
  // And nothing else but the index and what every site holds.
  std::set<std::string> shared = {"index.html", "404.html",       "nav.js",
                                  "search.js",  "site.css",       "favicon.svg",
                                  "site.js",    "inventory.json", ".quorvane-site-files.json"};
  for (const auto& f : shared) EXPECT_TRUE(files.count(f)) << f;
  EXPECT_EQ(files.size(), std::size(cases) + shared.size());
}

TEST(Site, NamesTooLongForAFileAreCutAndStayDistinct) {
  Tree t;
  std::string stem(300, 'x');
  t.ref("long1", stem + "1");
  t.ref("long2", stem + "2");
  auto r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> refs;
  for (const auto& f : files_of(t.out))
    if (f.rfind("ref/", 0) == 0) refs.insert(f);
  ASSERT_EQ(refs.size(), 2u);
  for (const auto& f : refs) EXPECT_LT(fs::path(f).filename().string().size(), 255u) << f;
}

TEST(Site, ALinkThatLeadsNowhereIsMarkedAndReported) {
  Tree t;
  t.ref("lonely", "lonely", {"nowhere", "other"});
  t.ref("other", "other");
  t.page("lonely");
  auto r = t.site();
  // A see-also class documented nowhere is check's warning, not a failure.
  EXPECT_EQ(r.status, 0) << r.err;
  std::string file = (t.docs / "lonely.tevhelp").string();
  EXPECT_NE(r.err.find(file + ": warning: see-also row 1 \"nowhere\" leads nowhere: no help page "
                              "nowhere.tevhelp and no reference page [seealso-undocumented]\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("\"other\" leads nowhere"), std::string::npos) << r.err;
  std::string html = read_file(t.out / "help/lonely.html");
  EXPECT_NE(html.find("class=\"row broken\""), std::string::npos);
  EXPECT_NE(html.find("title=\"leads nowhere: no help page nowhere.tevhelp"), std::string::npos);
  EXPECT_EQ(href_at(html, "data-row=\"2\""), "../ref/other.html");
}

// The site's findings are check's rules, steered by check's options and the project file's
// [check] table; an error among them makes the exit status 1.
TEST(Site, FindingsFollowTheRuleSettings) {
  Tree t;
  t.ref("lonely", "lonely", {"nowhere"});
  t.page("lonely");
  t.page("orphan");  // no reference file: its reference button leads nowhere
  const std::string row = "see-also row 1 \"nowhere\" leads nowhere";
  const std::string button = "leads nowhere: no reference page for the class \"orphan\"";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* config;  // the project file's text, or null
    int status;
    const char* row_level;     // the row's level, or null when it is not reported
    const char* button_level;  // the same for the reference button
  } cases[] = {
      {"defaults", {}, nullptr, 1, "warning", "error"},
      {"ignored", {"--ignore", "link-nowhere"}, nullptr, 0, "warning", nullptr},
      {"raised",
       {"--ignore", "link-nowhere", "--warnings-as-errors"},
       nullptr,
       1,
       "error",
       nullptr},
      {"both off",
       {"--ignore", "link-nowhere", "--ignore", "seealso-undocumented"},
       nullptr,
       0,
       nullptr,
       nullptr},
      {"project file",
       {},
       "[check]\nignore = [\"link-nowhere\"]\nerror = [\"seealso-undocumented\"]\n",
       1,
       "error",
       nullptr},
      {"command line wins",
       {"--ignore", "seealso-undocumented"},
       "[check]\nignore = [\"link-nowhere\"]\nerror = [\"seealso-undocumented\"]\n",
       0,
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(t.tmp.path() / "quorvane.toml");
    if (c.config) t.tmp.write("quorvane.toml", c.config);
    auto r = t.site(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    auto level = [&](const std::string& what) -> std::string {
      size_t at = r.err.find(what);
      if (at == std::string::npos) return "";
      size_t start = r.err.rfind('\n', at) + 1;  // npos + 1 is 0
      std::string line = r.err.substr(start, at - start);
      return line.find(": error: ") != std::string::npos     ? "error"
             : line.find(": warning: ") != std::string::npos ? "warning"
                                                             : "?";
    };
    EXPECT_EQ(level(row), c.row_level ? c.row_level : "") << r.err;
    EXPECT_EQ(level(button), c.button_level ? c.button_level : "") << r.err;
  }
  auto r = t.site({"--error", "no-such-rule"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quorvane site: no rule has the code no-such-rule (see quorvane check --list-rules)\n");
  // Every code the site reports is listed among check's rules.
  auto list = run_cli({"check", "--list-rules"});
  for (const char* code : {"link-nowhere", "seealso-undocumented", "patcher-unusable",
                           "document-unusable", "patcher-duplicate", "folder-unreadable"})
    EXPECT_NE(("\n" + list.out).find(std::string("\n") + code + " "), std::string::npos) << code;
}

// A site's inventory lists what it documents; another site whose keys name those classes links
// to them there (marked as leading out), builds green, and says nothing of them.
TEST(Site, NamesAnotherSiteDocumentsLinkThere) {
  Tree core;
  core.ref("drift", "drift", {});
  core.ref("plus", "+", {});
  core.page("drift");
  core.tmp.write("root/tutorials/tevchapter02.tevtut.xml",
                 "<chapter name=\"Tutorial 2: Drifting\"><p>x</p></chapter>");
  ASSERT_EQ(core.site().status, 0);
  Json inv = Json::parse(read_file(core.out / "inventory.json"));
  EXPECT_EQ(inv["inventory"], 1);
  EXPECT_EQ(inv["title"], "Documentation");
  Json drift = {{"name", "drift"},
                {"title", "drift"},
                {"address", "help/drift.html"},
                {"digest", "digest of drift"},
                {"reference", "ref/drift.html"}};
  EXPECT_EQ(inv["classes"][1], drift) << inv.dump();
  EXPECT_EQ(inv["classes"][0]["address"], "ref/plus.html") << inv.dump();  // no help page
  EXPECT_EQ(inv["tutorials"][0], (Json{{"name", "tevchapter02"},
                                       {"title", "Tutorial 2: Drifting"},
                                       {"address", "doc/tevchapter02.html"}}));

  Tree pkg;
  pkg.ref("pkg", "pkg", {"drift", "+", "tevchapter02", "elsewhere"});
  pkg.page("pkg");
  pkg.tmp.write("quorvane.toml", "[[site.external]]\ninventory = \"" +
                                     (core.out / "inventory.json").string() +
                                     "\"\nurl = \"https://docs.example.org/core\"\n");
  auto r = pkg.site();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("drift"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"elsewhere\" leads nowhere"), std::string::npos) << r.err;
  std::string html = read_file(pkg.out / "help/pkg.html");
  // The class rows in byte order: "+" (no help page there: its reference page), then drift.
  EXPECT_EQ(href_at(html, "data-row=\"1\""), "https://docs.example.org/core/ref/plus.html");
  EXPECT_EQ(href_at(html, "data-row=\"2\""), "https://docs.example.org/core/help/drift.html");
  size_t row = html.find("data-row=\"2\"");
  EXPECT_NE(html.rfind("rel=\"external\"", row), std::string::npos);
  EXPECT_GT(html.rfind("rel=\"external\"", row), html.rfind("<a ", row));
  // The reference page links its names there too, a document of that site included.
  std::string ref = read_file(pkg.out / "ref/pkg.html");
  EXPECT_NE(ref.find("href=\"https://docs.example.org/core/help/drift.html\" rel=\"external\""),
            std::string::npos)
      << ref;
  EXPECT_NE(ref.find("href=\"https://docs.example.org/core/doc/tevchapter02.html\""),
            std::string::npos);
}

// An inventory that cannot be used stops the site before anything is written: one message
// that names the file (and the place, for a syntax error), exit 2.
TEST(Site, ABadInventoryIsOneLocatedMessage) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    const char* err;   // after "quorvane site: FILE"
  } cases[] = {
      {"missing", nullptr, ": cannot read: No such file or directory"},
      {"not JSON", "{\"inventory\": 1,\n \"classes\": [}", ":2:14: syntax error"},
      {"not an inventory", "[1, 2]", ": not an inventory of a site"},
      {"a number beyond a double", "{\"inventory\": 1e999}", ": number overflow parsing '1e999'"},
      {"another version", "{\"inventory\": 2}", ": an inventory of version 2, not 1"},
      {"classes not a list", "{\"inventory\": 1, \"classes\": {}}", ": classes: expected a list"},
      {"no address", "{\"inventory\": 1, \"classes\": [{\"name\": \"a\"}]}",
       ": classes[0]: expected an object with a \"name\" and an \"address\""},
      {"address leads out",
       "{\"inventory\": 1, \"vignettes\": [{\"name\": \"a\", \"address\": \"../../x.html\"}]}",
       ": vignettes[0].address: expected an address inside the site"},
      {"address with a scheme",
       "{\"inventory\": 1, \"classes\": [{\"name\": \"a\", \"address\": \"javascript:x()\"}]}",
       ": classes[0].address: expected an address inside the site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    t.ref("pkg", "pkg", {"a"});
    t.page("pkg");
    fs::path inv = t.tmp.path() / "inv.json";
    if (c.text) t.tmp.write("inv.json", c.text);
    t.tmp.write("quorvane.toml",
                "[[site.external]]\ninventory = \"inv.json\"\nurl = \"https://a.example/\"\n");
    auto r = t.site();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quorvane site: " + inv.string() + c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(t.out));
  }
}

// On success the site says what it made in one line of standard output: pages, findings by
// rule, time, where the index is.
TEST(Site, OneSummaryLine) {
  Tree t;
  t.ref("lonely", "lonely", {"nowhere"});
  t.page("lonely");
  auto r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  // Its HTML files (the inventory is no page).
  size_t pages = 0;
  for (const auto& f : files_of(t.out)) pages += f.ends_with(".html");
  EXPECT_GE(pages, 3u);  // the index, the help page, the reference page
  const std::string head = "made " + std::to_string(pages) + " pages in ";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(" s: 0 errors, 1 warning (seealso-undocumented 1); open " +
                              (t.out / "index.html").string() + "\n"))
      << r.out;
  r = t.site({"--ignore", "seealso-undocumented"});
  EXPECT_TRUE(r.out.ends_with(" s: no findings; open " + (t.out / "index.html").string() + "\n"))
      << r.out;
}

// The project file's [site] table: the title in every page, the description in every page's
// head, and with a base address canonical links and a sitemap; each text escaped for its place.
TEST(Site, TheSiteTableConfiguresEveryPage) {
  Tree t;
  t.ref("a&b", "a&b", {});
  t.page("a&b");
  t.tmp.write("quorvane.toml",
              "[site]\ntitle = \"Tally <&> Co\"\ndescription = \"Help \\\"for\\\" <tally> & co\"\n"
              "base-url = \"https://docs.example.org/t?x=1&y=2\"\n");
  auto r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string base = "https://docs.example.org/t?x=1&amp;y=2/";
  struct Case {
    const char* address;
    const char* canonical;  // after the base; null: none
  } cases[] = {
      {"index.html", ""},
      {"help/a%26b.html", "help/a%2526b.html"},
      {"ref/a%26b.html", "ref/a%2526b.html"},
      {"404.html", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::string html = read_file(t.out / c.address);
    std::string head = html.substr(0, html.find("</head>"));
    EXPECT_NE(head.find("<meta name=\"description\" content=\"Help &quot;for&quot; &lt;tally&gt; "
                        "&amp; co\">"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("Tally &lt;&amp;&gt; Co"), std::string::npos) << head;
    if (c.canonical)
      EXPECT_NE(head.find("<link rel=\"canonical\" href=\"" + base + c.canonical + "\">"),
                std::string::npos)
          << head;
    else
      EXPECT_EQ(head.find("rel=\"canonical\""), std::string::npos) << head;
  }
  std::string map = read_file(t.out / "sitemap.xml");
  EXPECT_EQ(map.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset", 0), 0u) << map;
  EXPECT_NE(map.find("<url><loc>" + base + "</loc></url>\n"), std::string::npos) << map;
  EXPECT_NE(map.find("<url><loc>" + base + "help/a%2526b.html</loc></url>\n"), std::string::npos);
  EXPECT_EQ(map.find("404.html"), std::string::npos);
  EXPECT_EQ(map.find("site.css"), std::string::npos);

  // Without a base address: no canonical links, no sitemap.
  fs::remove(t.tmp.path() / "quorvane.toml");
  r = t.site();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(t.out / "sitemap.xml"));
  EXPECT_EQ(read_file(t.out / "index.html").find("rel=\"canonical\""), std::string::npos);
  EXPECT_EQ(read_file(t.out / "index.html").find("name=\"description\""), std::string::npos);
}

// On a terminal a progress bar of the help pages runs on standard error, as build's does, and
// is erased before the summary.
TEST(Site, AProgressBarOnATerminal) {
  TempDir tmp;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string exe = std::string(QUORVANE_BUILD_DIR) + "/quorvane";
  std::string out = (tmp.path() / "site").string();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(exe.c_str(), "quorvane", "site", "--root", kExamples.c_str(), kExamples.c_str(), "-o",
          out.c_str(), "--no-config", (char*)nullptr);
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, (size_t)n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("\r["), std::string::npos) << seen;
  EXPECT_NE(seen.find("] 1/"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with("\r\033[K")) << seen;  // erased at the end
}

TEST(Site, PagesThatCannotBeBuiltAreListedWithTheirError) {
  Tree t;
  t.ref("good", "good");
  t.page("good");
  t.tmp.write("docs/bad.tevhelp", "{\"patcher\": [");
  auto r = t.site();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.tevhelp: error: the page cannot be built: "), std::string::npos);
  std::string index = read_file(t.out / "index.html");
  EXPECT_NE(index.find("Pages that failed to build"), std::string::npos);
  EXPECT_NE(index.find("bad.tevhelp"), std::string::npos);
  EXPECT_TRUE(fs::exists(t.out / "help/good.html"));
  // Its own page says why, so that links to it still lead somewhere.
  EXPECT_NE(read_file(t.out / "help/bad.html").find("This page cannot be built: "),
            std::string::npos);
}

// A description file as readable text: headings where the element names say so, the rest of
// its text in order, escaped; a file nested far deeper than any real one still gives its page.
TEST(Site, DescriptionFilesBecomeReadableText) {
  std::string html, title, err;
  ASSERT_TRUE(cli::site::document_page(
      "Docs", "t.tevtut.xml",
      "<chapter name=\"Ch &amp; 1\"><title>First</title><p>one <b>&lt;two&gt;</b></p>"
      "<sub><p>three</p></sub></chapter>",
      &html, &title, &err));
  EXPECT_EQ(title, "Ch & 1");
  size_t h = html.find("<h2 id=\"first\">First<a class=\"anchor\" href=\"#first\""),
         one = html.find("<p>one </p>"), two = html.find("<p>&lt;two&gt;</p>"),
         three = html.find("<p>three</p>");
  ASSERT_NE(h, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(three, std::string::npos);
  EXPECT_LT(h, one);
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);

  std::string deep;
  const int depth = 200000;
  for (int i = 0; i < depth; i++) deep += "<a>";
  deep += "<p>bottom</p>";
  for (int i = 0; i < depth; i++) deep += "</a>";
  ASSERT_TRUE(cli::site::document_page("Docs", "deep.tevvig.xml", deep, &html, &title, &err))
      << err;
  EXPECT_NE(html.find("<p>bottom</p>"), std::string::npos);

  EXPECT_FALSE(
      cli::site::document_page("Docs", "bad.tevtut.xml", "<a><b></a>", &html, &title, &err));
  EXPECT_NE(err.find("not well-formed XML"), std::string::npos);
}

TEST(Site, TheOutputIsReplacedWholeOrNotAtAll) {
  Tree t;
  t.ref("one", "one");
  ASSERT_EQ(t.site().status, 0);
  t.tmp.write("out/help/stale.html", "left from an older site");
  // The old site's folders go however deep and many they are; its links go as links.
  std::string deep = "out/deep";
  for (int i = 0; i < 100; i++) deep += "/" + std::to_string(i);
  t.tmp.write(deep + "/f.html", "deep");
  for (int i = 0; i < 80; i++) t.tmp.write("out/wide/" + std::to_string(i) + "/g.html", "wide");
  t.tmp.write("elsewhere/keep.txt", "not the site's");
  fs::create_directory_symlink(t.tmp.path() / "elsewhere", t.out / "help" / "linked");
  // All of it as an older making of the site made it: in its list of what it made.
  {
    Json list = Json::parse(read_file(t.out / ".quorvane-site-files.json"));
    list["files"].push_back("help/stale.html");
    list["files"].push_back(deep.substr(4) + "/f.html");
    for (int i = 0; i < 80; i++) list["files"].push_back("wide/" + std::to_string(i) + "/g.html");
    list["files"].push_back("help/linked");
    t.tmp.write("out/.quorvane-site-files.json", list.dump());
  }
  ASSERT_EQ(t.site().status, 0);
  EXPECT_FALSE(fs::exists(t.out / "help/stale.html"));
  EXPECT_FALSE(fs::exists(t.out / "deep"));
  EXPECT_FALSE(fs::exists(t.out / "wide"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.out / "help" / "linked")));
  EXPECT_EQ(read_file(t.tmp.path() / "elsewhere/keep.txt"), "not the site's");
  EXPECT_TRUE(fs::exists(t.out / "ref/one.html"));
  // Nothing but the new site is left beside it.
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(t.tmp.path())) beside.insert(e.path().filename());
  EXPECT_EQ(beside, (std::set<std::string>{"docs", "elsewhere", "out", "root"}));
}

TEST(Site, OutputsThatMustNotBeReplacedAreRefused) {
  Tree t;
  t.ref("one", "one");
  t.tmp.write("plain", "a file");
  t.tmp.write("theirs/notes.txt", "someone's notes");
  struct Case {
    std::string out;
    std::string says;
  } cases[] = {
      {(t.docs / "site").string(), "must not lie inside the documentation"},
      {(t.root / "x" / "site").string(), "must not lie inside the resource root"},
      {t.tmp.path().string(), "would replace the documentation"},
      {(t.tmp.path() / "plain").string(), "exists and is not a folder"},
      {(t.tmp.path() / "theirs").string(), "holds something other than a site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto r = run_cli({"site", "--root", t.root.string(), t.docs.string(), "-o", c.out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(t.tmp.path() / "plain"), "a file");
  EXPECT_EQ(read_file(t.tmp.path() / "theirs/notes.txt"), "someone's notes");
  EXPECT_FALSE(fs::exists(t.docs / "site"));
}

TEST(Site, BadUsageExitsTwo) {
  Tree t;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"site", t.docs.string()},
        {"site", t.docs.string(), "-o", t.out.string(), "-j", "0"},
        {"site", (t.tmp.path() / "missing").string(), "-o", t.out.string()},
        {"site", t.docs.string(), "-o", t.out.string(), "--root", "/nonexistent-root"}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_FALSE(fs::exists(t.out));
  }
}

}  // namespace
