// The memory of the conversion under way: every parser, tree and rendered buffer the library
// makes for it. It is handed out from large chunks and given back all at once when the
// conversion ends, as freeing a large tree node by node costs about a fifth of the conversion.
//
// Unlike the library's own arena, a buffer that grows at the end of a chunk grows where it is,
// a large one grows by remapping rather than by copying, and the last allocation freed is
// reused; so a document costs about what its tree and its markup take, not the sum of every
// size its buffers went through (2.3 GB for a 50 MB document). Giving the memory back never
// holds the process's memory map for long: on a 50 MB document, unmapping the library's arena
// in one go held up every other thread that mapped memory, the main loop among them (the
// engine maps a buffer for each frame), for 50-100 ms.
//
// One conversion at a time: the arena has no lock of its own and is used under the conversion
// lock only.
#pragma once

#include <cmark-gfm.h>

#include <cstddef>

namespace orza::ConversionArena {

// The allocator for the library's parser, whose nodes and buffers then come from the arena.
// An allocation the system refuses, or one past the limit for testing, throws std::bad_alloc.
cmark_mem* allocator();

// Gives back everything allocated since the last release.
void release();

// The bytes the arena holds from the system.
size_t heldBytes();

// Allocations that would have the arena hold more than `bytes` fail; 0 lifts the limit.
void setLimitForTesting(size_t bytes);

} // namespace orza::ConversionArena
