// Fixing LP-optimal blocks of a relaxation. A block is grown from a row
// outside the affected region (the rows and columns that a violated row, a
// fractional integer column or a wrongly signed dual can reach through
// columns free to move) along the rows that can bind its columns; it is
// closed when every row it reaches has all its columns in the block. When
// the relaxation's duals over the block's rows prove its columns optimal,
// no point can do better on the block and nothing outside depends on it,
// so its columns are fixed at their relaxation values.
//
// Rows are read in '<' form: a '>' row has its coefficients, slack and
// dual negated, so that a dual of a valid certificate is never negative.
#include "mip/decompfix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/quality.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/restart.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "solve/scenariosearch.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Column states. The block states are the plain ones plus BLOCK; a fixed
// block column keeps its block state minus FIXED.
enum ColState : int32_t {
  COL_FIXED = -1,
  COL_LOWER = 0,
  COL_UPPER = 1,
  COL_INSIDE = 2,
  COL_SEED = 3,
  COL_AFFECTED = 4,
  COL_POISONED = 5,
  BLOCK = 10,
  FIXED = 14,
};
// Constraint marks (rows, then SOS).
enum ConsMark : int32_t { CONS_FREE = 0, CONS_DONE = 1, CONS_BLOCK = 2, CONS_OUTER = 3 };

}  // namespace

// The row copy the block search reads ('<' form, columns ascending within
// a row), kept on the MIP record between calls. Only the signs of its
// coefficients are read, so it stays valid while the counts and the
// pattern of the matrix (row of every entry, sign of every coefficient,
// sense of every row, in column order) are the same: a fingerprint of that
// pattern, taken in one sequential pass, tells. Rows added or dropped,
// coefficients changed in place to another sign or to zero all change it;
// rescaling does not.
struct DecompRows {
  int32_t m, n;
  int64_t nz;
  uint64_t pattern;
  int64_t *rowbeg;
  int32_t *rowcol;
  double *rowval;
};

void freedecomprows(Env *env, DecompRows **rows) {
  if (!*rows) return;
  envfreep(env, &(*rows)->rowbeg);
  envfreep(env, &(*rows)->rowcol);
  envfreep(env, &(*rows)->rowval);
  envfree(env, *rows);
  *rows = nullptr;
}

namespace {

struct BlockFix {
  MipWork *mip;
  Env *env;
  const ProblemData *pd;  // rows, senses, objective and matrix
  const ProblemData *mp;  // the MIP model: SOS
  bool scaled;            // vectors, matrix and objective in pd's scaled space
  int n, m, ns;
  const double *x, *slack, *rc, *y;
  const double *glb, *gub;
  double t, o;
  bool mainworker;
  double work = 0;
  MipBuf<int32_t> state, mark;
  // The record's row copy: '<' form coefficients in the working space.
  const int64_t *rowbeg = nullptr;
  const int32_t *rowcol = nullptr;
  const double *rowval = nullptr;
  MipBuf<int32_t> colsosbeg, colsos;
  MipBuf<double> lw, uw;   // global bounds in the working space
  MipBuf<double> sl, dl;   // '<' form slacks and duals
  MipBuf<int32_t> queue, rows1, rowsout, cols1, cols2;
  int F = 0, L = 0;
  explicit BlockFix(Env *e)
      : env(e), state(e), mark(e), colsosbeg(e), colsos(e), lw(e), uw(e), sl(e), dl(e), queue(e), rows1(e),
        rowsout(e), cols1(e), cols2(e) {}

  bool equality(int i) const { return pd->sense[i] == '='; }
  double colscale(int j) const { return scaled ? pd->colscale[j] : 1.0; }
  // Coefficient of entry e (column j) in '<' form and the working space.
  double coef(int64_t e, int j) const {
    int i = pd->vind[e];
    double v = pd->vval[e];
    if (!scaled && pd->colscale) v /= pd->colscale[j] * (pd->rowscale ? pd->rowscale[i] : 1.0);
    bool negated = pd->gtmarker == 1 && pd->sense[i] == '>';
    bool greater = pd->sense[i] == '>';
    return negated != greater ? -v : v;
  }
  double cost(int j) const {
    double c = pd->obj[j];
    if (!scaled && pd->colscale) c /= pd->objscale * pd->colscale[j];
    return c;
  }
};

// Reasons to leave at once.
bool leavesalone(MipWork *mip, Model *lp) {
  Model *model = mip->model;
  const ProblemData *mp = model->pdata;
  if (mip->symmetry && mip->symmetry->ngens > 0) return true;
  if (isqp(model) || hasqcornl(model) || scenindicators(mp) > 0 || mp->numbilinear > 0) return true;
  Env *env = lp ? lp->env : mipenv(mip);
  if (env->DualReductions == 0) return true;
  if (!lp) return false;
  const ProblemData *pd = lp->pdata;
  if (pd->dynrows && pd->dynrows->count > 0) return true;
  if (pd->colflipped == 1 && pd->boundstate)
    for (int j = 0; j < pd->numvars; j++)
      if (pd->boundstate[j] == 1) return true;
  if (!lp->lpwork || !lp->lpwork->rowbeg) return true;
  return pd->numvars != mp->numvars;
}

// The fingerprint of the sign pattern of the working matrix as stored,
// with the row senses and the marker of negated '>' rows that turn it into
// '<' form.
uint64_t signpattern(const BlockFix &B, int64_t *nz) {
  const ProblemData *pd = B.pd;
  const uint64_t prime = 0x100000001b3ULL;
  uint64_t h = 0xcbf29ce484222325ULL;
  int64_t count = 0;
  for (int j = 0; j < B.n; j++) {
    h = (h ^ (static_cast<uint64_t>(pd->vlen[j]) << 2)) * prime;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double a = pd->vval[e];
      uint64_t sign = a > 0 ? 1 : a < 0 ? 2 : 3;
      h = (h ^ ((static_cast<uint64_t>(pd->vind[e]) << 2) | sign)) * prime;
    }
    count += pd->vlen[j];
  }
  for (int i = 0; i < B.m; i++) h = (h ^ static_cast<unsigned char>(pd->sense[i])) * prime;
  h = (h ^ static_cast<uint64_t>(pd->gtmarker)) * prime;
  *nz = count;
  return h;
}

// The record's row copy of the working matrix, built (and charged as a
// copy) when it is missing or no longer describes that matrix; a copy
// found valid costs one unit per entry for the check.
bool rowcopy(BlockFix &B) {
  const ProblemData *pd = B.pd;
  int n = B.n, m = B.m;
  int64_t nz = 0;
  uint64_t pattern = signpattern(B, &nz);
  MipWork *mip = B.mip;
  DecompRows *R = mip->decomprows;
  // The pattern alone decides, never where the data lie, so that the work
  // charged repeats from run to run.
  bool same = R && R->m == m && R->n == n && R->nz == nz && R->pattern == pattern;
  if (same) {
    B.work += static_cast<double>(nz);
  } else {
    freedecomprows(B.env, &mip->decomprows);
    R = envzalloc<DecompRows>(B.env, 1);
    if (!R) return false;
    mip->decomprows = R;
    R->rowbeg = envzalloc<int64_t>(B.env, static_cast<size_t>(m) + 1);
    R->rowcol = envalloc<int32_t>(B.env, static_cast<size_t>(std::max<int64_t>(nz, 1)));
    R->rowval = envalloc<double>(B.env, static_cast<size_t>(std::max<int64_t>(nz, 1)));
    MipBuf<int64_t> fill(B.env);
    if (!R->rowbeg || !R->rowcol || !R->rowval || !fill.alloc(static_cast<size_t>(m) + 1, 0)) {
      freedecomprows(B.env, &mip->decomprows);
      return false;
    }
    for (int j = 0; j < n; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) R->rowbeg[pd->vind[e] + 1]++;
    for (int i = 0; i < m; i++) R->rowbeg[i + 1] += R->rowbeg[i];
    for (int i = 0; i < m; i++) fill[i] = R->rowbeg[i];
    for (int j = 0; j < n; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        int64_t k = fill[pd->vind[e]]++;
        R->rowcol[k] = j;
        R->rowval[k] = B.coef(e, j);
      }
    R->m = m;
    R->n = n;
    R->nz = nz;
    R->pattern = pattern;
    B.work += 2.0 * static_cast<double>(nz) + n + m;
  }
  B.rowbeg = R->rowbeg;
  B.rowcol = R->rowcol;
  B.rowval = R->rowval;
  return true;
}

// The row copy, the SOS of each column, the bounds, slacks and duals of the
// working space.
bool prepare(BlockFix &B) {
  if (!rowcopy(B)) return false;
  const ProblemData *pd = B.pd;
  int n = B.n, m = B.m;
  const ProblemData *mp = B.mp;
  int nsos = B.ns;
  int64_t members = nsos > 0 ? mp->sosbeg[nsos] : 0;
  if (!B.colsosbeg.alloc(static_cast<size_t>(n) + 1, 0) || !B.colsos.alloc(static_cast<size_t>(members), 0))
    return false;
  for (int64_t k = 0; k < members; k++) B.colsosbeg[mp->sosind[k] + 1]++;
  for (int j = 0; j < n; j++) B.colsosbeg[j + 1] += B.colsosbeg[j];
  MipBuf<int32_t> at(B.env);
  if (!at.alloc(static_cast<size_t>(n) + 1, 0)) return false;
  for (int j = 0; j < n; j++) at[j] = B.colsosbeg[j];
  for (int s = 0; s < nsos; s++)
    for (int k = mp->sosbeg[s]; k < mp->sosbeg[s + 1]; k++) B.colsos[at[mp->sosind[k]]++] = s;
  if (!B.lw.alloc(n, 0.0) || !B.uw.alloc(n, 0.0) || !B.sl.alloc(m, 0.0) || !B.dl.alloc(m, 0.0)) return false;
  for (int j = 0; j < n; j++) {
    double c = B.colscale(j), l = B.glb[j], u = B.gub[j];
    B.lw[j] = l > -1e30 ? l / c : l;
    B.uw[j] = u < 1e30 ? u / c : u;
  }
  for (int i = 0; i < m; i++) {
    double g = pd->sense[i] == '>' ? -1.0 : 1.0;
    B.sl[i] = g * B.slack[i];
    B.dl[i] = g * B.y[i];
  }
  return B.state.alloc(n, 0) && B.mark.alloc(static_cast<size_t>(m) + nsos, CONS_FREE) &&
         B.queue.alloc(static_cast<size_t>(m) + nsos, 0) && B.rows1.alloc(static_cast<size_t>(m) + nsos, 0) &&
         B.rowsout.alloc(static_cast<size_t>(m) + nsos, 0) && B.cols1.alloc(n, 0) && B.cols2.alloc(n, 0);
}

void classify(BlockFix &B) {
  const char *vt = B.mip->vtype;
  for (int j = 0; j < B.n; j++) {
    double x = B.x[j], l = B.lw[j], u = B.uw[j];
    int s;
    if (x < l - B.t || x > u + B.t) s = COL_SEED;
    else if (B.gub[j] - B.glb[j] < 1e-10) s = COL_FIXED;
    else if (x < l + B.t) s = COL_LOWER;
    else if (x > u - B.t) s = COL_UPPER;
    else s = vt[j] == 'C' ? COL_INSIDE : COL_SEED;
    B.state[j] = s;
  }
  const ProblemData *mp = B.mp;
  for (int k = 0; k < B.ns; k++)
    for (int e = mp->sosbeg[k]; e < mp->sosbeg[k + 1]; e++)
      if (std::fabs(B.x[mp->sosind[e]]) * B.colscale(mp->sosind[e]) > B.t) B.state[mp->sosind[e]] = COL_SEED;
  B.work += B.n + (B.ns > 0 ? mp->sosbeg[B.ns] : 0);
}

// Whether an inequality row takes a column of state s with coefficient a:
// the columns that can move to loosen the row.
bool loosens(int s, double a) { return (s == COL_LOWER && a < 0) || (s == COL_UPPER && a > 0) || s == COL_INSIDE; }

// Whether a row with coefficient a can bind a column of plain state s:
// an equality always does, a column at a bound only through rows that its
// one direction of movement tightens.
bool matters(const BlockFix &B, int i, int s, double a) {
  if (B.equality(i)) return true;
  if (s == COL_LOWER) return a <= 0;
  if (s == COL_UPPER) return a >= 0;
  return true;
}

// The affected region: marked 1, its columns state 4. Returns the number
// of marked constraints.
int affectedregion(BlockFix &B) {
  int q = 0, marked = 0;
  auto push = [&](int k) {
    if (B.mark[k] != CONS_FREE) return;
    B.mark[k] = CONS_DONE;
    B.queue[q++] = k;
    marked++;
  };
  const ProblemData *pd = B.pd, *mp = B.mp;
  auto take = [&](int j) {
    B.state[j] = COL_AFFECTED;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) push(pd->vind[e]);
    for (int k = B.colsosbeg[j]; k < B.colsosbeg[j + 1]; k++) push(B.m + B.colsos[k]);
    B.work += pd->vlen[j] + 1;
  };
  for (int j = 0; j < B.n; j++)
    if (B.state[j] == COL_SEED) take(j);
  for (int i = 0; i < B.m; i++) {
    bool eq = B.equality(i);
    if (B.sl[i] < -B.t || (eq && B.sl[i] > B.t) || (!eq && B.dl[i] < -B.o)) push(i);
  }
  for (int h = 0; h < q; h++) {
    int k = B.queue[h];
    if (k < B.m) {
      bool eq = B.equality(k);
      for (int64_t e = B.rowbeg[k]; e < B.rowbeg[k + 1]; e++) {
        int j = B.rowcol[e], s = B.state[j];
        bool in = eq ? s >= COL_LOWER && s <= COL_INSIDE : loosens(s, B.rowval[e]);
        if (in) take(j);
      }
      B.work += static_cast<double>(B.rowbeg[k + 1] - B.rowbeg[k]);
    } else {
      int s = k - B.m;
      for (int e = mp->sosbeg[s]; e < mp->sosbeg[s + 1]; e++)
        if (B.state[mp->sosind[e]] == COL_INSIDE) take(mp->sosind[e]);
      B.work += mp->sosbeg[s + 1] - mp->sosbeg[s];
    }
  }
  return marked;
}

// The block under construction.
struct Block {
  int nrows = 0, nouter = 0, ncols1 = 0, ncols2 = 0;
  bool failed = false;
};

// Follows the rows (and, for an inside column, the SOS) that matter for
// column j of block state: one in the affected region or done fails the
// block, a free one joins with mark as.
void follow(BlockFix &B, Block &K, int j, int as) {
  const ProblemData *pd = B.pd;
  int s = B.state[j] - BLOCK;
  auto join = [&](int k) {
    int mk = B.mark[k];
    if (mk == CONS_DONE) K.failed = true;
    if (mk != CONS_FREE) return;
    B.mark[k] = as;
    if (as == CONS_BLOCK) B.rows1[K.nrows++] = k;
    else B.rowsout[K.nouter++] = k;
  };
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && !K.failed; e++)
    if (matters(B, pd->vind[e], s, B.coef(e, j))) join(pd->vind[e]);
  if (s == COL_INSIDE)
    for (int k = B.colsosbeg[j]; k < B.colsosbeg[j + 1] && !K.failed; k++) join(B.m + B.colsos[k]);
  B.work += pd->vlen[j] + 1;
}

// Calls f(column, coefficient) for each column of constraint k; a
// coefficient of 0 for SOS members.
template <class Fn> void eachcolumn(BlockFix &B, int k, Fn f) {
  if (k < B.m) {
    for (int64_t e = B.rowbeg[k]; e < B.rowbeg[k + 1]; e++) f(B.rowcol[e], B.rowval[e]);
    B.work += static_cast<double>(B.rowbeg[k + 1] - B.rowbeg[k]);
  } else {
    const ProblemData *mp = B.mp;
    int s = k - B.m;
    for (int e = mp->sosbeg[s]; e < mp->sosbeg[s + 1]; e++) f(mp->sosind[e], 0.0);
    B.work += mp->sosbeg[s + 1] - mp->sosbeg[s];
  }
}

void growblock(BlockFix &B, Block &K) {
  for (int p = 0; p < K.nrows && !K.failed; p++) {
    int k = B.rows1[p];
    bool eq = k < B.m && B.equality(k), sos = k >= B.m;
    eachcolumn(B, k, [&](int j, double a) {
      if (K.failed) return;
      int s = B.state[j];
      if (s == COL_POISONED) {
        K.failed = true;
        return;
      }
      bool in = sos ? s == COL_INSIDE : eq ? s >= COL_LOWER && s <= COL_AFFECTED : loosens(s, a);
      if (!in) return;
      B.state[j] = s + BLOCK;
      B.cols1[K.ncols1++] = j;
      follow(B, K, j, CONS_BLOCK);
    });
  }
  int first = K.nrows;
  for (int p = 0; p < first && !K.failed; p++)
    eachcolumn(B, B.rows1[p], [&](int j, double) {
      if (K.failed) return;
      int s = B.state[j];
      if (s == COL_POISONED) {
        K.failed = true;
        return;
      }
      if (s < COL_LOWER || s > COL_SEED) return;
      B.state[j] = s + BLOCK;
      B.cols2[K.ncols2++] = j;
      follow(B, K, j, CONS_OUTER);
    });
}

bool closed(BlockFix &B, const Block &K) {
  bool ok = true;
  auto check = [&](int k) {
    eachcolumn(B, k, [&](int j, double) {
      int s = B.state[j];
      if (s < BLOCK + COL_LOWER || s > BLOCK + COL_INSIDE) ok = false;
    });
  };
  for (int p = 0; p < K.nrows && ok; p++) check(B.rows1[p]);
  for (int p = 0; p < K.nouter && ok; p++) check(B.rowsout[p]);
  return ok;
}

// The dual test of block column j; *linked when some row that cannot
// bind it lies outside the block (or the worker is not the main one).
bool dualholds(BlockFix &B, int j, bool *linked) {
  const ProblemData *pd = B.pd;
  int s = B.state[j] - BLOCK;
  double r = B.cost(j);
  bool link = !B.mainworker;
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    int i = pd->vind[e];
    double a = B.coef(e, j);
    bool inblock = B.mark[i] == CONS_BLOCK || B.mark[i] == CONS_OUTER;
    if (matters(B, i, s, a)) {
      if (!inblock) return false;
      r += a * B.dl[i];
    } else if (inblock) {
      r += a * B.dl[i];
    } else {
      link = true;
    }
  }
  B.work += pd->vlen[j] + 1;
  // Unlinked, r is the relaxation's own reduced cost recomputed: a
  // mismatch means the duals do not describe this point. Its sign is
  // checked as well, so that a relaxation that is not quite optimal
  // cannot fix a block away from the optimum.
  if (!link && std::fabs(r - B.rc[j]) > 0.01) return false;
  if (link) *linked = true;
  if (s == COL_LOWER) return r >= -B.o;
  if (s == COL_UPPER) return r <= B.o;
  return std::fabs(r) <= B.o;
}

void endblock(BlockFix &B, const Block &K, double *cand, double *nlb, double *nub) {
  bool ok = !K.failed && closed(B, K);
  int ncols = K.ncols1 + K.ncols2;
  bool linked = false;
  for (int p = 0; ok && p < ncols; p++) ok = dualholds(B, p < K.ncols1 ? B.cols1[p] : B.cols2[p - K.ncols1], &linked);
  if (ok) {
    for (int p = 0; p < ncols; p++) {
      int j = p < K.ncols1 ? B.cols1[p] : B.cols2[p - K.ncols1];
      B.state[j] -= FIXED;
      double v = std::min(std::max(B.x[j] * B.colscale(j), B.glb[j]), B.gub[j]);
      if (B.mip->vtype[j] != 'C') v = std::floor(v + 0.5);
      cand[j] = nlb[j] = nub[j] = v;
    }
    B.F += ncols;
    if (linked) B.L += ncols;
    for (int p = 0; p < K.nrows; p++) B.mark[B.rows1[p]] = CONS_DONE;
    for (int p = 0; p < K.nouter; p++) B.mark[B.rowsout[p]] = CONS_DONE;
    return;
  }
  for (int p = 0; p < K.ncols1; p++) B.state[B.cols1[p]] = COL_POISONED;
  for (int p = 0; p < K.ncols2; p++) B.state[B.cols2[p]] -= BLOCK;
  for (int p = 0; p < K.nrows; p++) B.mark[B.rows1[p]] = CONS_DONE;
  for (int p = 0; p < K.nouter; p++) B.mark[B.rowsout[p]] = CONS_FREE;
}

void findblocks(BlockFix &B, double *cand, double *nlb, double *nub) {
  for (int k = 0; k < B.m + B.ns; k++) {
    if (B.mark[k] != CONS_FREE) continue;
    Block K;
    B.mark[k] = CONS_BLOCK;
    B.rows1[K.nrows++] = k;
    growblock(B, K);
    if (!K.failed && K.ncols1 + K.ncols2 == 0) {
      for (int p = 0; p < K.nrows; p++) B.mark[B.rows1[p]] = CONS_DONE;
      for (int p = 0; p < K.nouter; p++) B.mark[B.rowsout[p]] = CONS_DONE;
      continue;
    }
    endblock(B, K, cand, nlb, nub);
  }
}

// Every SOS member column got fixed.
bool sosallfixed(const BlockFix &B) {
  const ProblemData *mp = B.mp;
  if (B.ns == 0) return false;
  for (int e = 0; e < mp->sosbeg[B.ns]; e++)
    if (B.state[mp->sosind[e]] > -2 || B.state[mp->sosind[e]] < -4) return false;
  return true;
}

// The fixings once the candidate point holds: the restart requests, then
// the bounds.
int applyfixings(BlockFix &B, NodeHandle *node, bool withlp, const double *nlb, const double *nub,
                 WorkCounter *counter) {
  MipWork *mip = B.mip;
  int n = B.n;
  double a = std::min(0.01 * n, 100.0);
  bool restart = true;
  if (B.F > 0.8 * n) requestrestart(mip, 3);
  else if (B.F > n / 5 + 10 && B.L > a) requestrestart(mip, 1);
  else if (sosallfixed(B)) requestrestart(mip, 1);
  else restart = false;
  DomainStore *g = mip->bounds ? mip->bounds->global : nullptr;
  if (!g) return 0;
  if (!withlp) {
    if (!restart && !(B.L > a && B.L > 0.7 * B.F)) return 0;
  } else if (isparallelsearch(mip)) {
    for (int j = 0; j < n; j++) {
      if (nlb[j] > B.glb[j] + 1e-6)
        if (int rc = submitglobalbdchg(node, j, '>', counter, nlb[j])) return rc;
      if (nub[j] < B.gub[j] - 1e-6)
        if (int rc = submitglobalbdchg(node, j, '<', counter, nub[j])) return rc;
    }
    return 0;
  }
  if (int rc = domainload(B.env, g, nullptr, nlb, nub, counter)) return rc;
  mip->decompfixings += B.F;
  mip->symmfixrounds++;
  return 0;
}

}  // namespace

int fixbydecomp(NodeHandle *node, WorkerContext *w, Model *lp, const double *point, const double *dual,
                WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  if (leavesalone(mip, lp)) return 0;
  Env *env = mipenv(mip);
  Model *model = mip->model;
  const ProblemData *pd = lp ? lp->pdata : model->pdata;
  BlockFix B(env);
  B.mip = mip;
  B.pd = pd;
  B.mp = model->pdata;
  B.scaled = lp && pd->colscale && pd->scaled == 1;
  B.n = model->pdata->numvars;
  B.m = pd->numconstrs;
  B.ns = model->pdata->numsos;
  B.x = point;
  B.slack = point + B.n;
  B.rc = dual;
  B.y = dual + B.n;
  B.glb = getgloballb(mip);
  B.gub = getglobalub(mip);
  B.t = std::min(env->FeasibilityTol, env->IntFeasTol);
  B.o = env->OptimalityTol;
  B.mainworker = !w || w->index == 0;
  if (!prepare(B)) return OOM;
  classify(B);
  int marked = affectedregion(B);
  if (counter) counter->work += B.work;
  B.work = 0;
  if (marked >= B.m + B.ns) return 0;
  int n = B.n;
  size_t nb = static_cast<size_t>(n) + model->pdata->numconstrs;
  MipBuf<double> cand(env), nlb(env), nub(env);
  if (!cand.alloc(n, 0.0) || !nlb.alloc(nb, 0.0) || !nub.alloc(nb, 0.0)) return OOM;
  for (int j = 0; j < n; j++) cand[j] = point[j] * B.colscale(j);
  std::memcpy(nlb.p, B.glb, sizeof(double) * nb);
  std::memcpy(nub.p, B.gub, sizeof(double) * nb);
  findblocks(B, cand.p, nlb.p, nub.p);
  if (counter) counter->work += B.work;
  if (B.F == 0) return 0;
  double viol = 0, intviol = 0;
  if (maxsolvio(model, cand.p, 1, &viol, &intviol, 0) != 0 || viol > env->FeasibilityTol) return 0;
  if (counter) counter->work += 2.0 * static_cast<double>(model->pdata->numnz) + n;
  return applyfixings(B, node, lp != nullptr, nlb.p, nub.p, counter);
}

int fixbydecompnode(NodeHandle *node, WorkerContext *w, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *r = d->lpresult;
  if (env->submiplevel != 0 || env->Disconnected == 0 || d->status != NODE_BRANCH) return 0;
  if (!r || !r->x || !r->slack || !r->rc || !r->pi) return 0;
  if (w && w->index != 0 && isparallelsearch(mip)) return 0;
  Model *lp = relax ? relax->lpmodel : nullptr;
  if (!lp) return 0;
  const ProblemData *pd = lp->pdata;
  int n = mip->model->pdata->numvars, m = pd->numconstrs;
  bool cuts = m != mip->model->pdata->numconstrs || pd->numvars != n;
  bool atroot = isrecordroot(node) && !w;
  if (atroot && !cuts) return fixbydecomp(node, w, nullptr, r->x, r->rc, counter);
  if (pd->numvars != n) return 0;
  // The node's vectors are in the host's terms: the LP model's scaled
  // space takes them scaled.
  size_t len = 2 * (static_cast<size_t>(n) + m);
  MipBuf<double> v(env);
  if (!v.alloc(len, 0.0)) return OOM;
  std::memcpy(v.p, r->x, sizeof(double) * n);
  std::memcpy(v.p + n, r->slack, sizeof(double) * m);
  std::memcpy(v.p + n + m, r->rc, sizeof(double) * n);
  std::memcpy(v.p + 2 * n + m, r->pi, sizeof(double) * m);
  if (pd->colscale && pd->scaled == 1) scalesol(lp, v.p, v.p + n, v.p + n + m, v.p + 2 * n + m);
  return fixbydecomp(node, w, lp, v.p, v.p + n + m, counter);
}

}  // namespace tvk
