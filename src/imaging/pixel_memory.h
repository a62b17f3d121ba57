// Pixel blocks packed into large mappings backed by transparent huge pages.
//
// A page of 100 large tiles is 300 MiB of pixels. Taken from malloc, each block is a fresh
// mapping whose 4 KiB pages fault in one at a time, and on a virtual machine a fault costs more
// than decoding the pixels it holds. Packed one after another into 2 MiB-aligned mappings marked
// for huge pages, the same pixels fault in 512 times less often.
//
// Blocks are handed out from the current mapping by bumping an offset; freed space is given back
// to the system (not reused), and a mapping is unmapped once it is retired and its last block is
// freed. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilvex {

// One zero-filled block; moves only. An empty one owns nothing.
class PixelMemory {
 public:
  PixelMemory() = default;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  PixelMemory(PixelMemory&& other) noexcept { Swap(other); }
  PixelMemory& operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
      PixelMemory taken;
      taken.Swap(other);
      Swap(taken);
    }
    return *this;
  }
  ~PixelMemory() { Release(); }

  // At least `bytes` zero bytes, 16-byte aligned or better; empty when they cannot be had.
  static PixelMemory Allocate(size_t bytes);

  uint8_t* get() const { return m_data; }
  size_t size() const { return m_size; }
  explicit operator bool() const { return m_data != nullptr; }
  void Swap(PixelMemory& other) noexcept;

  // Where a block came from; known only to the arena.
  struct Mapping;

 private:
  void Release() noexcept;

  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  // Null for a block that came from calloc (small, or no mapping to be had).
  Mapping* m_mapping = nullptr;
};

// Later blocks come from a new mapping; the current one is unmapped once its blocks are freed.
// Called when a new page is opened, so that one page's pixels never pin another's.
void StartNewPixelArena();

}  // namespace tilvex
