// Replay of an API recording (TVKreplay): its record reader and the maps
// from recorded handles to the objects the replay made.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tvk {

// Reads the arguments of one record (host order, buffers of the system
// allocator, null for no elements); 10012 for a short read or an argument
// with a refused type and count, 10001 without memory. On failure nothing
// stays allocated.
int replayreadargs(FILE *f, int numargs, int32_t *types, int32_t *counts, void **buffers);
// Puts (object, handle) into the first free slot, growing both arrays to
// capacity * 1.2 + 10 when none is free.
int handlemapadd(int *capacity, void ***objects, uint64_t **handles, void *object, uint64_t handle);

}  // namespace tvk
