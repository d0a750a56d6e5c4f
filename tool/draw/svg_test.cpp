// The small pieces of the drawing: text widths, wrapping, XML escaping, colours and numbers.
#include "tool/draw/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using cli::svg::Font;
using cli::svg::Rgba;
using headless::Json;

// At size 10 a table width of 556 thousandths of an em comes out as 5.56, so the expected widths
// read straight from the table. Face 0 leaves both the bold bit (1) and the italic bit (2) unset.
Font plain(double size = 10) { return Font{"Arial", size, 0}; }

struct WidthCase {
  const char* name;
  // Raw bytes, which need not be valid UTF-8: the two bytes of a cut sequence decode to two
  // replacements of 0.6 em each, 12 units at size 10.
  std::string text;
  Font font;
  double width;
};

// Widths in thousandths of an em from the face's table: a 556, H 722, i 222, blank 278.
const WidthCase kWidths[] = {
    {"Empty", "", plain(), 0},
    {"OneLetter", "a", plain(), 5.56},
    {"LettersAndBlank", "Hi a", plain(), 7.22 + 2.22 + 2.78 + 5.56},
    {"ScalesWithTheSize", "a", plain(20), 11.12},
    {"BoldIsAboutATwelfthWider", "a", Font{"Arial", 10, 1}, 5.56 * 1.08},
    {"BoldItalicToo", "a", Font{"Arial", 10, 3}, 5.56 * 1.08},
    {"ItalicIsNotWider", "a", Font{"Arial", 10, 2}, 5.56},
    {"TheFamilyDoesNotCount", "a", Font{"Some Face", 10, 0}, 5.56},
    {"ControlCharacter", "\x01", plain(), 5},
    {"AccentedLetterIsOneCharacterNotTwoBytes", "\xc3\xa9", plain(), 6},
    {"EastAsianWideTakesAnEm", "\xe4\xb8\xad", plain(), 10},
    {"ByteThatIsNotUtf8CountsAsAReplacement", "\xff", plain(), 6},
    {"CutSequenceIsOneReplacementPerByte", "\xe4\xb8", plain(), 12},
};

// The family never enters the sum. Bold multiplies it by 1.08 through the lowest face bit, so
// faces 1 and 3 widen alike and face 2 does not.
TEST(RenderSvg, TextWidths) {
  for (const auto& c : kWidths) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(cli::svg::text_width(c.text, c.font), c.width, 1e-9);
  }
  // The height depends on the size alone: 12 times 1.2.
  EXPECT_DOUBLE_EQ(cli::svg::line_height(plain(12)), 14.4);
}

// The font is fixed to plain() by the test, so a case gives only the text, the box and the lines.
struct WrapCase {
  const char* name;
  std::string text;
  double width;
  std::vector<std::string> lines;
};

// At size 10 "a" is 5.56 wide, "aaa" 16.68, a blank 2.78, "é" 6.
const WrapCase kWraps[] = {
    {"EmptyIsOneEmptyLine", "", 100, {""}},
    {"FitsOnOneLine", "aaa bbb", 100, {"aaa bbb"}},
    {"NewlinesStartLines", "a\nb", 100, {"a", "b"}},
    {"ATrailingNewlineGivesAnEmptyLine", "a\n", 100, {"a", ""}},
    {"EmptyParagraphsAreKept", "a\n\nb", 100, {"a", "", "b"}},
    {"CarriageReturnsAreDropped", "a\r\nb", 100, {"a", "b"}},
    {"TabsAreBlanks", "a\tb", 100, {"a b"}},
    {"WrapsAtTheBlank", "aaa bbb", 20, {"aaa", "bbb"}},
    {"BlanksAtALineEndAreNotShown", "aaa    bbb", 20, {"aaa", "bbb"}},
    {"AWordExactlyAsWideAsTheBoxFits", "aaa aaa", 16.68, {"aaa", "aaa"}},
    {"LeadingBlanksStay", "  a", 100, {"  a"}},
    {"AWordWiderThanTheBoxBreaksBetweenCharacters", "aaaaaaaaaa", 20, {"aaa", "aaa", "aaa", "a"}},
    {"ABrokenWordGoesOnWithTheNextWord", "aaaaa a", 20, {"aaa", "aa a"}},
    {"AtLeastOneCharacterALine", "ab", 1, {"a", "b"}},
    {"CharactersAreNeverSplit", "\xc3\xa9\xc3\xa9\xc3\xa9", 13, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
    {"ZeroWidthStillShowsEveryCharacter", "ab cd", 0, {"a", "b", "c", "d"}},
};

// For "aaaaa a" in a box of 20, three letters take 16.68 and a fourth would reach 22.24, so the
// word breaks there. The rest, "aa a", takes 19.46 and stays together. The case at 16.68 fits
// because wrap breaks only on a strictly greater width, without a tolerance.
TEST(RenderSvg, Wrapping) {
  for (const auto& c : kWraps) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::svg::wrap(c.text, c.width, plain()), c.lines);
  }
}

// Whatever the width, wrapping loses no character but the blanks it breaks at.
TEST(RenderSvg, WrappingKeepsEveryWord) {
  const std::string text = "the quick brown fox jumps over the lazy dog, twice over";
  // The ends are the extremes: at 1.0 not even the narrowest letter (2.22) fits, so each character
  // gets its own line, and at 1000.0 the whole text fits on one.
  for (double width : {1.0, 10.0, 30.0, 60.0, 1000.0}) {
    SCOPED_TRACE(width);
    std::string joined;
    for (const auto& line : cli::svg::wrap(text, width, plain())) {
      joined += line;
      // A line may exceed the box only when it holds no blank, because a character wider than the
      // box is still put on a line of its own.
      EXPECT_TRUE(line.empty() || cli::svg::text_width(line, plain()) <= width ||
                  line.find(' ') == std::string::npos)
          << line;
    }
    // The blanks at a break are gone from the lines while those inside a line remain, so both
    // sides are compared with all blanks removed.
    std::string letters;
    for (char ch : text)
      if (ch != ' ') letters += ch;
    std::string got;
    for (char ch : joined)
      if (ch != ' ') got += ch;
    EXPECT_EQ(got, letters);
  }
}

struct EscapeCase {
  const char* name;
  // A std::string and not a char pointer, because one case holds a zero byte in the middle, where
  // a pointer would end the text.
  std::string text;
  std::string xml;
};

// U+FFFD in UTF-8. It has to stand before kEscapes, which is built from it: objects of one source
// file are initialised in the order of their definitions.
const std::string kReplacement = "\xef\xbf\xbd";

// A rejected sequence costs one replacement per byte, since the decoder resumes at the next byte
// and a continuation byte begins nothing: the surrogate ED A0 80 gives three. U+FFFE decodes
// properly but is no XML character, so it vanishes without a replacement.
const EscapeCase kEscapes[] = {
    {"PlainTextStays", "abc 123", "abc 123"},
    {"MarkupCharactersBecomeEntities", "a&b<c>\"'", "a&amp;b&lt;c&gt;&quot;&apos;"},
    {"LineBreaksAndTabsBecomeReferences", "\n\t\r", "&#10;&#9;&#13;"},
    {"ControlCharactersAreDropped", std::string("a\x01\x1f") + '\0' + "b", "ab"},
    {"NonCharactersAreDropped", "a\xef\xbf\xbe", "a"},
    {"UnicodeStays", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
     "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
    {"AStrayByteIsAReplacement", "a\xff", "a" + kReplacement},
    {"AnOverlongFormIsNotUtf8", "\xc0\xaf", kReplacement + kReplacement},
    {"ASurrogateIsNotUtf8", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
    {"BeyondTheLastPlaneIsNotUtf8", "\xf4\x90\x80\x80",
     kReplacement + kReplacement + kReplacement + kReplacement},
    {"ACutSequenceAtTheEnd", "a\xe4\xb8", "a" + kReplacement + kReplacement},
};

TEST(RenderSvg, Escaping) {
  for (const auto& c : kEscapes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::svg::escape(c.text), c.xml);
  }
}

// The name is quoted for CSS first and escaped for XML second, so even the quotes around it appear
// as &apos; in the expected text.
TEST(RenderSvg, FontAttributes) {
  EXPECT_EQ(cli::svg::font_attrs(Font{"Arial", 12, 0}),
            " font-family=\"&apos;Arial&apos;, Arial, Helvetica, sans-serif\" font-size=\"12\"");
  // Face 3 sets both bits, and the weight is written before the style.
  EXPECT_EQ(cli::svg::font_attrs(Font{"My Font", 10.5, 3}),
            " font-family=\"&apos;My Font&apos;, Arial, Helvetica, sans-serif\""
            " font-size=\"10.5\" font-weight=\"bold\" font-style=\"italic\"");
  // A quote or backslash in the name stays inside the CSS string; markup stays out of the XML.
  EXPECT_EQ(cli::svg::font_attrs(Font{"O'N\\&\"", 9, 2}),
            " font-family=\"&apos;O\\&apos;N\\\\&amp;&quot;&apos;, Arial, Helvetica, sans-serif\""
            " font-size=\"9\" font-style=\"italic\"");
}

struct ColorCase {
  const char* name;
  // A brace list of plain values makes a JSON array, while Json("red") and Json() are a lone
  // string and null.
  Json value;
  Rgba color;
  std::string css;
};

// Its four values differ from each other and from the clamping limits 0 and 1, so a result that
// took the fallback cannot be mistaken for a clamped one.
const Rgba kFallback = {0.1, 0.2, 0.3, 0.4};
// JSON text has no NaN, but a value built in memory can hold one. It still counts as a number, so
// it is clamped to 0 and does not cause the fallback.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The fallback replaces the whole colour: one word among the numbers discards the good components
// around it too.
const ColorCase kColors[] = {
    {"ThreeNumbersAreOpaque", Json{0.27, 0.35, 0.47}, {0.27, 0.35, 0.47, 1}, "rgb(27%,35%,47%)"},
    {"FourNumbersCarryAlpha", Json{1, 0, 0.5, 0.25}, {1, 0, 0.5, 0.25}, "rgb(100%,0%,50%)"},
    {"ValuesAreClampedToZeroToOne", Json{2, -1, 0.5, 7}, {1, 0, 0.5, 1}, "rgb(100%,0%,50%)"},
    {"PercentHasAtMostFourDecimals",
     Json{1.0 / 3, 2.0 / 3, 0.123456},
     {1.0 / 3, 2.0 / 3, 0.123456, 1},
     "rgb(33.3333%,66.6667%,12.3456%)"},
    {"NotANumberIsZero", Json{kNan, 1, 1}, {0, 1, 1, 1}, "rgb(0%,100%,100%)"},
    {"AWordFallsBack", Json("red"), kFallback, "rgb(10%,20%,30%)"},
    {"NullFallsBack", Json(), kFallback, "rgb(10%,20%,30%)"},
    {"TwoNumbersFallBack", Json{1, 1}, kFallback, "rgb(10%,20%,30%)"},
    {"FiveNumbersFallBack", Json{1, 1, 1, 1, 1}, kFallback, "rgb(10%,20%,30%)"},
    {"AWordAmongTheNumbersFallsBack", Json{1, "x", 1}, kFallback, "rgb(10%,20%,30%)"},
};

TEST(RenderSvg, Colours) {
  for (const auto& c : kColors) {
    SCOPED_TRACE(c.name);
    Rgba got = cli::svg::color_of(c.value, kFallback);
    EXPECT_NEAR(got.r, c.color.r, 1e-12);
    EXPECT_NEAR(got.g, c.color.g, 1e-12);
    EXPECT_NEAR(got.b, c.color.b, 1e-12);
    // Alpha is checked only here, as css_rgb leaves it out of its text.
    EXPECT_NEAR(got.a, c.color.a, 1e-12);
    EXPECT_EQ(cli::svg::css_rgb(got), c.css);
  }
}

// Values are rounded to four decimals before the zeros are trimmed: 0.99999 becomes "1.0000" and
// then "1", and -0.00001 becomes "-0.0000", then "-0", whose sign is dropped.
TEST(RenderSvg, Numbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {2, "2"},
      {-2.5, "-2.5"},
      {1.5, "1.5"},
      {0.33333, "0.3333"},
      {0.99999, "1"},
      {-0.00001, "0"},
      {123456.7, "123456.7"},
      {std::nan(""), "0"},
      {INFINITY, "0"},
      {-INFINITY, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::svg::num(c.value), c.text);
  }
}

TEST(RenderSvg, Base64) {
  // The test vectors of RFC 4648, and bytes that use the last two letters of the alphabet.
  const struct {
    // The lengths matter here: the three zero bytes are built with an explicit count, as a plain
    // literal would give an empty string. FF FE splits into the indices 63, 63 and 56, hence "//4"
    // and one pad.
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::svg::base64(c.bytes), c.text);
  }
}

}  // namespace
