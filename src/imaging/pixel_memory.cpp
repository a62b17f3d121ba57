#include "imaging/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILVEX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TILVEX_ASAN 1
#endif

#ifdef TILVEX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tilvex {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kAlignment = 64;
// Smaller blocks gain nothing from huge pages and are too many to give back one by one.
constexpr size_t kSmallBlock = size_t{64} << 10;
// Address space only: what is never written is never backed by memory.
constexpr size_t kMappingBytes = size_t{256} << 20;
// A block this large (an assembled picture) gets a mapping of its own, unmapped when it is freed.
constexpr size_t kOwnMappingBlock = kMappingBytes / 4;

#ifdef TILVEX_ASAN
// Poisoned gaps between blocks, so that a decoder writing past its block is still caught.
constexpr size_t kRedzone = 64;
void Poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr size_t kRedzone = 0;
void Poison(void*, size_t) {}
void Unpoison(void*, size_t) {}
#endif

constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// Kept at the start of its own mapping, so that the bookkeeping needs no allocation and the
// globals below need no destructor (tiles are still freed while statics are destroyed).
struct PixelMemory::Mapping {
  size_t bytes = 0;
  size_t used = 0;
  size_t live = 0;
  // No more blocks come from it; unmapped when the last one is freed.
  bool retired = false;

  static Mapping* Create(size_t bytes) {
    // Over-allocate, then trim, so that the mapping starts on a huge-page boundary.
    void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(raw);
    auto* aligned =
        reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
    if (aligned != start) munmap(start, static_cast<size_t>(aligned - start));
    const size_t tail = kHugePage - static_cast<size_t>(aligned - start);
    if (tail != 0) munmap(aligned + bytes, tail);
    madvise(aligned, bytes, MADV_HUGEPAGE);  // a hint; without it the pixels are only slower
    Poison(aligned, bytes);
    Unpoison(aligned, sizeof(Mapping));
    auto* mapping = new (aligned) Mapping;
    mapping->bytes = bytes;
    mapping->used = RoundUp(sizeof(Mapping), kAlignment);
    return mapping;
  }

  void Unmap() {
    const size_t size = bytes;
    Unpoison(this, size);
    munmap(this, size);
  }

  uint8_t* Take(size_t n) {
    auto* block = reinterpret_cast<uint8_t*>(this) + used;
    used += RoundUp(n + kRedzone, kAlignment);
    ++live;
    Unpoison(block, n);
    return block;
  }
};

namespace {

constinit std::mutex g_arenaMutex;
constinit PixelMemory::Mapping* g_current = nullptr;

}  // namespace

namespace {

// Where a block went: its pixels and the mapping that holds them.
struct Placed {
  uint8_t* data = nullptr;
  PixelMemory::Mapping* mapping = nullptr;
};

// A block too large to share: a mapping of its own, retired at once so it goes with the block.
Placed InOwnMapping(size_t bytes, size_t need) {
  PixelMemory::Mapping* own = PixelMemory::Mapping::Create(RoundUp(kAlignment + need, kHugePage));
  if (own == nullptr) return {};
  own->retired = true;
  return {own->Take(bytes), own};
}

// The current shared mapping, or a new one when the block does not fit in it.
Placed InSharedArena(size_t bytes, size_t need) {
  const std::lock_guard lock(g_arenaMutex);
  if (g_current == nullptr || g_current->used + need > g_current->bytes) {
    if (g_current != nullptr) {
      g_current->retired = true;
      if (g_current->live == 0) g_current->Unmap();
    }
    g_current = PixelMemory::Mapping::Create(kMappingBytes);
  }
  if (g_current == nullptr) return {};
  return {g_current->Take(bytes), g_current};
}

}  // namespace

PixelMemory PixelMemory::Allocate(size_t bytes) {
  PixelMemory memory;
  if (bytes == 0) return memory;
  if (bytes >= kSmallBlock && bytes <= SIZE_MAX / 2) {
    const size_t need = RoundUp(bytes + kRedzone, kAlignment);
    const Placed placed =
        need > kOwnMappingBlock ? InOwnMapping(bytes, need) : InSharedArena(bytes, need);
    memory.m_data = placed.data;
    memory.m_mapping = placed.mapping;
  }
  if (memory.m_data == nullptr) {
    memory.m_data = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (memory.m_data == nullptr) return memory;
  }
  memory.m_size = bytes;
  return memory;
}

void PixelMemory::Swap(PixelMemory& other) noexcept {
  std::swap(m_data, other.m_data);
  std::swap(m_size, other.m_size);
  std::swap(m_mapping, other.m_mapping);
}

void PixelMemory::Release() noexcept {
  if (m_data == nullptr) return;
  if (m_mapping == nullptr) {
    std::free(m_data);
  } else {
    // The whole pages inside the block go back to the system now; its neighbours may live on.
    const auto first = RoundUp(reinterpret_cast<uintptr_t>(m_data), 4096);
    const auto end = (reinterpret_cast<uintptr_t>(m_data) + m_size) / 4096 * 4096;
    Poison(m_data, m_size);
    bool unmap = false;
    {
      const std::lock_guard lock(g_arenaMutex);
      if (m_mapping->retired && m_mapping->live == 1) {
        m_mapping->live = 0;
        unmap = true;
      }
    }
    if (!unmap) {
      // Still counted as live here, so the mapping cannot be unmapped underneath.
      if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
      const std::lock_guard lock(g_arenaMutex);
      unmap = --m_mapping->live == 0 && m_mapping->retired;
    }
    if (unmap) m_mapping->Unmap();
  }
  m_data = nullptr;
  m_size = 0;
  m_mapping = nullptr;
}

void StartNewPixelArena() {
  const std::lock_guard lock(g_arenaMutex);
  if (g_current == nullptr) return;
  g_current->retired = true;
  if (g_current->live == 0) g_current->Unmap();
  g_current = nullptr;
}

}  // namespace tilvex
