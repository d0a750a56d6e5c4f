#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/host.h"

namespace {

// An owner that is not a host object: its callbacks log their name and the virtual time.
struct Owner {
  std::string name;
  std::vector<std::string>* log;
  t_clock* clock = nullptr;
  t_qelem* qelem = nullptr;
  int repeat = 0;  // ticks that schedule another one 10 ms later
};

void tick(Owner* o) {
  o->log->push_back(o->name + "@" + std::to_string((long)gettime()));
  if (o->repeat > 0) {
    o->repeat--;
    clock_delay(o->clock, 10);
  }
}

void queued(Owner* o) { o->log->push_back(o->name + "!q@" + std::to_string((long)gettime())); }

class HostClock : public ::testing::Test {
 protected:
  Owner* make(const std::string& name) {
    owners.push_back(std::make_unique<Owner>());
    Owner* o = owners.back().get();
    o->name = name;
    o->log = &log;
    o->clock = clock_new(o, (method)tick);
    o->qelem = qelem_new(o, (method)queued);
    return o;
  }
  void TearDown() override {
    for (auto& o : owners) {
      freeobject(o->clock);
      qelem_free(o->qelem);
    }
  }
  headless::Host host{{}};
  std::vector<std::unique_ptr<Owner>> owners;
  std::vector<std::string> log;
};

TEST_F(HostClock, TimeMovesOnlyWithWait) {
  Owner* a = make("a");
  clock_delay(a->clock, 0);
  EXPECT_EQ(log, std::vector<std::string>{});  // due at once, but only a wait runs it
  EXPECT_EQ(gettime(), 0);
  host.wait(0);
  EXPECT_EQ(log, std::vector<std::string>{"a@0"});
  host.wait(40);
  EXPECT_EQ(host.now(), 40);
  EXPECT_EQ(gettime(), 40);
}

TEST_F(HostClock, CallbacksRunInTimeOrderTiesInSchedulingOrder) {
  Owner *a = make("a"), *b = make("b"), *c = make("c");
  clock_delay(a->clock, 20);
  clock_delay(b->clock, 10);
  qelem_set(c->qelem);
  clock_delay(c->clock, 10);
  host.wait(20);  // the window includes its end
  EXPECT_EQ(log, (std::vector<std::string>{"c!q@0", "b@10", "c@10", "a@20"}));
}

TEST_F(HostClock, RescheduledClockFiresOnceAtTheNewTime) {
  Owner* a = make("a");
  clock_delay(a->clock, 10);
  host.wait(5);
  clock_delay(a->clock, 30);  // from now: due at 35
  host.wait(100);
  EXPECT_EQ(log, std::vector<std::string>{"a@35"});
}

TEST_F(HostClock, CallbacksScheduledWithinTheWindowRunToo) {
  Owner* a = make("a");
  a->repeat = 10;
  clock_delay(a->clock, 0);
  host.wait(35);
  EXPECT_EQ(log, (std::vector<std::string>{"a@0", "a@10", "a@20", "a@30"}));
  host.wait(5);
  EXPECT_EQ(log.back(), "a@40");
}

TEST_F(HostClock, QueueElementSettingsCoalesce) {
  Owner* a = make("a");
  qelem_set(a->qelem);
  qelem_set(a->qelem);
  qelem_set(a->qelem);
  host.wait(0);
  qelem_set(a->qelem);
  host.wait(0);
  EXPECT_EQ(log, (std::vector<std::string>{"a!q@0", "a!q@0"}));
}

TEST_F(HostClock, UnsetAndFreeCancel) {
  Owner *a = make("a"), *b = make("b");
  clock_delay(a->clock, 10);
  qelem_set(a->qelem);
  clock_unset(a->clock);
  qelem_unset(a->qelem);
  clock_delay(b->clock, 10);
  qelem_set(b->qelem);
  freeobject(b->clock);
  qelem_free(b->qelem);
  b->clock = nullptr;
  b->qelem = nullptr;
  host.wait(50);
  EXPECT_EQ(log, std::vector<std::string>{});
}

// A queue element that sets itself again from its own callback never lets time move on; the
// clock stops at that instant with a console error instead of hanging.
void requeue(Owner* o) { qelem_set(o->qelem); }

TEST_F(HostClock, ACallbackThatAlwaysRequeuesCannotHangTheHost) {
  Owner* a = make("a");
  qelem_free(a->qelem);
  a->qelem = qelem_new(a, (method)requeue);
  qelem_set(a->qelem);
  host.wait(10);
  ASSERT_FALSE(host.events().empty());
  EXPECT_EQ(host.events().back()["kind"], "error");
  EXPECT_EQ(host.events().back()["text"],
            "the clock stopped at 0 ms: callbacks keep falling due at once");
  qelem_unset(a->qelem);
}

}  // namespace
