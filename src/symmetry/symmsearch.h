// Automorphism search of symmetry detection: from the refined partition of
// the detection graph it finds the orbits of the columns with generators
// that prove them. Cheap sources come first (interchangeable twin columns,
// generators of an earlier detection that still hold); then, cell by cell,
// a base column is mapped onto every other column of its cell by a search
// that runs two partitions side by side and branches where they differ,
// until the difference is one permutation that is checked on the model.
#pragma once

#include <cstdint>

#include "symmetry/symmgraph.h"

namespace tvk {

struct Env;
struct MipWork;
struct SymmGenerator;
struct WorkCounter;
struct WorkTimer;

// One branching level of the search; freed when the search backtracks over
// it. leftcand and rightcand live in block.
struct SymmSearchLevel {
  int32_t ncand;  // differing elements of the branching cell on each side
  int32_t side;   // 1 a column cell, 2 a row cell
  int32_t left;   // left candidate individualised now
  int32_t right;  // right candidate individualised now
  int32_t cell;   // id of the branching cell
  int32_t *block;
  int32_t *leftcand, *rightcand;  // in position order
  // Undo marks of the four trails (left columns, left rows, right columns,
  // right rows) before the level's individualisation.
  int64_t counts[4];
  int32_t li, ri;  // indices of left and right in the candidate lists
};

// (element, cell id before a change), kept so that a refinement can be
// undone.
struct SymmTrail {
  int32_t *elem;
  int32_t *old;
  int64_t len, cap;
};

// A candidate permutation: maps over the columns and the rows (identity
// outside the moved elements) and the lists of moved elements.
struct SymmPerm {
  int32_t *colmap, *rowmap;
  int32_t *movedcols, *movedrows;
  int32_t nmovedcols, nmovedrows;
  uint8_t *colmark, *rowmark;  // 1 on moved elements
};

// Tests whether the permutation maps the working model of g onto itself
// under the bounds lb, ub: 0 not an automorphism, 1 an involution, 2 another
// permutation; *ncols gets the moved columns (pairs for an involution) and
// *nrows the moved rows. dense: max(n, m) zeros, zero again on return.
int symmcheckautomorphism(const SymmGraph *g, const double *lb, const double *ub, const SymmPerm *perm,
                          double *dense, int *ncols, int *nrows, WorkCounter *counter);

// Moves lelem to the last position of its cell in the left partition and
// relt to the last position of its cell in the right one, each a cell of its
// own there; the old cell ids go to the trails. 0 or 10001.
int symmindividualize(Env *env, SymmPart *left, SymmPart *right, int32_t lelem, int32_t relt, SymmTrail *ltrail,
                      SymmTrail *rtrail, WorkCounter *counter);
// Makes cand[index] (cand[0] when ncand is -1) the level's new current
// element; the caller has undone the level and individualises it.
void symmnextcandidate(SymmPart *p, int32_t *cur, int ncand, const int32_t *cand, int index, SymmTrail *trail,
                       WorkCounter *counter);
// Undoes the cell changes recorded in a trail back to length mark.
void symmundorefine(SymmPart *p, SymmTrail *trail, int64_t mark, WorkCounter *counter);
// Undoes the refinements that led to a level (all four trails).
void symmrestorelevel(SymmPart *parts[4], SymmTrail *trails[4], const SymmSearchLevel *lev, WorkCounter *counter);
// Makes right equal to left (order and cells).
void symmresyncpartition(const SymmPart *left, SymmPart *right, WorkCounter *counter);
// Merges the orbits of a and b within the cell that holds them: every
// column of the cell with the larger label gets the smaller one.
void symmmergeorbits(const SymmPart *cols, int32_t *labels, int32_t a, int32_t b, WorkCounter *counter);

// What the search hands back and keeps between its stages.
struct SymmSearchResult {
  int32_t ngens;         // generators found (all sources)
  int32_t failedleaves;  // candidate permutations that were not automorphisms
  int32_t abandons;      // levels given up with untried candidates
  int32_t incomplete;    // 1: stopped on the detection budget
  int32_t depthabort;    // 1: the depth limit was reached (nothing is stored)
  int32_t limithit;      // 1: a solver limit stopped it
};

// The search of one detection run over the refined partition (cols, rows)
// of g. labels (n): starting orbit labels, positions unless given. store:
// store mode (the raw chain on mip is re-checked and rebuilt into *rawhead;
// generators that fail are freed); node mode leaves mip's chain alone.
// twins: run the twin-column step. Every generator found goes through
// support reduction and splitting into the compact chain (*genhead).
// abortwork: counter value beyond which the search ends after 100 failed
// leaves. 0 or 10001 (everything it allocated is freed).
int symmsearchorbits(MipWork *mip, SymmGraph *g, SymmPart *cols, SymmPart *rows, SymmScratch *scratch,
                     int32_t *labels, int store, int twins, WorkTimer *timer, double abortwork,
                     SymmGenerator **genhead, SymmGenerator **rawhead, SymmSearchResult *res, WorkCounter *counter);

}  // namespace tvk
