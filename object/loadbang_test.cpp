/*
 * Builds patchers under various file names, each holding one quorvane box, and checks what the
 * object makes of the name. A name ending in the help extension gives the class name before it,
 * other long enough names are taken whole, and short ones are refused with a console error.
 * Accepted names also hide the box.
 */
#include <gtest/gtest.h>

#include "object/quorvane.h"
#include "testsupport/fixture.h"

namespace {

using headless::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;

const char* const kNameError =
    "Don't know how you got there!\nOh yeah... now I remember... \nquorvane only works in a "
    "tevhelp... ";

class QuorvaneDriver : public testsupport::PageTest {
 protected:
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
  t_box* qbox() {
    // Boxes without an object are skipped, or one would match when there is no instance.
    for (t_box* b : host().boxes())
      if (host().box_object(b) && host().box_object(b) == instance()) return b;
    return nullptr;
  }
  std::vector<Json> name_errors() {
    std::vector<Json> out;
    for (const Json& e : events("console"))
      if (e["text"] == kNameError) out.push_back(e);
    return out;
  }
};

TEST_F(QuorvaneDriver, AHelpPatcherNamesItsClassAndHidesTheBox) {
  build("abc.tevhelp", patcher_json(640, 480, {quorvane_box()}));
  ASSERT_NE(x(), nullptr);
  ASSERT_NE(x()->objname, nullptr);
  EXPECT_STREQ(x()->objname->s_name, "abc");
  EXPECT_EQ(host().attr(qbox(), "hidden"), 1);
  EXPECT_TRUE(name_errors().empty());

  // A double-click builds again on the same boxes.
  size_t boxes = host().boxes().size();
  EXPECT_TRUE(host().dblclick());
  EXPECT_EQ(host().boxes().size(), boxes);
  EXPECT_STREQ(x()->objname->s_name, "abc");
}

TEST_F(QuorvaneDriver, OtherNamesAreTheClassNameWhole) {
  // Wrong case, no extension, and an extension that is not at the end; "untitled9" has nine
  // characters, just one more than ".tevhelp".
  for (const char* name : {"abc.TEVHELP", "untitled9", "abc.tevhelpx"}) {
    SCOPED_TRACE(name);
    build(name, patcher_json(640, 480, {quorvane_box()}));
    ASSERT_NE(x()->objname, nullptr);
    EXPECT_STREQ(x()->objname->s_name, name);
    EXPECT_EQ(host().attr(qbox(), "hidden"), 1);
    EXPECT_TRUE(name_errors().empty());
  }
}

TEST_F(QuorvaneDriver, NamesNoLongerThanTheExtensionAreRefusedOncePerBuild) {
  // The first three have exactly eight characters, as many as ".tevhelp" itself.
  for (const char* name : {".tevhelp", "abcdefgh", "a.tevhel", "x"}) {
    SCOPED_TRACE(name);
    build(name, patcher_json(640, 480, {quorvane_box()}));
    std::vector<Json> errors = name_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["kind"], "error");
    EXPECT_EQ(errors[0]["source"], "quorvane");
    EXPECT_EQ(x()->objname, nullptr);
    // Null rather than 0: the attribute was never set.
    EXPECT_EQ(host().attr(qbox(), "hidden"), Json());
    EXPECT_EQ(host().boxes().size(), 1u);  // nothing was built
    host().dblclick();
    EXPECT_EQ(name_errors().size(), 2u);
  }
}

}  // namespace
