// avl_tree_test.cpp --- the avl_tree_* adapter against std::set
#include "library/avl_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

// Tests the avl_tree_* functions on small cases and then against std::set as the reference. Items
// are integers cast to pointers, so no item memory is owned or freed. Each tree keeps a pointer to
// a local Order for its comparisons, which therefore has to outlive the tree. Zero cannot be an
// item: a null pointer means "none" as a result, and asks next or prev for the first or last item.
struct Order {
  int calls = 0;
  bool descending = false;
};

// Items are small integers carried in the pointer; the parameter picks the
// direction and counts calls, so it must reach every comparison.
int Compare(const void* a, const void* b, void* param) {
  Order* order = static_cast<Order*>(param);
  ++order->calls;
  intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  // The second comparison yields 0 or 1, so c is -1, 0 or 1 and can be negated to turn the order
  // round.
  int c = x < y ? -1 : x > y;
  return order->descending ? -c : c;
}

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

TEST(AvlTree, ParameterReachesCompare) {
  Order order{0, true};
  avl_tree* t = avl_tree_create(&Compare, &order);
  for (int v : {3, 1, 2}) avl_tree_probe(t, P(v));
  EXPECT_GT(order.calls, 0);
  EXPECT_EQ(V(avl_tree_next(t, nullptr)), 3);  // descending order
  EXPECT_EQ(V(avl_tree_prev(t, nullptr)), 1);
  avl_tree_destroy(t, nullptr);
}

TEST(AvlTree, ProbeAnswersTheSlotOfTheEqualItem) {
  Order order;
  avl_tree* t = avl_tree_create(&Compare, &order);
  void** first = avl_tree_probe(t, P(5));
  EXPECT_EQ(V(*first), 5);
  void** again = avl_tree_probe(t, P(5));
  // The same slot address, with a count still at 1, shows that the second probe inserted nothing.
  EXPECT_EQ(again, first);
  EXPECT_EQ(avl_tree_count(t), 1u);
  EXPECT_EQ(avl_tree_find(t, P(6)), nullptr);
  EXPECT_EQ(avl_tree_delete(t, P(6)), nullptr);
  EXPECT_EQ(V(avl_tree_delete(t, P(5))), 5);
  EXPECT_EQ(avl_tree_count(t), 0u);
  EXPECT_EQ(avl_tree_next(t, nullptr), nullptr);
  EXPECT_EQ(avl_tree_prev(t, P(3)), nullptr);
  avl_tree_destroy(t, nullptr);
}

TEST(AvlTree, RandomOperationsMatchStdSet) {
  std::mt19937 rng(3);
  Order order;
  avl_tree* t = avl_tree_create(&Compare, &order);
  std::set<intptr_t> ref;
  for (int k = 0; k < 5000; ++k) {
    // Adding 1 keeps 0 out of the tree. With 400 values over 5000 steps, repeated inserts and
    // deletes of absent items both occur often.
    intptr_t v = 1 + rng() % 400;
    switch (rng() % 3) {
      case 0:
        avl_tree_probe(t, P(v));
        ref.insert(v);
        break;
      case 1:
        EXPECT_EQ(V(avl_tree_delete(t, P(v))), ref.erase(v) ? v : 0);
        break;
      default: {
        EXPECT_EQ(V(avl_tree_find(t, P(v))), ref.count(v) ? v : 0);
        // next and prev also take a value that is not in the tree and answer its nearest
        // neighbour: with 2 and 5 stored, 3 gives 5 and 2. upper_bound skips v itself, and the
        // step back from lower_bound does so on the other side.
        auto up = ref.upper_bound(v);
        EXPECT_EQ(V(avl_tree_next(t, P(v))), up == ref.end() ? 0 : *up) << "next " << v;
        auto down = ref.lower_bound(v);
        EXPECT_EQ(V(avl_tree_prev(t, P(v))), down == ref.begin() ? 0 : *std::prev(down))
            << "prev " << v;
      }
    }
    ASSERT_EQ(avl_tree_count(t), ref.size());
  }
  std::vector<intptr_t> walked;
  for (void* p = avl_tree_next(t, nullptr); p; p = avl_tree_next(t, p)) walked.push_back(V(p));
  EXPECT_EQ(walked, std::vector<intptr_t>(ref.begin(), ref.end()));
  avl_tree_destroy(t, nullptr);
}

TEST(AvlTree, DestroyCallsBackForEachItemInOrder) {
  Order order;
  avl_tree* t = avl_tree_create(&Compare, &order);
  for (int v : {4, 2, 9, 7}) avl_tree_probe(t, P(v));
  // The lambda captures nothing, so it can serve as a plain callback; static storage lets it reach
  // the vector all the same.
  static std::vector<intptr_t> seen;
  seen.clear();
  avl_tree_destroy(t, [](void* item, void* param) {
    EXPECT_NE(param, nullptr);
    seen.push_back(V(item));
  });
  EXPECT_EQ(seen, (std::vector<intptr_t>{2, 4, 7, 9}));
}

}  // namespace
