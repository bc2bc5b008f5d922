#include "Render/ConversionArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace orza::ConversionArena {

namespace {

// Small allocations share chunks of this size; one of at least kLargeBytes has a mapping of
// its own, which grows by remapping.
constexpr size_t kChunkBytes = 8u << 20;
constexpr size_t kLargeBytes = 256u << 10;
// As the library's own arena aligns: its structures hold nothing wider than a pointer, and
// wider headers and gaps spread the tree over more of the cache (a tenth slower to convert).
constexpr size_t kAlign = sizeof(void*);
// A mapping is given back this much at a time: each step holds the memory map only as long as
// freeing that much takes.
constexpr size_t kReleaseStep = 8u << 20;

// In front of every allocation: how much it may hold, and whether it has a mapping of its own.
struct Tag {
  size_t capacity : 63;
  size_t large : 1;
};
static_assert(sizeof(Tag) == kAlign);

// At the start of a large allocation's mapping, before its tag.
struct Large {
  size_t mapped;
  Large* prev;
  Large* next;
};
static_assert(sizeof(Large) % kAlign == 0);

struct Chunk {
  char* base = nullptr;
  size_t used = 0;
  // Below this the chunk has been written to, and what is handed out again there is zeroed
  // where asked; above it the memory is as the system gave it, zero.
  size_t written = 0;
};

struct State {
  Chunk chunk;            // the chunk small allocations come from
  char* older = nullptr;  // the full chunks before it, linked through their first word
  Large* large = nullptr; // the large allocations, newest first
  size_t held = 0;        // bytes mapped
  size_t limit = 0;       // 0: none
};

State& state()
{
  static State* s = new State; // used from any thread that converts, for the process's life
  return *s;
}

size_t roundUp(size_t n, size_t to)
{
  return (n + to - 1) / to * to;
}

size_t pageSize()
{
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void* map(size_t bytes)
{
  State& s = state();
  if (s.limit && s.held + bytes > s.limit)
    throw std::bad_alloc();
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED)
    throw std::bad_alloc();
  s.held += bytes;
  return at;
}

void unmap(void* at, size_t bytes)
{
  auto* base = static_cast<char*>(at);
  for (size_t done = 0; done + kReleaseStep < bytes; done += kReleaseStep)
    madvise(base + done, kReleaseStep, MADV_DONTNEED);
  munmap(base, bytes);
  state().held -= bytes;
}

Tag* tagOf(void* ptr)
{
  return reinterpret_cast<Tag*>(static_cast<char*>(ptr) - sizeof(Tag));
}

Large* largeOf(Tag* tag)
{
  return reinterpret_cast<Large*>(reinterpret_cast<char*>(tag) - sizeof(Large));
}

// The bytes mapped for a large allocation of `size`.
size_t mappingFor(size_t size)
{
  return roundUp(sizeof(Large) + sizeof(Tag) + size, pageSize());
}

// Puts `large` first in the list of large allocations.
void link(Large* large)
{
  State& s = state();
  large->prev = nullptr;
  large->next = s.large;
  if (s.large)
    s.large->prev = large;
  s.large = large;
}

// The data of `large`, tagged with what its mapping holds.
void* dataOf(Large* large)
{
  auto* tag = reinterpret_cast<Tag*>(large + 1);
  *tag = {large->mapped - sizeof(Large) - sizeof(Tag), 1};
  return tag + 1;
}

void* allocateLarge(size_t size)
{
  const size_t mapped = mappingFor(size);
  auto* large = static_cast<Large*>(map(mapped));
  large->mapped = mapped;
  link(large);
  return dataOf(large);
}

void unlink(Large* large)
{
  State& s = state();
  (large->prev ? large->prev->next : s.large) = large->next;
  if (large->next)
    large->next->prev = large->prev;
}

// A small allocation, from the chunk's end; zeroed where the chunk was written to before.
void* allocateSmall(size_t size, bool zero)
{
  State& s = state();
  const size_t need = sizeof(Tag) + roundUp(std::max<size_t>(size, 1), kAlign);
  Chunk& chunk = s.chunk;
  if (!chunk.base || kChunkBytes - chunk.used < need) {
    char* fresh = static_cast<char*>(map(kChunkBytes));
    if (chunk.base) {
      *reinterpret_cast<char**>(chunk.base) = s.older;
      s.older = chunk.base;
    }
    // The first word links the chunk to the one before it once it is full.
    chunk = {fresh, kAlign, kAlign};
  }
  char* at = chunk.base + chunk.used;
  chunk.used += need;
  auto* tag = reinterpret_cast<Tag*>(at);
  *tag = {need - sizeof(Tag), 0};
  void* data = tag + 1;
  const size_t offset = static_cast<size_t>(at - chunk.base) + sizeof(Tag);
  if (zero && offset < chunk.written)
    std::memset(data, 0, std::min(need - sizeof(Tag), chunk.written - offset));
  chunk.written = std::max(chunk.written, chunk.used);
  return data;
}

void* allocate(size_t size, bool zero)
{
  if (size >= kLargeBytes)
    return allocateLarge(size);
  return allocateSmall(size, zero);
}

// Whether `tag` is the last allocation made from the current chunk.
bool isLast(Tag* tag)
{
  const Chunk& chunk = state().chunk;
  return chunk.base && reinterpret_cast<char*>(tag + 1) + tag->capacity == chunk.base + chunk.used;
}

void* arenaCalloc(size_t count, size_t size)
{
  if (size && count > SIZE_MAX / size)
    throw std::bad_alloc();
  return allocate(count * size, true);
}

void* arenaRealloc(void* ptr, size_t size)
{
  if (!ptr)
    return allocate(size, false);
  Tag* tag = tagOf(ptr);
  if (size <= tag->capacity)
    return ptr;
  if (tag->large) {
    Large* large = largeOf(tag);
    const size_t mapped = mappingFor(size);
    State& s = state();
    if (s.limit && s.held + (mapped - large->mapped) > s.limit)
      throw std::bad_alloc();
    const size_t was = large->mapped;
    unlink(large);
    void* moved = mremap(large, was, mapped, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
      link(large);
      throw std::bad_alloc();
    }
    s.held += mapped - was;
    large = static_cast<Large*>(moved);
    large->mapped = mapped;
    link(large);
    return dataOf(large);
  }
  Chunk& chunk = state().chunk;
  const size_t grown = roundUp(size, kAlign);
  if (size < kLargeBytes && isLast(tag) && kChunkBytes - chunk.used >= grown - tag->capacity) {
    chunk.used += grown - tag->capacity;
    chunk.written = std::max(chunk.written, chunk.used);
    tag->capacity = grown;
    return ptr;
  }
  void* fresh = allocate(size, false);
  std::memcpy(fresh, ptr, tag->capacity);
  return fresh;
}

void arenaFree(void* ptr)
{
  if (!ptr)
    return;
  Tag* tag = tagOf(ptr);
  if (tag->large) {
    Large* large = largeOf(tag);
    unlink(large);
    unmap(large, large->mapped);
    return;
  }
  // The last allocation is taken back, to be handed out again; any other stays until the
  // release.
  if (isLast(tag))
    state().chunk.used = static_cast<size_t>(reinterpret_cast<char*>(tag) - state().chunk.base);
}

cmark_mem gAllocator = {arenaCalloc, arenaRealloc, arenaFree};

} // namespace

cmark_mem* allocator()
{
  return &gAllocator;
}

void release()
{
  State& s = state();
  while (s.large) {
    Large* large = s.large;
    s.large = large->next;
    unmap(large, large->mapped);
  }
  while (s.older) {
    char* chunk = s.older;
    s.older = *reinterpret_cast<char**>(chunk);
    unmap(chunk, kChunkBytes);
  }
  if (s.chunk.base)
    unmap(s.chunk.base, kChunkBytes);
  s.chunk = {};
}

size_t heldBytes()
{
  return state().held;
}

void setLimitForTesting(size_t bytes)
{
  state().limit = bytes;
}

} // namespace orza::ConversionArena
