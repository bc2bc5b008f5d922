#include "Render/ConversionArena.h"
#include "Render/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

namespace Arena = orza::ConversionArena;

// Fills `size` bytes at `p` with a pattern that depends on `seed`, and checks it.
void fill(void* p, size_t size, unsigned seed)
{
  auto* bytes = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(i * 31 + seed);
}
bool holds(const void* p, size_t size, unsigned seed)
{
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<unsigned char>(i * 31 + seed))
      return false;
  return true;
}
bool zero(const void* p, size_t size)
{
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i])
      return false;
  return true;
}

class ConversionArena : public testing::Test {
protected:
  void TearDown() override
  {
    Arena::setLimitForTesting(0);
    Arena::release();
  }
  cmark_mem* mem = Arena::allocator();
};

// A buffer keeps what it held however it grows: in place at the end of its chunk, copied when
// something came after it, moved into a mapping of its own, and remapped there; a neighbour is
// never touched.
TEST_F(ConversionArena, AGrowingBufferKeepsItsBytesAndSparesItsNeighbours)
{
  const struct {
    const char* name;
    size_t from;
    size_t to;
    bool neighbourAfter;
  } cases[] = {
      {"in place", 100, 5000, false},
      {"copied past a neighbour", 100, 5000, true},
      {"into a mapping of its own", 1000, 300u << 10, true},
      {"remapped", 400u << 10, 40u << 20, false},
      {"shrunk", 5000, 10, true},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* buffer = mem->realloc(nullptr, c.from);
    fill(buffer, c.from, seed);
    void* neighbour = c.neighbourAfter ? mem->calloc(1, 64) : nullptr;
    if (neighbour)
      fill(neighbour, 64, seed + 100);
    void* grown = mem->realloc(buffer, c.to);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(holds(grown, std::min(c.from, c.to), seed));
    fill(grown, c.to, seed + 1);
    if (neighbour)
      EXPECT_TRUE(holds(neighbour, 64, seed + 100));
    seed += 7;
  }
}

// Memory handed back by freeing the last allocation is handed out again, zeroed for calloc;
// so is a fresh chunk's.
TEST_F(ConversionArena, CallocGivesZeroedMemoryAlsoWhereItWasUsedBefore)
{
  for (size_t size : {size_t(24), size_t(4000), size_t(200u << 10), size_t(1u << 20)}) {
    SCOPED_TRACE(size);
    void* first = mem->calloc(1, size);
    ASSERT_TRUE(zero(first, size));
    fill(first, size, 3);
    mem->free(first);
    void* again = mem->calloc(size, 1);
    EXPECT_TRUE(zero(again, size));
    void* grown = mem->realloc(again, size + 100);
    fill(grown, size + 100, 5);
  }
  // A chunk filled with small allocations, then a new one begun.
  for (int i = 0; i < 3000; ++i) {
    void* p = mem->calloc(100, 40);
    ASSERT_TRUE(zero(p, 4000)) << i;
    fill(p, 4000, static_cast<unsigned>(i));
  }
}

TEST_F(ConversionArena, ReleaseGivesBackEverythingAndALimitRefusesWithBadAlloc)
{
  Arena::release();
  ASSERT_EQ(Arena::heldBytes(), 0u);
  std::vector<void*> kept;
  for (int i = 0; i < 200; ++i)
    kept.push_back(mem->calloc(1, 50000));
  kept.push_back(mem->realloc(nullptr, 30u << 20));
  EXPECT_GT(Arena::heldBytes(), 40u << 20);
  Arena::release();
  EXPECT_EQ(Arena::heldBytes(), 0u);

  Arena::setLimitForTesting(16u << 20);
  EXPECT_THROW(mem->calloc(1, 20u << 20), std::bad_alloc);
  void* large = mem->calloc(1, 1u << 20);
  EXPECT_THROW(mem->realloc(large, 30u << 20), std::bad_alloc);
  // The buffer a refused growth was asked for stays as it was.
  fill(large, 1u << 20, 9);
  EXPECT_TRUE(holds(large, 1u << 20, 9));
  EXPECT_THROW(for (int i = 0; i < 1000; ++i) mem->calloc(1, 100000), std::bad_alloc);
  EXPECT_LE(Arena::heldBytes(), 16u << 20);
}

// A conversion that runs out of memory ends with std::bad_alloc, however deep in the library
// it was, and leaves nothing behind: the next one converts as ever.
TEST_F(ConversionArena, AConversionOutOfMemoryThrowsAndTheNextConvertsAsEver)
{
  std::string markdown;
  for (int i = 0; i < 20000; ++i)
    markdown +=
        "## Part " + std::to_string(i) + "\n\nSome *text* with a [link](x.md) and `code`.\n\n";
  const std::string expected = orza::MarkdownRenderer::html(markdown);
  ASSERT_NE(expected.find("<h2>Part 19999</h2>"), std::string::npos);
  Arena::release();
  Arena::setLimitForTesting(8u << 20);
  EXPECT_THROW(orza::MarkdownRenderer::html(markdown), std::bad_alloc);
  Arena::setLimitForTesting(0);
  EXPECT_EQ(Arena::heldBytes(), 0u);
  EXPECT_EQ(orza::MarkdownRenderer::html(markdown), expected);
  EXPECT_EQ(Arena::heldBytes(), 0u);
}

} // namespace
