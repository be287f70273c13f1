// Allocation and release of the symmetry record and of generator chains.
#include "symmetry/symmrec.h"

#include "runtime/malloc.h"

namespace tvk {

SymmetryRec *newsymmetryrec(Env *env, int ngens, int nsimple, int ncyclegens, int64_t nentries, int64_t ncycles,
                            int ncols) {
  // Negative counts also give null, so a caller cannot tell them from exhausted memory.
  if (ngens < 0 || nsimple < 0 || ncyclegens < 0 || nentries < 0 || ncycles < 0 || ncols < 0) return nullptr;
  SymmetryRec *rec = envzalloc<SymmetryRec>(env, 1);
  if (!rec) return nullptr;
  // Must match the carving below term by term. With 2 generators, 1 of them cyclic with 1 cycle, 7
  // entries and 5 columns it is 7 + 2 + 3 + 2 + 2 + 10 = 26.
  const int64_t total = nentries + ngens + (ngens + 1) + (ncyclegens + 1) + (ncycles + 1) + 2 * int64_t{ncols};
  rec->block = envzalloc<int32_t>(env, static_cast<size_t>(total));
  if (!rec->block) {
    envfree(env, rec);
    return nullptr;
  }
  rec->ngens = ngens;
  rec->nsimple = nsimple;
  rec->ncyclegens = ncyclegens;
  rec->ncols = ncols;
  rec->nentries = nentries;
  rec->ncycles = ncycles;
  int32_t *p = rec->block;
  rec->entries = p;
  p += nentries;
  rec->kinds = p;
  p += ngens;
  rec->genbeg = p;
  p += ngens + 1;
  rec->gencycbeg = p;
  p += ncyclegens + 1;
  rec->cycbeg = p;
  p += ncycles + 1;
  rec->orbitstart = p;
  p += ncols;
  rec->orbitcols = p;
  return rec;
}

void freesymmetry(Env *env, SymmetryRec **rec) {
  if (!rec || !*rec) return;
  envfree(env, (*rec)->block);
  envfree(env, *rec);
  *rec = nullptr;
}

SymmGenerator *newsymmgenerator(Env *env, int ncols, int nrows) {
  if (ncols < 0 || nrows < 0) return nullptr;
  SymmGenerator *g = envzalloc<SymmGenerator>(env, 1);
  if (!g) return nullptr;
  g->ncols = ncols;
  g->nrows = nrows;
  // The links hold the address of this generator's own next field, so they follow later changes of
  // next, but the struct must not be copied or moved.
  g->skiplarge = &g->next;
  g->skipnoninv = &g->next;
  const int64_t size = 2 * (int64_t{ncols} + nrows);
  if (size > 1) {
    // Unlike the struct, this block is not requested zeroed, so the caller has to fill the arrays.
    int32_t *b = envalloc<int32_t>(env, static_cast<size_t>(size));
    if (!b) {
      envfree(env, g);
      return nullptr;
    }
    if (ncols > 0) {
      g->colfrom = b;
      g->colto = b + ncols;
    }
    // Without moved rows (or columns) the generator carries no such arrays.
    if (nrows > 0) {
      // Rows follow both column halves: with 3 columns and 2 rows, rowfrom starts at 6 and rowto
      // at 8 of 10.
      g->rowfrom = b + 2 * int64_t{ncols};
      g->rowto = g->rowfrom + nrows;
    }
  }
  return g;
}

void freesymmchain(Env *env, SymmGenerator **head) {
  if (!head) return;
  SymmGenerator *g = *head;
  while (g) {
    SymmGenerator *next = g->next;
    // The block begins at colfrom, or at rowfrom when no columns move.
    envfree(env, g->colfrom ? g->colfrom : g->rowfrom);
    envfree(env, g);
    g = next;
  }
  *head = nullptr;
}

}  // namespace tvk
