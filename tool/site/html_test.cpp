// The pieces of the site's HTML that author text reaches: the menu's font in its style, and the
// ids of headings.
#include "tool/site/html.h"

#include <gtest/gtest.h>

namespace {

using cli::site::Json;

TEST(SiteHtml, OnlyPlainFontNamesReachTheStyle) {
  struct Case {
    const char* name;
    const char* css;  // empty: left out
  } cases[] = {
      {"Arial", "\"Arial\""},
      {"Liberation Sans", "\"Liberation Sans\""},
      {"DejaVu_Sans-Bold.2", "\"DejaVu_Sans-Bold.2\""},
      {"", ""},
      {"x';background:url(https://example.org/x)", ""},  // would end the string in CSS
      {"a\"b", ""},
      {"a;b", ""},
      {"a\\62", ""},  // a CSS escape
      {"a\nb", ""},
      {"caf\xc3\xa9", ""},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""},  // 65 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(cli::site::css_font_family(c.name), c.css) << c.name;
}

// A menu whose font name would close the CSS string: the page's style keeps to its own
// declarations.
TEST(SiteHtml, AMenuFontNameCannotAddDeclarations) {
  Json played = {{"name", "evil.tevhelp"},
                 {"width", 200},
                 {"height", 100},
                 {"svg", "<svg width=\"200\" height=\"100\"></svg>"},
                 {"buttons", Json::array()},
                 {"menu",
                  {{"rect", {0, 0, 100, 20}},
                   {"fontname", "x';position:fixed;inset:0;background:url(//example.org/a)"},
                   {"fontsize", 12},
                   {"rows", Json::array({{{"text", "(Objects:)"}}})}}}};
  std::string html = cli::site::drawn_page("Docs", played);
  EXPECT_EQ(html.find("example.org"), std::string::npos);
  EXPECT_EQ(html.find("position:fixed"), std::string::npos);
  EXPECT_EQ(html.find("font-family"), std::string::npos);
  played["menu"]["fontname"] = "Liberation Sans";
  html = cli::site::drawn_page("Docs", played);
  EXPECT_NE(html.find("font-family:&quot;Liberation Sans&quot;,Arial,sans-serif;"),
            std::string::npos);
}

TEST(SiteHtml, HeadingIdsAreDistinctAndPlain) {
  std::vector<std::string> taken;
  EXPECT_EQ(cli::site::heading_id("See also", &taken), "see-also");
  EXPECT_EQ(cli::site::heading_id("See also!", &taken), "see-also-2");
  EXPECT_EQ(cli::site::heading_id("\"><script>", &taken), "script");
  EXPECT_EQ(cli::site::heading_id("\xc3\xa9\xc3\xa9", &taken), "section");
  EXPECT_EQ(cli::site::heading_id("", &taken), "section-2");
}

// The page for missing addresses is read at any address: its links start at the site's path.
TEST(SiteHtml, ThePageForMissingAddressesLinksFromTheSitesPath) {
  for (const char* root : {"/", "/pkg/"}) {
    std::string html = cli::site::missing_page("Pkg", root);
    EXPECT_NE(html.find(std::string("<link rel=\"stylesheet\" href=\"") + root + "site.css\">"),
              std::string::npos);
    EXPECT_NE(html.find(std::string("<script src=\"") + root + "nav.js\">"), std::string::npos);
    EXPECT_NE(html.find(std::string("href=\"") + root + "index.html\">index</a>"),
              std::string::npos);
  }
}

}  // namespace
