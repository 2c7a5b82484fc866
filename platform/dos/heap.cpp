/*
 * Threads the list of free pieces through the free memory itself, in address order, so allocated
 * blocks carry no header. Allocate cuts a block from the low end of the first piece that fits;
 * Free puts the range back and joins it to the pieces it touches. Both round sizes alike, so Free
 * must get the size that was allocated. Until Init has run the list is empty and Allocate returns
 * null.
 */
#include "platform/dos/heap.h"

namespace pc::dos {

// A size of 0 takes a whole granule, and 13 becomes 16.
std::size_t Heap::Round(std::size_t size) {
  if (size == 0) size = 1;
  return (size + Granule - 1) / Granule * Granule;
}

void Heap::Init(void* start, std::size_t size) {
  // The first granule boundary inside the block, and whole granules only.
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (first + Granule - 1) / Granule * Granule;
  const std::size_t lost = aligned - first;
  const std::size_t usable = size > lost ? (size - lost) / Granule * Granule : 0;
  start_ = reinterpret_cast<std::uint8_t*>(aligned);
  end_ = start_ + usable;
  free_ = nullptr;
  if (usable >= sizeof(FreePiece)) {
    free_ = reinterpret_cast<FreePiece*>(start_);
    *free_ = FreePiece{usable, nullptr};
  }
}

void* Heap::Allocate(std::size_t size) {
  const std::size_t need = Round(size);
  // link is the pointer that leads to the piece, so the list head and a middle link are replaced
  // alike.
  for (FreePiece** link = &free_; *link != nullptr; link = &(*link)->next) {
    FreePiece* piece = *link;
    if (piece->size < need) continue;
    // Both sizes are multiples of Granule, so a remainder has at least 8 bytes, enough for a
    // FreePiece with 32-bit fields.
    if (piece->size == need) {
      *link = piece->next;
    } else {
      // The rest of the piece stays free, where it was.
      auto* rest = reinterpret_cast<FreePiece*>(reinterpret_cast<std::uint8_t*>(piece) + need);
      *rest = FreePiece{piece->size - need, piece->next};
      *link = rest;
    }
    return piece;
  }
  return nullptr;
}

void Heap::Free(void* block, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(block);
  const std::size_t length = Round(size);
  if (p < start_ || p >= end_ || static_cast<std::size_t>(end_ - p) < length ||
      (reinterpret_cast<std::uintptr_t>(p) % Granule) != 0) {
    return;
  }
  // Find the free pieces around it; a block that overlaps one of them is
  // not the program's to free.
  FreePiece* before = nullptr;
  FreePiece* after = free_;
  while (after != nullptr && reinterpret_cast<std::uint8_t*>(after) < p) {
    before = after;
    after = after->next;
  }
  // Catches a second free of a block already merged into the piece before it.
  if (before != nullptr && reinterpret_cast<std::uint8_t*>(before) + before->size > p) return;
  if (after != nullptr && p + length > reinterpret_cast<std::uint8_t*>(after)) return;

  auto* piece = reinterpret_cast<FreePiece*>(p);
  *piece = FreePiece{length, after};
  // The upper neighbour goes first, so that the lower one then takes in the combined size and the
  // right next pointer.
  if (after != nullptr && p + length == reinterpret_cast<std::uint8_t*>(after)) {
    piece->size += after->size;
    piece->next = after->next;
  }
  if (before == nullptr) {
    free_ = piece;
  } else if (reinterpret_cast<std::uint8_t*>(before) + before->size == p) {
    before->size += piece->size;
    before->next = piece->next;
  } else {
    before->next = piece;
  }
}

std::size_t Heap::FreeBytes() const {
  std::size_t total = 0;
  for (const FreePiece* piece = free_; piece != nullptr; piece = piece->next) total += piece->size;
  return total;
}

std::size_t Heap::LargestFree() const {
  std::size_t largest = 0;
  for (const FreePiece* piece = free_; piece != nullptr; piece = piece->next) {
    if (piece->size > largest) largest = piece->size;
  }
  return largest;
}

}  // namespace pc::dos
