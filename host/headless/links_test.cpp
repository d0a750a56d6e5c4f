#include "host/headless/links.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using headless::OrderedSet;

// Small sets are searched, large ones indexed: every case runs on both sides of that line, with
// removals enough to make the set close its holes.
TEST(OrderedSet, KeepsTheOrderOfEntryThroughRemovalsAtEverySize) {
  for (int n : {3, 16, 17, 40, 1000}) {
    SCOPED_TRACE(n);
    std::vector<int> items(n);
    OrderedSet<int> set;
    for (int& x : items) EXPECT_TRUE(set.insert(&x));
    for (int& x : items) EXPECT_FALSE(set.insert(&x)) << "a member enters once";
    EXPECT_EQ(set.size(), (size_t)n);
    // Every member but each third leaves; the first comes back and goes to the end.
    std::vector<int*> expected;
    for (int i = 0; i < n; i++) {
      if (i % 3 == 0)
        expected.push_back(&items[i]);
      else
        EXPECT_TRUE(set.erase(&items[i]));
    }
    EXPECT_FALSE(set.erase(&items[1])) << "a member leaves once";
    EXPECT_TRUE(set.erase(&items[0]));
    EXPECT_TRUE(set.insert(&items[0]));
    expected.erase(expected.begin());
    expected.push_back(&items[0]);
    EXPECT_EQ(set.list(), expected);
    EXPECT_EQ(set.size(), expected.size());
    for (int i = 0; i < n; i++) EXPECT_EQ(set.contains(&items[i]), i % 3 == 0);
    EXPECT_FALSE(set.contains(nullptr));
    for (int* x : expected) EXPECT_TRUE(set.erase(x));
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.list().empty());
    EXPECT_TRUE(set.insert(&items[n - 1]));
    EXPECT_EQ(set.list(), std::vector<int*>{&items[n - 1]});
  }
}

}  // namespace
