/*
 * Checks the list and dictionary calls of host/api/containers.h from outside, through their return
 * values and out parameters. The list tests append pointers to Items held in a local vector, sort,
 * read the pointers back with items_of and compare them with what went in. The dictionary tests
 * build entries from gensym symbols, then check key order, replacement, lookups and refused calls.
 * Each test makes its own containers and ends by freeing them, and a sub-dictionary goes with the
 * dictionary that took it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/api/containers.h"
#include "host/api/symbols.h"

namespace {

struct Item {
  int key;
  int seq;  // position before the sort
};

// Strictly less, so equal keys answer 0 both ways. The merge takes the right item only on a
// nonzero answer, so `<=` here would reverse equal items and fail the stability test.
long by_key(void* a, void* b) { return static_cast<Item*>(a)->key < static_cast<Item*>(b)->key; }

// Copies the pointers in list order; the items themselves must still be alive when the result is
// read.
std::vector<Item*> items_of(t_linklist* l) {
  std::vector<Item*> v;
  for (t_atom_long i = 0; i < linklist_getsize(l); i++)
    v.push_back(static_cast<Item*>(linklist_getindex(l, i)));
  return v;
}

TEST(Linklist, AppendIndexClear) {
  t_linklist* l = linklist_new();
  int a = 1, b = 2;
  // Append returns the new size, not the index: the first item gives 1 and sits at index 0.
  EXPECT_EQ(linklist_append(l, &a), 1);
  EXPECT_EQ(linklist_append(l, &b), 2);
  EXPECT_EQ(linklist_getindex(l, 0), &a);
  EXPECT_EQ(linklist_getindex(l, 1), &b);
  EXPECT_EQ(linklist_getindex(l, 2), nullptr);
  EXPECT_EQ(linklist_getindex(l, -1), nullptr);
  linklist_clear(l);
  EXPECT_EQ(linklist_getsize(l), 0);
  EXPECT_EQ(linklist_getindex(l, 0), nullptr);
  linklist_chuck(l);

  EXPECT_EQ(linklist_getsize(nullptr), 0);
  EXPECT_EQ(linklist_getindex(nullptr, 0), nullptr);
  linklist_sort(nullptr, by_key);
  linklist_chuck(nullptr);
}

// Sizes around the merge widths, keys with many repeats: the result is ordered by key and
// items of one key keep the order they had.
TEST(Linklist, SortIsStable) {
  // A fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // With 17 items the last pass has width 16 and merges a run of 16 with a run of one.
  for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 100, 1000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    // Sized before the appends: the list keeps addresses into this vector, so it must not grow
    // afterwards.
    std::vector<Item> store(n);
    t_linklist* l = linklist_new();
    for (int i = 0; i < n; i++) {
      store[i] = {(int)(rng() % 5), i};
      linklist_append(l, &store[i]);
    }
    linklist_sort(l, by_key);
    std::vector<Item*> got = items_of(l);
    ASSERT_EQ(got.size(), (size_t)n);
    for (size_t i = 1; i < got.size(); i++) {
      ASSERT_LE(got[i - 1]->key, got[i]->key);
      if (got[i - 1]->key == got[i]->key) {
        ASSERT_LT(got[i - 1]->seq, got[i]->seq);
      }
    }
    linklist_chuck(l);
  }
}

// Comparisons that are no order at all: the sort ends, stays in bounds and keeps every item
// exactly once.
std::mt19937* g_rng;
long always(void*, void*) { return 1; }
long never(void*, void*) { return 0; }
// A comparison is a plain function pointer without state, so the generator comes through g_rng,
// which must be set before the sort.
long coin(void*, void*) { return (*g_rng)() % 2; }
// Any two different items each come before the other.
long both_ways(void* a, void* b) { return a != b; }

TEST(Linklist, SortSurvivesInconsistentComparisons) {
  std::mt19937 rng(11);
  g_rng = &rng;
  struct Case {
    const char* name;
    long (*cmp)(void*, void*);
  } cases[] = {{"always", always}, {"never", never}, {"coin", coin}, {"both ways", both_ways}};
  for (const Case& c : cases) {
    for (int n : {2, 3, 31, 257}) {
      SCOPED_TRACE(std::string(c.name) + " n = " + std::to_string(n));
      std::vector<Item> store(n);
      t_linklist* l = linklist_new();
      for (int i = 0; i < n; i++) {
        store[i] = {i, i};
        linklist_append(l, &store[i]);
      }
      linklist_sort(l, c.cmp);
      std::vector<Item*> got = items_of(l);
      // Sorted by address, which is the order of `want` since `store` is contiguous; a lost or
      // doubled item then shows as a difference.
      std::sort(got.begin(), got.end());
      std::vector<Item*> want;
      for (Item& it : store) want.push_back(&it);
      EXPECT_EQ(got, want);
      linklist_chuck(l);
    }
  }
  // "never" calls everything equal, so nothing moves.
  std::vector<Item> store{{3, 0}, {1, 1}, {2, 2}};
  t_linklist* l = linklist_new();
  for (Item& it : store) linklist_append(l, &it);
  linklist_sort(l, never);
  EXPECT_EQ(items_of(l), (std::vector<Item*>{&store[0], &store[1], &store[2]}));
  linklist_chuck(l);
}

// The names are copied out before the key array is freed, so the result does not depend on it.
std::vector<std::string> keys_of(t_dictionary* d) {
  long n = -1;
  t_symbol** keys = nullptr;
  EXPECT_EQ(dictionary_getkeys(d, &n, &keys), ERR_NONE);
  std::vector<std::string> out;
  for (long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
  dictionary_freekeys(d, n, keys);
  return out;
}

TEST(Dictionary, KeysInInsertionOrderAndReplacedInPlace) {
  t_dictionary* d = dictionary_new();
  EXPECT_EQ(keys_of(d), std::vector<std::string>{});
  dictionary_appendsym(d, gensym("zeta"), gensym("1"));
  dictionary_appendsym(d, gensym("alpha"), gensym("2"));
  dictionary_appenddictionary(d, gensym("mid"), dictionary_new());
  dictionary_appendsym(d, gensym("beta"), gensym("3"));
  // Appended again: the value changes, the place does not. A sub-dictionary replaced by a
  // symbol and back is freed (the sanitizer build sees a leak or a double free otherwise).
  dictionary_appendsym(d, gensym("zeta"), gensym("4"));
  dictionary_appendsym(d, gensym("mid"), gensym("5"));
  dictionary_appenddictionary(d, gensym("alpha"), dictionary_new());
  // Here a sub-dictionary replaces another one, so the put must free the first.
  dictionary_appenddictionary(d, gensym("alpha"), dictionary_new());
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));

  t_symbol* s = nullptr;
  EXPECT_EQ(dictionary_getsym(d, gensym("zeta"), &s), ERR_NONE);
  EXPECT_EQ(s, gensym("4"));
  EXPECT_EQ(dictionary_getsym(d, gensym("mid"), &s), ERR_NONE);
  EXPECT_EQ(s, gensym("5"));
  EXPECT_TRUE(dictionary_entryisdictionary(d, gensym("alpha")));
  EXPECT_FALSE(dictionary_entryisdictionary(d, gensym("mid")));
  dictionary_free(d);
}

TEST(Dictionary, LookupsOfTheWrongKind) {
  t_dictionary* d = dictionary_new();
  t_dictionary* sub = dictionary_new();
  dictionary_appendsym(sub, gensym("k"), gensym("v"));
  // From here `d` owns `sub`; the single dictionary_free at the end releases both.
  dictionary_appenddictionary(d, gensym("sub"), sub);
  dictionary_appendsym(d, gensym("sym"), gensym("text"));

  // A marker value, to show that a failed lookup leaves the out parameter alone.
  t_symbol* s = gensym("untouched");
  t_dictionary* got = nullptr;
  EXPECT_NE(dictionary_getsym(d, gensym("sub"), &s), ERR_NONE);
  EXPECT_NE(dictionary_getsym(d, gensym("none"), &s), ERR_NONE);
  EXPECT_EQ(s, gensym("untouched"));
  EXPECT_NE(dictionary_getdictionary(d, gensym("sym"), &got), ERR_NONE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(dictionary_getdictionary(d, gensym("sub"), &got), ERR_NONE);
  EXPECT_EQ(got, sub);
  EXPECT_TRUE(dictionary_hasentry(d, gensym("sym")));
  EXPECT_FALSE(dictionary_hasentry(d, gensym("none")));
  EXPECT_FALSE(dictionary_hasentry(nullptr, gensym("sym")));
  EXPECT_EQ(keys_of(got), std::vector<std::string>{"k"});

  // Both start with junk, so the checks below prove that a failed call still resets them; the odd
  // pointer is never followed.
  long n = 5;
  t_symbol** keys = reinterpret_cast<t_symbol**>(&n);
  EXPECT_NE(dictionary_getkeys(nullptr, &n, &keys), ERR_NONE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(keys, nullptr);
  // A dictionary cannot be its own entry.
  EXPECT_NE(dictionary_appenddictionary(d, gensym("self"), d), ERR_NONE);
  // The refused append must not free `d`, which is still read here and freed next.
  EXPECT_FALSE(dictionary_hasentry(d, gensym("self")));
  dictionary_free(d);
}

}  // namespace
