#include "platform/dos/heap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using pc::dos::Heap;

struct Arena {
  alignas(16) std::array<std::uint8_t, 4096> bytes{};
  Heap heap;
  Arena() { heap.Init(bytes.data(), bytes.size()); }
  bool Inside(const void* p, std::size_t size) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= bytes.data() && b + size <= bytes.data() + bytes.size();
  }
};

TEST(DosHeap, BlocksAreDisjointAlignedAndInsideTheArena) {
  Arena a;
  const std::size_t sizes[] = {1, 7, 8, 9, 100, 1000, 24};
  void* blocks[std::size(sizes)];
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    blocks[i] = a.heap.Allocate(sizes[i]);
    ASSERT_NE(blocks[i], nullptr) << sizes[i];
    EXPECT_TRUE(a.Inside(blocks[i], sizes[i]));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % Heap::Granule, 0u);
    std::memset(blocks[i], static_cast<int>(i + 1), sizes[i]);
  }
  // Every block still holds its own bytes: none overlaps another.
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const auto* b = static_cast<const std::uint8_t*>(blocks[i]);
    for (std::size_t k = 0; k < sizes[i]; ++k) ASSERT_EQ(b[k], i + 1) << "block " << i << " byte " << k;
  }
}

TEST(DosHeap, RunsOutAndRecoversEverythingWhenAllIsFreed) {
  Arena a;
  const std::size_t total = a.heap.FreeBytes();
  EXPECT_EQ(total, a.bytes.size());
  void* big = a.heap.Allocate(3000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(a.heap.Allocate(2000), nullptr);  // only 1,096 bytes left
  void* rest = a.heap.Allocate(total - 3000);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(a.heap.Allocate(1), nullptr);
  a.heap.Free(big, 3000);
  a.heap.Free(rest, total - 3000);
  EXPECT_EQ(a.heap.FreeBytes(), total);
  EXPECT_EQ(a.heap.LargestFree(), total);
}

TEST(DosHeap, FreedNeighboursMergeInAnyOrder) {
  // Three blocks freed in each of the six orders leave one piece.
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    Arena a;
    void* blocks[3];
    for (void*& b : blocks) b = a.heap.Allocate(1024);
    void* tail = a.heap.Allocate(a.heap.FreeBytes());
    ASSERT_NE(tail, nullptr);
    for (int i : order) a.heap.Free(blocks[i], 1024);
    EXPECT_EQ(a.heap.FreeBytes(), 3072u);
    EXPECT_EQ(a.heap.LargestFree(), 3072u) << order[0] << order[1] << order[2];
    EXPECT_NE(a.heap.Allocate(3072), nullptr);
  }
}

TEST(DosHeap, TheShowsBlocksFitWhatTheProgramTakes) {
  // The show's five blocks (three 64 KB buffers, the song, the player's
  // state) in the extended memory the DOS program takes, 224 KB, and again
  // after it has freed them in its own order.
  static std::array<std::uint8_t, 224 * 1024> memory;
  Heap heap;
  heap.Init(memory.data(), memory.size());
  for (int round = 0; round < 2; ++round) {
    void* screen = heap.Allocate(65536);
    void* texture = heap.Allocate(65536);
    void* plasma = heap.Allocate(65536);
    void* song = heap.Allocate(8955);
    void* state = heap.Allocate(1314);
    ASSERT_TRUE(screen && texture && plasma && song && state) << round;
    heap.Free(screen, 65536);
    heap.Free(texture, 65536);
    heap.Free(plasma, 65536);
    heap.Free(song, 8955);
    heap.Free(state, 1314);
    EXPECT_EQ(heap.FreeBytes(), memory.size());
  }
}

TEST(DosHeap, LeavesAloneWhatIsNotItsOwn) {
  Arena a;
  void* block = a.heap.Allocate(64);
  const std::size_t free = a.heap.FreeBytes();
  std::uint8_t outside[16];
  a.heap.Free(outside, sizeof outside);
  a.heap.Free(nullptr, 8);
  a.heap.Free(static_cast<std::uint8_t*>(block) + 64, 64);  // already free
  EXPECT_EQ(a.heap.FreeBytes(), free);
  a.heap.Free(block, 64);
  a.heap.Free(block, 64);  // twice
  EXPECT_EQ(a.heap.FreeBytes(), a.bytes.size());
}

}  // namespace
