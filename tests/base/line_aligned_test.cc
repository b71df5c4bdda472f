#include "base/line_aligned.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace unitlearn {
namespace {

template <typename Vector>
std::uintptr_t offset_of(const Vector& v, std::uintptr_t alignment) {
  return reinterpret_cast<std::uintptr_t>(v.data()) % alignment;
}

// Every block starts on its boundary, through growth, copies and a rebind
// (a vector of another type from the same allocator), whatever the
// allocations before it left.
TEST(AlignedToTest, BlocksStartOnTheirBoundaryThroughGrowthAndCopies) {
  std::vector<std::vector<char>> clutter;
  for (std::size_t size : {1u, 3u, 17u, 100u, 1000u, 4000u}) {
    clutter.emplace_back(size);
    std::vector<int, PageAligned<int>> page(size);
    std::vector<float, LineAligned<float>> line(size);
    EXPECT_EQ(offset_of(page, kPage), 0u) << size;
    EXPECT_EQ(offset_of(line, kCacheLine), 0u) << size;
    page.resize(size * 3 + 5);
    line.resize(size * 3 + 5);
    EXPECT_EQ(offset_of(page, kPage), 0u) << size;
    EXPECT_EQ(offset_of(line, kCacheLine), 0u) << size;
    const std::vector<int, PageAligned<int>> copy = page;
    EXPECT_EQ(offset_of(copy, kPage), 0u) << size;
    std::vector<double, PageAligned<int>::rebind<double>::other> other(size,
                                                                       page.get_allocator());
    EXPECT_EQ(offset_of(other, kPage), 0u) << size;
  }
}

}  // namespace
}  // namespace unitlearn
