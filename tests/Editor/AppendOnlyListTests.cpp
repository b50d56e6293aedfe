#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Editor/AppendOnlyList.h"
#include "Editor/ImportQueue.h"

namespace tamrin::test {
namespace {

// Counts how often an item is copied, so that sharing is checked without a clock.
struct Counted {
  static inline int copies = 0;
  int value = 0;
  Counted(int v) : value(v) {}  // NOLINT(google-explicit-constructor)
  Counted(const Counted& other) : value(other.value) { ++copies; }
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& other) {
    value = other.value;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
  bool operator==(const Counted&) const = default;
};

std::vector<int> values(const AppendOnlyList<Counted>& list) {
  std::vector<int> out;
  for (const auto& item : list) out.push_back(item.value);
  return out;
}

TEST(AppendOnlyListTest, CopiesThatGrowApartKeepTheirOwnItems) {
  AppendOnlyList<Counted> base{1, 2};
  base.push_back(3);
  auto left = base;
  auto right = base;
  left.push_back(4);   // extends the shared store
  right.push_back(5);  // must not see 4, nor overwrite it
  right.push_back(6);
  base.push_back(7);
  auto emptied = left;
  emptied.clear();
  emptied.push_back(8);

  EXPECT_EQ(values(base), (std::vector<int>{1, 2, 3, 7}));
  EXPECT_EQ(values(left), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(values(right), (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(values(emptied), (std::vector<int>{8}));
  EXPECT_EQ(left.back().value, 4);
  EXPECT_EQ(right[3].value, 5);

  // Equal by items, whether or not they share a store.
  EXPECT_EQ(left, (AppendOnlyList<Counted>{1, 2, 3, 4}));
  EXPECT_FALSE(left == base);
  EXPECT_FALSE(AppendOnlyList<Counted>{1} == (AppendOnlyList<Counted>{1, 2}));
  EXPECT_EQ(AppendOnlyList<Counted>(), AppendOnlyList<Counted>(std::vector<Counted>{}));
  EXPECT_EQ(right, (std::vector<Counted>{1, 2, 3, 5, 6}));
}

TEST(AppendOnlyListTest, AWatcherCopyingTheListAtEveryAppendCostsLinearTime) {
  Counted::copies = 0;
  AppendOnlyList<Counted> list;
  std::vector<AppendOnlyList<Counted>> seen;
  constexpr int n = 4096;
  for (int i = 0; i < n; ++i) {
    auto edited = list;  // as an edit of the published record does
    edited.push_back(i);
    list = edited;
    if (i % 64 == 0) seen.push_back(list);  // a watcher keeping older copies
  }
  EXPECT_EQ(list.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(seen[1].size(), 65u);
  EXPECT_EQ(seen[1].back().value, 64);
  // Each regrowth copies what it holds, so the sum stays below twice the items.
  EXPECT_LT(Counted::copies, 2 * n);
}

TEST(AppendOnlyListTest, AnImportRecordCopyKeepsItsFailuresWhileTheJobGoesOn) {
  ImportJobStatus job(platform::UUID::random(), {"/m/a.mp4", "/m/b.mov"});
  job.failures.push_back({"/m/a.mp4", "Couldn't read a.mp4"});
  const ImportJobStatus shown = job;
  job.failures.push_back({"/m/b.mov", "Couldn't read b.mov"});
  job.completedFiles = 2;

  EXPECT_EQ(shown.failures.size(), 1u);
  EXPECT_EQ(shown.revealURL(), std::filesystem::path("/m/a.mp4"));
  EXPECT_FALSE(shown == job);
  EXPECT_EQ(job.failures.back().message, "Couldn't read b.mov");
  EXPECT_EQ(job.sourceURLs.toVector(), (std::vector<std::filesystem::path>{"/m/a.mp4", "/m/b.mov"}));
}

}  // namespace
}  // namespace tamrin::test
