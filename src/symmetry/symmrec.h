// The symmetry record of a MIP search and the generator chain that
// detection leaves beside it.
//
// SymmetryRec holds the generators of the symmetry group found over the
// columns, grouped by kind, and the orbit partition of the columns. The
// generator chain holds each generator exactly as the search found it, with
// its row permutation, so that a later detection under new bounds can
// re-check it instead of searching again.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Generator kinds of SymmetryRec::kinds.
enum : int32_t {
  SYMM_INVOLUTION = 1,  // swap pairs (a, b): moves a non-continuous column, not row-separable
  SYMM_CYCLES = 2,      // cycles: a cycle longer than two, moves a non-continuous column
  SYMM_SEPARABLE = 3,   // oriented swap pairs of a row-separable involution
  SYMM_CONTSEP = 4,     // (from, to) pairs: row-separable involution of continuous columns only
  SYMM_CONTOTHER = 5,   // (from, to) pairs: any other generator of continuous columns only
};

// Entries hold the kind-2 generators first (indices 0 .. ncyclegens-1, the
// columns of each cycle in cycle order), then kinds 1 and 3 (indices up to
// nsimple-1, pairs a, b), then kinds 4 and 5 (pairs from, to).
struct SymmetryRec {
  int32_t ngens;       // generators stored, all kinds
  int32_t nsimple;     // generators of kinds 1, 2 and 3
  int32_t ncyclegens;  // generators of kind 2
  int32_t movedkind3;  // columns moved by kind-3 generators (each column counted once over kinds 3 to 5)
  int32_t movedkind4;
  int32_t movedkind5;
  int32_t *entries;     // generator data, generator after generator
  int32_t *kinds;       // ngens
  int32_t *genbeg;      // ngens + 1
  int32_t *gencycbeg;   // ncyclegens + 1: cycles of kind-2 generator g are gencycbeg[g] .. gencycbeg[g+1]
  int32_t *cycbeg;      // cycles + 1: start of each cycle in entries
  int32_t *orbitstart;  // per column: where its orbit begins in orbitcols (equal values: one orbit)
  int32_t *orbitcols;   // every column once, grouped by orbit
  int32_t searchabandons;  // search levels given up with untried candidates
  int32_t incomplete;      // 1: the search stopped on its work budget
  int32_t lbmode;          // 1: node fixing raises lower bounds instead of lowering upper bounds
  int32_t binsym;          // 0, 1 or 2 (2: every column binary, all outside the scenario block in one orbit)
  double work;             // work units spent by the detection that built the record
  // Sizes of the arrays above, for readers that walk them.
  int32_t ncols;      // columns (length of orbitstart and orbitcols)
  int64_t nentries;   // used length of entries
  int64_t ncycles;    // cycles of the kind-2 generators
  int32_t *block;     // the one block the arrays live in
};

// One generator as found: kind 1 an involution (pairs with from < to), kind
// 2 a general permutation (every moved column once); kinds 3 to 5 only in a
// detection's private chain after classification. The four arrays share one
// block of 2 * (ncols + nrows) ints, allocated only when that exceeds 1.
struct SymmGenerator {
  SymmGenerator *next;
  SymmGenerator **skiplarge;   // support reduction: jump over generators of too large support
  SymmGenerator **skipnoninv;  // support reduction: jump to the next involution
  int32_t kind;
  int32_t ncols;  // pairs (kind 1) or moved columns (kind 2)
  int32_t nrows;  // moved rows (0 when only columns are kept)
  int32_t *colfrom, *colto;
  int32_t *rowfrom, *rowto;
};

// A record with the three counts stored and one zeroed block carved into
// entries, kinds, genbeg, gencycbeg, cycbeg, orbitstart and orbitcols, in
// that order; ncols is the number of columns. Null when memory runs out.
SymmetryRec *newsymmetryrec(Env *env, int ngens, int nsimple, int ncyclegens, int64_t nentries, int64_t ncycles,
                            int ncols);
// Frees the record and its block and sets *rec to null; null and a pointer
// to null are accepted.
void freesymmetry(Env *env, SymmetryRec **rec);

// A generator with the two counts stored, both skip links at its own next
// field and its array block; the caller sets next and kind. Null when
// memory runs out.
SymmGenerator *newsymmgenerator(Env *env, int ncols, int nrows);
// Frees every generator of the chain and sets *head to null.
void freesymmchain(Env *env, SymmGenerator **head);

}  // namespace tvk
