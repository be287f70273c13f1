// The bytes a block takes from the C library's allocator, modelled from the
// sizes asked for alone, so that a count built on them depends only on what
// is stored (the same in every run, whatever the state of the heap): the
// request the wrappers of malloc.h pass on (envmalloc adds its slack,
// envcalloc one element more) plus the allocator's size word, rounded up to
// its 16-byte granule and at least its 32-byte minimum. 0 for a size of 0.
#pragma once

#include <cstdint>

namespace tvk {

uint64_t envmallocbytes(uint64_t size);
uint64_t envcallocbytes(uint64_t count, uint64_t size);
// A block resized to `size` with envrealloc (no slack added).
uint64_t envreallocbytes(uint64_t size);

}  // namespace tvk
