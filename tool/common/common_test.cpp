// What the subcommands share: how a text of the input reaches the terminal.
#include "tool/common/common.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
