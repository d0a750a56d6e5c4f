// What the subcommands share: how a text of the input reaches the terminal.
#include "tool/common/common.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"

namespace {

TEST(Shown, EveryControlCharacterIsEscapedAndTextKept) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text, ok", "plain text, ok"},
      {"two\nlines\tand\r", "two\\nlines\\tand\\x0d"},
      {std::string("nul\0", 4) + "\x1b[2J\x7f", "nul\\x00\\x1b[2J\\x7f"},
      {"\xc2\x80 \xc2\x9b"
       "31m \xc2\x9f",
       "\\u0080 \\u009b31m \\u009f"},  // C1 as UTF-8
      {"\x9b"
       "31m \x80 \xff",
       "\\x9b31m \\x80 \\xff"},  // bytes that are no character
      {"\xc2", "\\xc2"},         // a character cut short
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"\xe2\x80\xae"
       "evil\xe2\x81\xa6",
       "\\u202eevil\\u2066"},
      {"a\\b", "a\\\\b"},
      {"n\xc4\x9b \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
       "n\xc4\x9b \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(cli::shown(c.text), c.shown);
  }
}

TEST(Shown, AConsoleLineShowsEachLineOfItsText) {
  headless::Json e = {{"event", "console"},
                      {"kind", "error"},
                      {"source", "src\x1b[1m"},
                      {"text", "first\xc2\x9b\nsecond\ttab"}};
  EXPECT_EQ(cli::console_line(e), "src\\x1b[1m: error: first\\u009b\n  second\\ttab\n");
}

// A page without a quorvane box reads no reference file: a broken one elsewhere in the root is
// not named in its build or render, whose report names only what the page used.
TEST(PageReport, NamesNoReferenceFileThePageNeverRead) {
  testsupport::TempDir tmp;
  tmp.write("root/refpages/broken.tevref.xml", "garbage <<");
  auto page = tmp.write("help/p.tevhelp",
                        testsupport::patcher_json(300, 200,
                                                  {{{"tevclass", "newobj"}, {"text", "metro 100"}},
                                                   {{"tevclass", "comment"}, {"text", "hi"}}}));
  for (const char* command : {"build", "render"}) {
    SCOPED_TRACE(command);
    auto r = testsupport::run_cli({command, page.string(), "--root", (tmp.path() / "root").string(),
                                   "-o", (tmp.path() / "out").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("broken.tevref.xml"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no module provides the class metro"), std::string::npos) << r.err;
  }
}

}  // namespace
