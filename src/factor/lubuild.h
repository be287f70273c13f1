// Working state of one factorisation, shared by its stages (triangular
// phases, Markowitz elimination, dense stage, assembly). Private to the
// factor folder.
#pragma once

#include <cstdint>

#include "factor/factor.h"
#include "torvek_c.h"

namespace tvk {

struct Env;
struct WorkCounter;

// Result of a stage: go on, or leave lufactor with the code in rc.
constexpr int LU_GO = 1;

template <class T> struct LuBuild {
  LpWork *lp;
  LuFactorT<T> *f;
  Env *env;
  WorkCounter *work;
  int m, n;
  const int64_t *colbeg;
  const int32_t *collen;
  const int32_t *rowind;
  const double *val;
  const int32_t *head;
  double u;      // zero tolerance
  double tau;    // Markowitz threshold
  double cap;    // pivot magnitude cap
  double wscale;
  int32_t *sidx;
  T *sval;
  int64_t ubudget;
  int64_t ufill;   // next U entry
  int64_t ltop;    // next free L entry; L grows downward from storeend
  int64_t lfloor;  // L may not reach this index
  int64_t nzb;
  int k;           // steps taken
  int status;
  int nsing;
  int lheadcols, nindep, slackend, ltailstart;

  // Triangular phases (work block).
  int64_t *rwbeg;  // row-wise copy of the rows left after phase 2: starts
  int64_t *rwend;
  int32_t *rowcount;
  int32_t *colcount;  // phase 1: XOR of the positions of each row's entries
  int32_t *stack;
  // 2x2 hashing (work block, only while that phase runs).
  int32_t *hlink;
  int32_t *hfirst;
  int32_t *hsecond;
  int32_t *pairs;
  int32_t *hbucket;  // in the store
  int hsize;
  int npairs;

  // Markowitz elimination (work block; counts in urowend/urowcap as count - 1).
  T *colmax;
  int32_t *rbhead, *cbhead;  // bucket heads by count - 1
  int32_t *rprev, *rnext, *cprev, *cnext;
  int32_t *rowhead, *colhead;  // first node of each row / position list
  int64_t *rcnt, *ccnt;
  int64_t poolnext, poolend;
  int er, ec;      // empty rows and positions found
  double wacc;     // work W not yet booked
  double est;      // estimate E of the active entries
  // Semi-dense stage: the active matrix in an sds x sds array at store
  // index sdbase (values) with per row and per column a list of up to sdk
  // indices and its length at the same index (-1: scanned densely).
  bool semidense;
  int64_t sdbase;
  int sds, sdk;
  int sdnr, sdnc;    // dense rows and columns in use
  int32_t *sdrow;    // dense row -> LP row (work block)
  int32_t *sdcol;    // dense column -> position (store)
  int32_t *sdrowof;  // LP row -> dense row (work block)
  int32_t *sdcolof;  // position -> dense column (work block)
  int sdsteps;       // pivots taken on the array
  // Dense stage.
  int dk0;         // first dense step, -1 without dense block
  int ds;
  int64_t dbase;   // store index of the dense block

  // Nodes: 4 entries of both store arrays each; id = store index / 4.
  T &nval(int32_t id) { return sval[static_cast<int64_t>(id) * 4]; }
  int32_t &nrow(int32_t id) { return sidx[static_cast<int64_t>(id) * 4]; }
  int32_t &npos(int32_t id) { return sidx[static_cast<int64_t>(id) * 4 + 1]; }
  int32_t &nnr(int32_t id) { return sidx[static_cast<int64_t>(id) * 4 + 2]; }
  int32_t &nnc(int32_t id) { return sidx[static_cast<int64_t>(id) * 4 + 3]; }

  bool isslack(int p) const { return head[p] >= n; }
  void bookwork(double w) const;
};

// Stages; each returns LU_GO to go on or the result of lufactor.
template <class T> int lutriangular(LuBuild<T> &b);
template <class T> int lupairs(LuBuild<T> &b);
template <class T> int lumarkowitz(LuBuild<T> &b);
template <class T> int lusemidense(LuBuild<T> &b);
template <class T> int ludense(LuBuild<T> &b);
template <class T> int luassemble(LuBuild<T> &b);

}  // namespace tvk
