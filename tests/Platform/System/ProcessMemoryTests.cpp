#include "Platform/System/ProcessMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

// Under AddressSanitizer its own allocator stands in for glibc's and ignores these settings.
#if defined(__SANITIZE_ADDRESS__)
#define TAMRIN_ALLOCATOR_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMRIN_ALLOCATOR_REPLACED 1
#endif
#endif

namespace {

constexpr std::size_t kFrame = 8u << 20;  // a 1080 x 1920 BGRA picture

// Bytes held in mappings of their own: what a free hands straight back to the system.
std::size_t mappedBytes() { return mallinfo2().hblkhd; }

// A frame freed on one thread and the next one allocated on another, as decoders of successive
// preview rebuilds do; exits 0 when the second frame has its own mapping.
[[noreturn]] void allocateFramesAfterAFree(bool configured) {
  if (configured) platform::configureAllocatorForLongSessions();
  std::thread([] {
    void* first = std::malloc(kFrame);
    std::memset(first, 1, kFrame);
    std::free(first);
  }).join();
  bool mapped = false;
  std::thread([&] {
    const std::size_t before = mappedBytes();
    void* second = std::malloc(kFrame);
    std::memset(second, 2, kFrame);
    mapped = mappedBytes() >= before + kFrame;
    std::free(second);
  }).join();
  std::_Exit(mapped ? 0 : 1);
}

// glibc's default raises its mapping threshold past the first large block freed, after which
// frames come from the arenas and stay there when freed; configured, every frame is mapped.
TEST(ProcessMemoryDeathTest, LargeBlocksKeepTheirOwnMappingsAfterTheFirstFree) {
#ifdef TAMRIN_ALLOCATOR_REPLACED
  GTEST_SKIP() << "glibc's allocator is replaced by the sanitizer's";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(allocateFramesAfterAFree(true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(allocateFramesAfterAFree(false), testing::ExitedWithCode(1), "");
}

}  // namespace
