#include <gtest/gtest.h>

#include "host/api/tev.h"
#include "tests/support/fixture.h"
#include "tests/support/probe.h"

namespace {

using headless::Json;
using probe::box_json;
using probe::log;
using Log = std::vector<std::string>;

class HostNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    log().clear();
    host = probe::session({box_json("newobj", "p1", "probe 1"),
                           box_json("newobj", "p2", "probe 2 @detach_self 1"),
                           box_json("comment", "c")});
    ASSERT_TRUE(host);
    p1 = host->box_object(host->box("p1"));
    p2 = host->box_object(host->box("p2"));
    c = host->box("c");
    ASSERT_TRUE(p1 && p2 && c);
    log().clear();
  }
  // Attaches as the class does: a first failure enters the box in "nobox", then once more.
  t_err attach(t_object* client, t_box* box) {
    if (object_attach_byptr(client, box) == ERR_NONE) return ERR_NONE;
    object_register(gensym("nobox"), symbol_unique(), box);
    return object_attach_byptr(client, box);
  }
  std::unique_ptr<headless::Host> host;
  t_object* p1 = nullptr;
  t_object* p2 = nullptr;
  t_box* c = nullptr;
};

TEST_F(HostNotify, APatchersBoxNeedsRegisteringBeforeAttaching) {
  EXPECT_NE(object_attach_byptr(p1, c), ERR_NONE);
  EXPECT_TRUE(host->click(c));
  EXPECT_EQ(log(), Log{});  // the failed attach made no link
  t_symbol* name = symbol_unique();
  EXPECT_EQ(object_register(gensym("nobox"), name, c), c);
  EXPECT_EQ(object_register(gensym("nobox"), name, host->box("p1")), nullptr);  // taken
  EXPECT_EQ(object_attach_byptr(p1, c), ERR_NONE);
  EXPECT_EQ(object_attach_byptr(p1, c), ERR_NONE);  // again: still one link
  host->click(c);
  EXPECT_EQ(log(), Log{"notify 1 mousedown"});
  EXPECT_EQ(object_detach_byptr(p1, c), ERR_NONE);
  EXPECT_EQ(object_detach_byptr(p1, c), ERR_NOT_FOUND);
  host->click(c);
  EXPECT_EQ(log(), Log{"notify 1 mousedown"});
}

TEST_F(HostNotify, FreeNotificationComesBeforeTheBoxGoes) {
  ASSERT_EQ(attach(p1, c), ERR_NONE);
  ASSERT_EQ(attach(p2, c), ERR_NONE);
  // p2 detaches itself inside its free notification; the others are still told.
  ASSERT_EQ(attach(p2, host->box("p1")), ERR_NONE);
  EXPECT_TRUE(host->delete_box(c));
  EXPECT_EQ(log(), (Log{"notify 1 free", "notify 2 free"}));
  EXPECT_EQ(host->box("c"), nullptr);
  EXPECT_EQ(host->boxes().size(), 2u);
  EXPECT_FALSE(host->delete_box(c));  // gone: a second delete is refused

  log().clear();
  EXPECT_TRUE(host->delete_box(host->box("p1")));
  EXPECT_EQ(log(), (Log{"notify 2 free", "free 1"}));
}

TEST_F(HostNotify, AFreedInstanceIsReachedByNothing) {
  ASSERT_EQ(attach(p1, c), ERR_NONE);
  auto* x = reinterpret_cast<probe::t_probe*>(p1);
  clock_delay(x->clock, 10);
  qelem_set(x->qelem);
  EXPECT_TRUE(host->delete_box(host->box("p1")));
  EXPECT_EQ(log(), Log{"free 1"});
  // Its links and its clock and queue element (which it did not free) are gone with it.
  host->click(c);
  host->wait(100);
  host->delete_box(c);
  EXPECT_EQ(log(), Log{"free 1"});
}

TEST_F(HostNotify, LoadbangAndDblclickReachInstancesInStackingOrder) {
  object_method(host->box("p1"), gensym("bringtofront"));
  host->loadbang();
  EXPECT_EQ(log(), (Log{"loadbang 2", "loadbang 1"}));
  log().clear();
  EXPECT_FALSE(host->dblclick(1));  // only quorvane boxes are double-clicked
  EXPECT_EQ(log(), Log{});
}

TEST_F(HostNotify, ChooseSetsTheIndexThenTellsTheClients) {
  auto menu = host->box("c");
  EXPECT_FALSE(host->choose(menu, 0));  // a comment is no menu
  t_box* m = newobject_sprintf(host->patcher(), "@tevclass umenu @varname m");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(attach(p1, m), ERR_NONE);
  EXPECT_TRUE(host->choose(m, 3));
  EXPECT_EQ(object_attr_getlong(m, gensym("activeindex")), 3);
  EXPECT_EQ(log(), Log{"notify 1 modified"});
}

// The class itself: once its box is deleted, no click and no tick reaches the instance.
class QuorvaneFree : public testsupport::PageTest {};

TEST_F(QuorvaneFree, ADeletedBuiltBoxGetsNothingAfterwards) {
  headless::HostOptions o;
  o.trace = {"textcolor"};
  build("abc.tevhelp", testsupport::patcher_json(640, 480, {testsupport::quorvane_box()}), o);
  t_box* ref = box("quorvane_top_ref");
  ASSERT_NE(ref, nullptr);
  host().wait(250);
  t_box* qbox = nullptr;
  for (t_box* b : host().boxes())
    if (host().box_object(b) == instance()) qbox = b;
  ASSERT_NE(qbox, nullptr);
  EXPECT_TRUE(host().delete_box(qbox));
  EXPECT_EQ(instance(), nullptr);
  host().clear_events();
  host().click(ref);
  host().wait(5000);
  EXPECT_EQ(host().events(), std::vector<Json>{});
  EXPECT_NE(box("quorvane_top_ref"), nullptr);  // the page's boxes stay
}

}  // namespace
