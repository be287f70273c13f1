// The flat byte form of a presolve record: the record's counts, its index
// maps and the MIP form of its reduction log in one block, so that a
// restart can keep the record and a distributed worker can receive it.
//
// Layout (little-endian, packed): uint64 total length L; a 104-byte header
// of int32 fields (the seven leading counts, the thirteen presolve counts,
// the crush counts and the restart hint of presolve); the row map (R int32)
// and the column map (C int32); a flag and the inverse column map (P
// int32); a flag and the crush column status (C int32); the count of the
// reduction index (-1 when not built); the presolved objective constant and
// the infinity presolve used (doubles); then the reductions, newest first,
// each an int32 type code and its payload, up to offset L. Reductions that
// carry nothing the primal postsolve or the crush of a MIP needs keep only
// their type code and are not rebuilt.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveRec;

// L, the bytes writepresolverec writes for rec.
uint64_t presolverecsize(const PresolveRec *rec);
// Writes the block of rec into dst, which holds presolverecsize(rec)
// bytes. Always 0.
int writepresolverec(const PresolveRec *rec, void *dst);
// Builds a new record from the len bytes at src; *out is null on failure.
// Every count, index, sense and kind is checked against the bytes left and
// the record's own counts before it is used: a block that is cut short,
// longer than len, or whose contents do not fit gives 10003 (invalid
// argument) and no record; memory gives 10001; an expression-defined
// column, which this build cannot check, gives 10024.
int readpresolverec(Env *env, const void *src, uint64_t len, PresolveRec **out);

}  // namespace tvk
