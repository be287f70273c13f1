// Zero-half cuts: Chvatal-Gomory cuts with multipliers 0 and 1/2 found by
// elimination over GF(2) on the rows reduced modulo 2, and the
// Chvatal-Gomory rounding of one row that the mod-k cuts share.
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkCounter;
struct ZeroHalfSystem;

// Rounds the '<' row sum val x <= rhs over integer columns with lower
// bounds l in place: coefficients down, entries that become 0 dropped (the
// others keep their order), the right-hand side down over the row shifted
// to the lower bounds.
void cgroundrow(int *n, int32_t *ind, double *val, double *rhs, const double *l, WorkCounter *counter);

// Separates zero-half cuts at the node; level is the record's effective
// zero-half level. *ncuts grows by the cuts handed over. 0, 10001 or the
// error of a callee.
int sepzerohalf(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int level, int *ncuts,
                WorkCounter *counter);

// The integral form of source row s (model rows, then the negated
// equations, then the relaxation's cuts): columns and coefficients point
// into the system's cache, valid until the next derivation.
int zhgetrow(ZeroHalfSystem *sys, MipWork *mip, const VbChoice *vb, int s, const double *x, int *count,
             const int32_t **ind, const double **val, double *rhs, double *slack, WorkCounter *counter);
void freezhsystem(Env *env, ZeroHalfSystem **sys);

// The part of a derivation both the zero-half and mod-k systems share: row
// s (model row, negated equation or scaled cut) with its continuous
// columns replaced by variable or global bounds, strengthened, and emptied
// when a coefficient exceeds 1e6 in magnitude. ind/val need room for n
// entries, pos is a clean position map over n columns (-1), left clean.
// *usable 0 when the row gives nothing (a cut too slack at x, a bound at
// infinity). 0, or the error of strengthenrow.
struct DeriveInput {
  MipWork *mip;
  const VbChoice *vb;
  const double *x, *l, *u;
  int m;
  double cutslack;  // a cut row is used only when its slack at x is at most this
};
int deriveintrow(const DeriveInput &in, int s, int32_t *pos, int *count, int32_t *ind, double *val, double *rhs,
                 int *usable, double *work);
// The number of relaxation cuts of the record (0 without a cut pool).
int relaxcutcount(MipWork *mip);
// The rank of relaxation cut k.
int relaxcutrank(MipWork *mip, int k);

}  // namespace tvk
