/*
 * Checks the lookup from operator class names to help names, both for the text of the result and
 * for the identity of the symbol returned.
 */
#include "class/identity/identity.h"

#include <gtest/gtest.h>

namespace {

struct HelpNameCase {
  const char* classname;
  const char* helpname;
};

// Every operator row, the two-character names that share a first character with a shorter one,
// and names that are not in the table.
const HelpNameCase kHelpNames[] = {
    {"+", "plus"},
    {"-", "minus"},
    {"*", "times"},
    {"/", "div"},
    {">", "greaterthan"},
    {">=", "greaterthaneq"},
    {"<", "lessthan"},
    {"<=", "lessthaneq"},
    {"==", "equals"},
    {"!=", "notequals"},
    {"&", "bitand"},
    {"|", "bitor"},
    {"&&", "logand"},
    {"||", "logor"},
    {"%", "modulo"},
    {"<<", "shiftleft"},
    {">>", "shiftright"},
    {"+~", "+~"},
    {"*~", "*~"},
    {"plus", "plus"},
    {"=", "="},
    {">>>", ">>>"},
    {" +", " +"},
    {"counter", "counter"},
    {"", ""},
};

// An unlisted name must come back unchanged: "+" gives "plus", but "+~" and " +" differ from it as
// whole names and stay as they are.
TEST(HelpName, MapsOperatorsAndKeepsEveryOtherName) {
  for (const HelpNameCase& c : kHelpNames) {
    SCOPED_TRACE(c.classname);
    t_symbol* in = gensym(c.classname);
    t_symbol* out = quorvane_gethelp_name(in);
    EXPECT_STREQ(out->s_name, c.helpname);
    // Symbols are compared by address elsewhere, so equal text is not enough; the result must be
    // the interned symbol.
    EXPECT_EQ(out, gensym(c.helpname));
  }
}

TEST(HelpName, NameOutsideTheTableIsTheVerySymbolPassedIn) {
  for (const char* name : {"+~", "plus", "counter", "lum.grid~"}) {
    SCOPED_TRACE(name);
    // Includes "plus", a help name itself, which must not be mapped a second time.
    t_symbol* in = gensym(name);
    EXPECT_EQ(quorvane_gethelp_name(in), in);
  }
}

}  // namespace
