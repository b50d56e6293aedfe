/*
 * Exercises a list whose copies share their elements until one side changes one. Sharing is
 * observed by comparing element addresses, and value checks show that a change never reaches the
 * other list.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Engine/Document/SharedValueList.h"

namespace tamrin {
namespace {

struct Item {
  std::string name;
  int value = 0;
  bool operator==(const Item&) const = default;
};

TEST(SharedValueListTest, ACopyIsIndependentButSharesWhatNeitherChanged) {
  SharedValueList<Item> original{{"a", 1}, {"b", 2}, {"c", 3}};
  SharedValueList<Item> copy = original;
  EXPECT_TRUE(copy.sharesAllElementsWith(original));

  copy[1].value = 20;
  EXPECT_EQ(original[1].value, 2);
  EXPECT_EQ(copy[1].value, 20);
  EXPECT_FALSE(copy == original);
  // as_const is essential: access through a non-const list has to detach a shared element, since
  // it may be written to, and the addresses would then differ.
  EXPECT_EQ(&std::as_const(copy)[0], &std::as_const(original)[0]);
  EXPECT_EQ(&std::as_const(copy)[2], &std::as_const(original)[2]);

  // Writes through iterators and algorithms detach too.
  for (auto& item : copy) item.name += "!";
  EXPECT_EQ(original[0].name, "a");
  EXPECT_EQ(copy[2].name, "c!");
}

TEST(SharedValueListTest, SortingAndRemovingKeepTheOthersShared) {
  SharedValueList<Item> original{{"c", 3}, {"a", 1}, {"b", 2}};
  SharedValueList<Item> copy = original;
  copy.stableSort([](const Item& x, const Item& y) { return x.value < y.value; });
  EXPECT_EQ(copy[0].name, "a");
  EXPECT_EQ(std::as_const(original)[0].name, "c");
  // Sorting moved "c" from index 0 to 2 without copying the item. Reading copy[0] above could
  // detach only "a".
  EXPECT_EQ(&std::as_const(copy)[2], &std::as_const(original)[0]);
  EXPECT_EQ(copy.eraseIf([](const Item& x) { return x.value == 2; }), 1u);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(original.size(), 3u);
}

TEST(SharedValueListTest, EqualityIsByValueWhetherOrNotShared) {
  const SharedValueList<Item> a{{"a", 1}};
  const SharedValueList<Item> b{{"a", 1}};
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.sharesAllElementsWith(b));
  const std::vector<Item> plain = a;
  EXPECT_EQ(plain, (std::vector<Item>{{"a", 1}}));
}

}  // namespace
}  // namespace tamrin
