// The program's heap on DOS: first fit over one block of memory, the way
// Turbo Pascal's heap manager kept it. The caller says the size of every
// block it frees, as FreeMem does; free neighbours merge again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::dos {

class Heap {
 public:
  // Blocks are handed out in units of Granule bytes, aligned to Granule.
  static constexpr std::size_t Granule = 8;

  // The memory [start, start + size) becomes the heap, all free.
  void Init(void* start, std::size_t size);
  // A block of at least `size` bytes, or null when no free piece is that large.
  void* Allocate(std::size_t size);
  // Gives a block back. A pointer outside the heap is left alone.
  void Free(void* block, std::size_t size);
  // The bytes free in all, and in the largest piece.
  std::size_t FreeBytes() const;
  std::size_t LargestFree() const;

 private:
  struct FreePiece {
    std::size_t size;
    FreePiece* next;
  };
  static std::size_t Round(std::size_t size);

  std::uint8_t* start_ = nullptr;
  std::uint8_t* end_ = nullptr;
  FreePiece* free_ = nullptr;  // sorted by address
};

}  // namespace pc::dos
