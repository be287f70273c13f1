// Clique blocks of the MIP presolve: sets of literals of which at most one
// can leave its base value in a feasible point (a positive literal j has
// base lb_j, a complemented literal ~j base ub_j), found from rows, from SOS
// constraints of type 1 and from pairs of columns a binary forces to their
// bases from its two sides; the cover of a row by disjoint blocks with the
// row's activity range under the rule that at most one member per block
// deviates; and the reduction that uses those ranges.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;

// The blocks of a working model, indexed by column. Every array is owned by
// the table and freed by freeblocktable.
struct BlockTable {
  int32_t nblocks;
  int32_t *blockbeg;   // nblocks + 1: members of block k are [blockbeg[k], blockbeg[k + 1])
  int32_t *members;    // literal codes
  char *sense;         // nblocks: '=' exactly one member leaves its base, '<' at most one
  int32_t *flags;      // nblocks, or null: 1 when fewer than 2 members are non-binary
  int32_t ncols;       // columns the index covers
  int32_t *colbeg;     // ncols + 2: blocks of column j are [colbeg[j], colbeg[j + 1])
  int32_t *colblocks;  // k for a positive membership of block k, ~k for a complemented one
};

void freeblocktable(Env *env, BlockTable *t);

// Finds the blocks from the nrows listed rows (every row when rows is
// null); with binonly only binary columns become members; withflags asks
// for the block flags and with them the SOS and pair blocks. The rows that
// are not entirely one block go to listed (room for the rows examined) with
// their count in *nlisted, the longest one's length in *longest, and, when
// listedflags is given, 1 for a listed row that gave a block. 0, 10001, 3
// (crossing bounds; the column in the verdict) or the result of a fixing.
// The table is filled only on success.
int prepfindblocks(Env *env, PresolveModel *pm, int nrows, const int32_t *rows, int binonly, int withflags,
                   int *nlisted, int *longest, int32_t *listed, char *listedflags, BlockTable *out);

// The cover of one row by disjoint blocks, in caller buffers: room for
// (row length + 1) blocks in sense, flags, range, cdev and wdev and for the
// row length in codes and coefs.
struct BlockDecomp {
  int32_t nused;     // blocks used
  int32_t nentries;  // entries written: the blocks' members, then (with cdev) the uncovered ones
  char *sense;       // per used block: its sense when all its members are in the row, else '<'
  int32_t *flags;    // per used block its flag, or null
  int32_t *range;    // nused + 1 starts into codes and coefs; range[nused] starts the uncovered entries
  int32_t *codes;    // literal codes (members) and column indices (uncovered entries)
  double *coefs;     // row coefficients
  double *cdev;      // or null (only the blocks): per block min(0, min (other - base) a)
  double *wdev;      // per block max(0, max (other - base) a)
  double minact, maxact;  // activity range (without the side) when cdev is given
  int32_t minok, maxok;   // 1 when the terms of the minimum (maximum) sum below 1e7 in magnitude
};

// Covers row r greedily by the blocks holding most of its still uncovered
// entries; counter (one zero int per block) and touched (one int per block)
// are scratch, left zero resp. unspecified; the working model's all-zero
// scratch accum is used and left zero. Returns the max-side flag when the
// activity range is computed, else 0.
int prepblockdecomp(PresolveModel *pm, Env *env, WorkTimer *timer, int r, const BlockTable *t, int32_t *counter,
                    int32_t *touched, BlockDecomp *out);

// The block-aware reduction of the MIP presolve: infeasible rows, redundant
// '<' rows removed, column bounds and coefficients tightened. 0, 10001, 3
// (the row or column in the verdict) or the result of a fixing or stop
// check.
int prepblocks(PresolveModel *pm, Env *env, WorkTimer *timer);

}  // namespace tvk
