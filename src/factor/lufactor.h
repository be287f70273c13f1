// The LU factor record of the simplex basis of one LP working record: the
// basis header, the sparse factors in the form the solves read, the row
// etas of the updates since the last refactorisation, the work arrays of
// the solves and the factor store from which L, U, their transposed copies
// and the etas are all carved. The record is a template over the scalar of
// the factor values (double, or quad for the binary128 instance).
#pragma once

#include <algorithm>
#include <cstdint>

#include "lp/lp.h"

namespace tvk {

struct LpWork;

// Scratch block of a factor: between factorisations it holds the update
// data (etas, workidx, etafirst, urow); during a factorisation lufactor
// uses the same bytes from offset 0.
struct WorkBlock {
  int64_t size;   // bytes
  int64_t used;   // bytes in use
  unsigned char *base;
};

// One Forrest-Tomlin row eta: applied in FTRAN it replaces x[pivot] by
// sum val[j] x[idx[j]].
template <class T> struct RowEtaT {
  int32_t pivot;
  int32_t count;
  int32_t *idx;
  T *val;
};

template <class T> struct LuFactorT {
  LpWork *lpwork;
  int32_t dim;
  int32_t fresh;       // 1 from the set-up until the first factorisation is accepted
  double droptol;      // zero tolerance of factorisation and solves
  int32_t *basishead;  // variable of each basis position
  int32_t *rowperm;    // row pivoted at each step
  int32_t *colperm;    // position pivoted at each step; storage of idxpos afterwards
  int32_t *rowperminv;
  int32_t *colperminv;  // storage of posidx afterwards
  int32_t *idxpos;     // position -> U order
  int32_t *posidx;     // U order -> position
  T *udiag;            // m + 1
  int64_t *lcolstart;  // m + 1
  T *lcolval;
  int32_t *lcolidx;
  int64_t *lrowstart;  // m + 1
  T *lrowval;
  int32_t *lrowidx;
  int64_t *ucolstart;  // m + 1
  int64_t *ucolend;
  int64_t *ucolmid;    // nucleus-row entries first, then dependent-singleton rows
  T *ucolval;
  int32_t *ucolidx;
  int64_t *urowstart;  // m + 1
  int64_t *urowend;
  int64_t *urowcap;
  T *urowval;
  int32_t *urowidx;
  int32_t lheadcols;   // steps [0, lheadcols) are the row-singleton pivots
  int32_t nindep;      // steps [0, nindep) have no U row or column entries
  int32_t slackend;
  int32_t ltailstart;  // steps [ltailstart, m) may have L entries
  int32_t ulastfull;
  int32_t ndep;
  int32_t *deplist;
  int32_t *idxclass;   // -1 independent singleton, k >= 0 slot in deplist, -2 nucleus
  int32_t nucleusstart;
  int32_t densemult;
  double unucavg;
  double usingavg;
  int32_t *llevel;
  int32_t *llevelstart;  // m + 1
  int32_t lheight;       // -1: no level data
  int32_t *ltlevel;
  int32_t *ltlevelstart;
  int32_t ltheight;
  int32_t *storeidx;
  T *storeval;
  int64_t storecap;    // FactSpace
  int64_t storefree;
  int64_t storeend;
  int32_t storegrowths;
  WorkBlock *workblock;
  int32_t etacount;
  int32_t etannz;
  int32_t updatelimit;
  int32_t updatecount;
  int64_t spikennzsum;
  RowEtaT<T> *etas;
  int32_t *etafirst;
  int32_t *workidx;    // 2 (m + n + 1)
  int32_t *workmark;   // m, zero between calls
  T *workval;          // m, zero between calls
  T *workval2;         // 2m: the two vectors of ftrantwo side by side
  SparseVecT<T> *spike;
  SparseVecT<T> *urow;
  int32_t urowpos;
  int64_t lsize;
  int64_t usize;
  int32_t avgspike;
  int32_t needalloc;   // arrays shared with another record: reallocate before use
  double workweight;
  double opcount;
  int32_t identity;    // 1 while every basic variable is a slack
  int32_t slackstart;  // 1: the next factorisation starts from the slack basis
  int32_t sharemode;   // non-zero for a factor set up over another's arrays; 2 stops at refactorisation
  // Stages of the last factorisation: pivots taken by the semi-dense
  // elimination and the size of the dense block (0: none).
  int32_t sdsteps;
  int32_t densesize;
};

using LuFactor = LuFactorT<double>;

// The largest order below Z among the rows of the entries [b, e) of a U
// column (orders ip of the rows ci, all non-negative), lo when none lies
// above lo; lo < Z. The Forrest-Tomlin update's chain of exchanges asks
// this of every short column it moves. An order o is taken as its
// distance Z - 1 - o, unsigned, so that an order at or above Z wraps to a
// distance larger than any below it: the answer is the order of the
// smallest distance, one running minimum. Distance 0 (order Z - 1) cannot
// be beaten, so the scan stops there; most columns of the chain hold it.
inline int highestbelow(const int32_t *ci, const int32_t *ip, int64_t b, int64_t e, int lo, int Z) {
  const uint32_t top = static_cast<uint32_t>(Z - 1);
  uint32_t d = UINT32_MAX;
  int64_t k = b;
  for (; k + 4 <= e; k += 4) {
    d = std::min(d, top - static_cast<uint32_t>(ip[ci[k]]));
    d = std::min(d, top - static_cast<uint32_t>(ip[ci[k + 1]]));
    d = std::min(d, top - static_cast<uint32_t>(ip[ci[k + 2]]));
    d = std::min(d, top - static_cast<uint32_t>(ip[ci[k + 3]]));
    if (d == 0) return Z - 1;
  }
  for (; k < e; k++) d = std::min(d, top - static_cast<uint32_t>(ip[ci[k]]));
  // Orders above lo have distances below Z - 1 - lo.
  return d < static_cast<uint32_t>(Z - 1 - lo) ? Z - 1 - static_cast<int>(d) : lo;
}

}  // namespace tvk
