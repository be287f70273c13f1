/*
 * Rounds the relaxation point column by column, choosing for each a side that keeps the protected
 * constraints, then repairs broken SOS and, if an order is given, the unprotected rows.
 * Constraints share one item numbering, and an item's level tells whether it is protected or may
 * be broken and repaired later. Slacks, residuals and objective are computed once and then updated
 * by applyshift, through which all moves pass, so x must not be changed any other way. A repair
 * that gives up ends the heuristic without a solution, and what survives must pass a last check
 * and the cutoff.
 */
#include "heuristics/roundrepair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlrecord.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Fixed limit for rows and residuals during the moves; the last check also applies the
// FeasibilityTol setting.
constexpr double VIOL = 1e-6;
// Steps and factors up to this size count as zero, which keeps such factors out of divisions.
constexpr double TINY = 1e-10;

// Sizes of the state of the record's model.
struct Dims {
  ProblemData *pd;
  // Items run through rows, then nqb quadratic and bilinear rows, then nnl nonlinear constraints.
  // With m = 10 and nqb = 3, item 12 is the last quadratic row and item 13 the first nonlinear
  // one.
  int n, m, nqb, nnl;
};
Dims dimsof(MipWork *mip) {
  ProblemData *pd = mip->model->pdata;
  return {pd, pd->numvars, pd->numconstrs, pd->numqconstrs + pd->numbilinear, pd->numnlconstrs};
}

// -1 for a '>' row the problem data keep as loaded, so that every row is
// used in '<' form.
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

char qcsenseof(const ProblemData *pd, int c) {
  return c < pd->numqconstrs ? pd->qcsense[c] : pd->bilinsense[c - pd->numqconstrs];
}

// MIP_LARGE means protected: tryshift refuses to break such an item. Without levels that holds for
// all items, and nonlinear constraints are protected in any case.
int levelof(const int32_t *levels, const Dims &d, int item) {
  if (!levels || item >= d.m + d.nqb) return MIP_LARGE;
  return levels[item];
}

// The model's own integers: a point that keeps them integral is a solution.
int isintcol(MipWork *mip, int j) {
  // origvtype, where the record has one, takes precedence over the types in the problem data.
  char t = mip->origvtype ? mip->origvtype[j] : mip->model->pdata->vtype[j];
  return t == 'B' || t == 'I';
}

// Linear slacks arrive in '<' form, so their test only has to tell '=' apart. Quadratic slacks and
// nonlinear residuals are not flipped and are tested by their sense.
int itemviolated(const Dims &d, int item, const double *rowslack, const double *qcslack, const double *nlres) {
  if (item < d.m) return rowslackviolated(d.pd->sense[item], rowslack[item]);
  if (item < d.m + d.nqb) return senseviolated(qcsenseof(d.pd, item - d.m), qcslack[item - d.m]);
  int k = item - d.m - d.nqb;
  return senseviolated(nlconstrsense(d.pd->nlconstrs[k]), nlres[k]);
}

void offer(IndexHeap *heap, const int32_t *levels, const Dims &d, int item, const double *rowslack,
           const double *qcslack, const double *nlres) {
  // An item sits in the heap at most once. It is not removed when a later step happens to satisfy
  // it, so the repair functions test again before they move anything.
  if (!heap || heapcontainsint(heap, item)) return;
  if (itemviolated(d, item, rowslack, qcslack, nlres)) heapinsertint(heap, item, levelof(levels, d, item));
}

// f(argument) - result of nonlinear constraint k, with the argument at
// value a (the point's own value when a is 1e101).
int nlresidual(Model *model, const double *x, int k, double a, double *res) {
  int arg = -1, rc = -1;
  if (int e = nlconstrcols(model, k, &arg, &rc)) return e;
  double f = 0.0;
  if (int e = evalnlconstrfunc(model, k, 0, a < 1e100 ? a : x[arg], &f)) return e;
  *res = f - x[rc];
  return 0;
}

// A null matrix with a zero code is turned into an out-of-memory error, so a caller that sees code
// 0 has a usable matrix.
const RowMatrix *rowmatrixof(MipWork *mip, int *rc) {
  const RowMatrix *rm = nullptr;
  *rc = getrowmatrix(mipenv(mip), mip->model->pdata, &rm);
  if (!*rc && !rm) *rc = OOM;
  return rm;
}

}  // namespace

// Expects the slack with rowsign applied: a '>' row kept as loaded that falls short by 2 arrives
// here as -2.
int rowslackviolated(char sense, double slack) { return slack < -VIOL || (sense == '=' && slack > VIOL); }

// For slacks that keep their own sign: right side 4 and value 3 give slack 1, which is fine for
// '<' and a violation for '>'.
int senseviolated(char sense, double slack) {
  if (sense == '<') return slack < -VIOL;
  if (sense == '>') return slack > VIOL;
  return std::fabs(slack) > VIOL;
}

// Computes from scratch the state that applyshift later updates by differences. A null output
// array is skipped.
int roundstate(MipWork *mip, const double *x, double *rowslack, double *qcslack, double *nlres, WorkCounter *counter) {
  Dims d = dimsof(mip);
  const ProblemData *pd = d.pd;
  if (rowslack) {
    for (int i = 0; i < d.m; i++) rowslack[i] = pd->rhs[i];
    for (int j = 0; j < d.n; j++) {
      if (x[j] == 0.0) continue;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) rowslack[pd->vind[e]] -= pd->vval[e] * x[j];
      workcounteradd(counter, 2.0 * pd->vlen[j]);
    }
    // The sign is applied to the finished sum. applyshift puts the same sign into its updates, and
    // the two must stay in step.
    for (int i = 0; i < d.m; i++) rowslack[i] *= rowsign(pd, i);
    workcounteradd(counter, 2.0 * d.m + d.n);
  }
  if (qcslack && d.nqb > 0) {
    if (pd->numqconstrs > 0) computeqcslack(mip->model, x, qcslack);
    if (pd->numbilinear > 0) computebilinslack(mip->model, x, qcslack + pd->numqconstrs);
  }
  if (nlres)
    for (int k = 0; k < d.nnl; k++) {
      if (int rc = nlresidual(mip->model, x, k, 1e101, &nlres[k])) return rc;
      workcounteradd(counter, 4.0);
    }
  return 0;
}

// Moves one column and carries objective, slacks and residuals along. Bounds and integrality are
// not tested here but by the callers. With a heap, touched items found violated are queued; with a
// null heap nothing is.
int applyshift(MipWork *mip, const int32_t *levels, IndexHeap *heap, double *x, double *rowslack, double *qcslack,
               double *nlres, double *objective, double delta, int col, WorkCounter *counter) {
  Dims d = dimsof(mip);
  const ProblemData *pd = d.pd;
  double xold = x[col], xnew = xold + delta;
  double dobj = pd->obj ? delta * pd->obj[col] : 0.0;
  // Half the diagonal entry times the change of the square: from 1 to 3 with qdiag 4 this is (4 +
  // 4) * 4 / 2 = 16, the same as 2 * (9 - 1).
  if (mip->qdiag) dobj += (2.0 * xold * delta + delta * delta) * mip->qdiag[col] / 2.0;
  if (mip->qstart)
    for (int64_t t = mip->qstart[col]; t < mip->qstart[col + 1]; t++) dobj += delta * mip->qvalue[t] * x[mip->qindex[t]];
  *objective += dobj;
  // The new value must be in x before the nonlinear residuals below are evaluated from it; the
  // square terms use xold and xnew explicitly instead.
  x[col] = xnew;
  for (int64_t e = pd->vbeg[col]; e < pd->vbeg[col] + pd->vlen[col]; e++) {
    int i = pd->vind[e];
    rowslack[i] -= delta * rowsign(pd, i) * pd->vval[e];
    offer(heap, levels, d, i, rowslack, qcslack, nlres);
  }
  workcounteradd(counter, 2.0 * pd->vlen[col]);
  // Models with neither quadratic nor nonlinear constraints never need the row matrix for a move.
  if (d.nqb == 0 && d.nnl == 0) return 0;
  int rc = 0;
  const RowMatrix *rm = rowmatrixof(mip, &rc);
  if (rc) return rc;
  if (d.nqb > 0 && rm->qstart) {
    for (int t = rm->qstart[col]; t < rm->qstart[col + 1]; t++) {
      int c = rm->qconstr[t], k = rm->qpartner[t];
      double a = rm->qcoef[t];
      // A negative partner marks a linear term and the column itself a square. Any other partner
      // keeps its value during this move, so the product changes by a * x[k] * delta.
      if (k < 0) qcslack[c] -= a * delta;
      else if (k == col) qcslack[c] -= a * (xnew * xnew - xold * xold);
      else qcslack[c] -= a * x[k] * delta;
      offer(heap, levels, d, d.m + c, rowslack, qcslack, nlres);
    }
    workcounteradd(counter, 4.0 * (rm->qstart[col + 1] - rm->qstart[col]));
  }
  if (d.nnl > 0 && rm->nlresstart) {
    for (int t = rm->nlresstart[col]; t < rm->nlresstart[col + 1]; t++) {
      int k = rm->nlreslist[t];
      // The residual is function value minus result column, so raising the result by delta lowers
      // it by the same amount.
      nlres[k] -= delta;
      offer(heap, levels, d, d.m + d.nqb + k, rowslack, qcslack, nlres);
      workcounteradd(counter, 3.0);
    }
    // Runs after the loop over result columns because it overwrites: a constraint with the column
    // on both sides still ends with the residual of the new point.
    for (int t = rm->nlargstart[col]; t < rm->nlargstart[col + 1]; t++) {
      int k = rm->nlarglist[t];
      if (int e = nlresidual(mip->model, x, k, 1e101, &nlres[k])) return e;
      offer(heap, levels, d, d.m + d.nqb + k, rowslack, qcslack, nlres);
      workcounteradd(counter, 7.0);
    }
  }
  return 0;
}

int applyroundedshift(MipWork *mip, const int32_t *levels, IndexHeap *heap, double *x, double *rowslack,
                      double *qcslack, double *nlres, double *objective, double delta, int col, WorkCounter *counter) {
  if (isintcol(mip, col)) {
    double t = mipenv(mip)->IntFeasTol;
    // Rounds away from zero so that the step still covers the change asked for: 1.3 becomes 2 and
    // -1.3 becomes -2. The tolerance keeps 1.0000000001 from becoming 2.
    delta = delta > 0 ? std::ceil(delta - t) : std::floor(delta + t);
  }
  double lb = getgloballb(mip)[col], ub = getglobalub(mip)[col];
  // Clipping can leave less than the step asked for, or nothing. The caller learns of it only by
  // testing the slack again.
  if (x[col] + delta > ub) delta = ub - x[col];
  if (x[col] + delta < lb) delta = lb - x[col];
  if (!(std::fabs(delta) > TINY)) return 0;
  return applyshift(mip, levels, heap, x, rowslack, qcslack, nlres, objective, delta, col, counter);
}

// Moves the column to one of two values if its bounds and the protected items allow it;
// unprotected rows may be broken here and are left to repairbyorder. *moved stays 0, without an
// error, when neither value passes or the chosen one is the current value.
int tryshift(MipWork *mip, const int32_t *levels, double *x, double *rowslack, double *qcslack, double *nlres,
             double *objective, int col, double first, double second, int *moved, WorkCounter *counter) {
  *moved = 0;
  // Such a column never moves here. repairsos applies the same test to recognise immovable
  // members, so the two must agree.
  if (mip->eqcount && mip->eqcount[col] != 0) return 0;
  Dims d = dimsof(mip);
  const ProblemData *pd = d.pd;
  double tol = mipenv(mip)->FeasibilityTol;
  double lb = getgloballb(mip)[col], ub = getglobalub(mip)[col];
  double cand[2] = {first, second};
  bool ok[2];
  for (int c = 0; c < 2; c++) ok[c] = cand[c] >= lb - tol && cand[c] <= ub + tol;
  // Equal values are one candidate and need testing only once.
  if (first == second) ok[1] = false;
  if (!ok[0] && !ok[1]) return 0;
  double xold = x[col];
  auto protectedat = [&](int item) { return levelof(levels, d, item) == MIP_LARGE; };
  for (int64_t e = pd->vbeg[col]; e < pd->vbeg[col] + pd->vlen[col]; e++) {
    int i = pd->vind[e];
    if (!protectedat(i)) continue;
    // The slack is predicted, not applied, so a refused value leaves the state untouched. With
    // slack 3, a = 2 and a step of 2 the prediction is 3 - 4 = -1, a violation.
    double a = rowsign(pd, i) * pd->vval[e];
    for (int c = 0; c < 2; c++)
      if (ok[c] && rowslackviolated(pd->sense[i], rowslack[i] - a * (cand[c] - xold))) ok[c] = false;
    if (!ok[0] && !ok[1]) break;
  }
  workcounteradd(counter, 3.0 * pd->vlen[col]);
  if ((ok[0] || ok[1]) && (d.nqb > 0 || d.nnl > 0)) {
    int rc = 0;
    const RowMatrix *rm = rowmatrixof(mip, &rc);
    if (rc) return rc;
    // The terms of one constraint are adjacent in the column's list: sum
    // their change per candidate and test at the end of the run.
    int qb = rm->qstart ? rm->qstart[col] : 0, qe = rm->qstart ? rm->qstart[col + 1] : 0;
    double change[2] = {0.0, 0.0};
    for (int t = qb; t < qe && (ok[0] || ok[1]); t++) {
      int c = rm->qconstr[t], k = rm->qpartner[t];
      double a = rm->qcoef[t];
      for (int s = 0; s < 2; s++) {
        double v = cand[s];
        change[s] += k < 0 ? a * (v - xold) : k == col ? a * (v * v - xold * xold) : a * x[k] * (v - xold);
      }
      // Only the full sum is tested: terms that change by +5 and -5 could fail singly although
      // together they change nothing.
      if (t + 1 < qe && rm->qconstr[t + 1] == c) continue;
      if (protectedat(d.m + c))
        for (int s = 0; s < 2; s++)
          if (ok[s] && senseviolated(qcsenseof(pd, c), qcslack[c] - change[s])) ok[s] = false;
      // The reset is also needed after an unprotected constraint, or its sum would leak into the
      // next run.
      change[0] = change[1] = 0.0;
    }
    workcounteradd(counter, 4.0 * (qe - qb));
    // No level is asked for here, since nonlinear constraints are protected throughout.
    if (d.nnl > 0 && rm->nlresstart) {
      for (int t = rm->nlresstart[col]; t < rm->nlresstart[col + 1]; t++) {
        int k = rm->nlreslist[t];
        char s = nlconstrsense(pd->nlconstrs[k]);
        for (int c = 0; c < 2; c++)
          if (ok[c] && senseviolated(s, nlres[k] - (cand[c] - xold))) ok[c] = false;
        workcounteradd(counter, 3.0);
      }
      for (int t = rm->nlargstart[col]; t < rm->nlargstart[col + 1]; t++) {
        int k = rm->nlarglist[t];
        for (int c = 0; c < 2; c++) {
          if (!ok[c]) continue;
          double r = 0.0;
          // The candidate is passed as the argument value because x still holds the old one.
          if (int e = nlresidual(mip->model, x, k, cand[c], &r)) return e;
          if (senseviolated(nlconstrsense(pd->nlconstrs[k]), r)) ok[c] = false;
          workcounteradd(counter, 4.0);
        }
      }
    }
  }
  if (!ok[0] && !ok[1]) return 0;
  double v;
  if (ok[0] && ok[1]) {
    double c = pd->obj ? pd->obj[col] : 0.0;
    // When both values pass, the linear cost alone decides: cost 5 with candidates 3 and 2 takes
    // 2, while a zero or negative cost takes the larger.
    v = c > 0 ? std::min(first, second) : std::max(first, second);
  } else {
    v = ok[0] ? first : second;
  }
  double delta = v - xold;
  if (delta == 0.0) return 0;
  *moved = 1;
  // No heap is passed: rows broken by this move are found by the scan at the start of
  // repairbyorder.
  return applyshift(mip, levels, nullptr, x, rowslack, qcslack, nlres, objective, delta, col, counter);
}

namespace {

// The working arrays and lists of one call.
struct RoundWork {
  MipWork *mip;
  Dims d;
  const int32_t *levels;  // null: every row protected, no repair
  double t;               // IntFeasTol
  double *x, *rowslack, *qcslack, *nlres;
  // Starts at the node's bound, follows each shift and is compared with the cutoff.
  double obj;
  // Stays null for a model without constraints and SOS, which is why insos tests it.
  const RowMatrix *rm;
  WorkCounter *counter;
};

// The SOS functions share this one meaning of zero, a value within IntFeasTol, so that they agree
// on which members count.
bool nonzero(const RoundWork &w, int j) { return std::fabs(w.x[j]) > w.t; }
bool insos(const RoundWork &w, int j) { return w.rm && w.rm->sosstart && w.rm->sosstart[j + 1] > w.rm->sosstart[j]; }

// 1 when SOS k has more nonzeros than its type allows or, for type 2, two
// that are not neighbours.
int sosbroken(const RoundWork &w, int k) {
  const ProblemData *pd = w.d.pd;
  int first = -1, count = 0, last = -1;
  for (int p = pd->sosbeg[k]; p < pd->sosbeg[k + 1]; p++) {
    if (!nonzero(w, pd->sosind[p])) continue;
    if (first < 0) first = p;
    last = p;
    count++;
  }
  workcounteradd(w.counter, pd->sosbeg[k + 1] - pd->sosbeg[k]);
  if (pd->sostype[k] == 1) return count > 1;
  // Positions in the set are compared, not column numbers: nonzeros at positions 1 and 2 are
  // neighbours, those at 1 and 3 break the set.
  return count > 2 || (count == 2 && last - first != 1);
}

int shiftto(RoundWork &w, int j, double first, double second, int *moved) {
  return tryshift(w.mip, w.levels, w.x, w.rowslack, w.qcslack, w.nlres, &w.obj, j, first, second, moved, w.counter);
}

// The SOS repair: members that must leave an SOS are moved to 0. *ok 0
// when an SOS cannot be repaired.
int repairsos(RoundWork &w, const NodeLpResult *r, int *ok) {
  *ok = 1;
  const ProblemData *pd = w.d.pd;
  Env *env = mipenv(w.mip);
  MipBuf<int32_t> demand(env), open(env), cols(env);
  if (!demand.alloc(static_cast<size_t>(w.d.n), 0) || !open.alloc(static_cast<size_t>(r->nsosviol), 0) ||
      !cols.alloc(static_cast<size_t>(w.d.n), 0))
    return OOM;
  int nopen = 0, ncols = 0;
  const int32_t *eq = w.mip->eqcount;
  for (int q = 0; q < r->nsosviol; q++) {
    int k = r->sosviollist[q];
    // The list describes the relaxation point, and the rounding may have settled some of its sets
    // since.
    if (!sosbroken(w, k)) continue;
    int type = pd->sostype[k], b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
    // Immovable nonzeros: two at a distance of the type or more cannot
    // both stay; fill says whether they already take every place.
    int firstfix = -1, nfix = 0;
    for (int p = b; p < e; p++) {
      int j = pd->sosind[p];
      if (!nonzero(w, j)) continue;
      if (!eq || eq[j] == 0) continue;
      // For type 1 a second immovable nonzero is already too many. For type 2 the next place is
      // still allowed: positions 4 and 5 pass, 4 and 6 end the repair.
      if (firstfix >= 0 && p - firstfix >= type) {
        *ok = 0;
        return 0;
      }
      if (firstfix < 0) firstfix = p;
      nfix++;
    }
    bool fill = (type == 1 && nfix == 1) || (type == 2 && nfix == 2);
    if (fill) {
      for (int p = b; p < e; p++) {
        int j = pd->sosind[p], moved = 0;
        if (!nonzero(w, j) || (eq && eq[j] != 0)) continue;
        if (int rc = shiftto(w, j, 0.0, 0.0, &moved)) return rc;
        // There is no choice left in a filled set, so one member that cannot reach 0 ends the
        // repair.
        if (!moved) {
          *ok = 0;
          return 0;
        }
      }
      continue;
    }
    // The SOS is violated, so its window of type places from the first
    // nonzero is exceeded: every movable nonzero is asked to leave.
    for (int p = b; p < e; p++) {
      int j = pd->sosind[p];
      if (!nonzero(w, j) || (eq && eq[j] != 0)) continue;
      // A column in two such sets gets demand 2 but is listed once.
      if (demand[j]++ == 0) cols[ncols++] = j;
    }
    open[nopen++] = k;
  }
  workcounteradd(w.counter, 2.0 * r->nsosviol);
  if (nopen == 0) return 0;
  // Columns wanted by several sets go first, since one move can serve them all. Ties keep the
  // order in which they were listed.
  std::stable_sort(cols.p, cols.p + ncols, [&](int32_t a, int32_t b) { return demand[a] > demand[b]; });
  workcounteradd(w.counter, 2.0 * ncols);
  auto stillopen = [&]() {
    int left = 0;
    for (int q = 0; q < nopen; q++)
      if (sosbroken(w, open[q])) open[left++] = open[q];
    // A dropped set cannot break again, because only moves to 0 follow.
    nopen = left;
    return nopen > 0;
  };
  for (int q = 0; q < ncols && stillopen(); q++) {
    int moved = 0;
    // A refused move is not fatal yet, as another member may do; the test after the loop decides.
    if (int rc = shiftto(w, cols[q], 0.0, 0.0, &moved)) return rc;
  }
  if (stillopen()) *ok = 0;
  return 0;
}

// A column that may move at level M for an entry of effective coefficient
// a: its level is M, its direction opposite to a's sign, and it does not
// become a new SOS nonzero.
bool qualifies(const RoundWork &w, int j, int M, double a) {
  // Level and direction share one number: -3 means level 3, moving down. In '<' form a violated
  // row needs less activity, so a = 2 qualifies with -3 at M = 3 and not with 3.
  int32_t dir = w.mip->chaindir[j];
  if (dir == 0 || std::abs(dir) != M || a == 0.0) return false;
  if ((dir > 0) == (a > 0)) return false;
  return !insos(w, j) || nonzero(w, j);
}

int shiftby(RoundWork &w, IndexHeap *heap, int j, double delta) {
  return applyroundedshift(w.mip, w.levels, heap, w.x, w.rowslack, w.qcslack, w.nlres, &w.obj, delta, j, w.counter);
}

// Repairs linear row i at level M by columns of that level. *ok 0 when its
// columns are used up with the row still violated.
int repairrow(RoundWork &w, IndexHeap *heap, int i, int M, int *ok) {
  const ProblemData *pd = w.d.pd;
  double s = rowsign(pd, i);
  *ok = 1;
  for (int64_t t = w.rm->rowbeg[i]; t < w.rm->rowend[i]; t++) {
    // Tested before each column, so a row that an earlier step already satisfied is left alone.
    if (!rowslackviolated(pd->sense[i], w.rowslack[i])) return 0;
    int j = w.rm->rowind[t];
    double a = s * w.rm->rowval[t];
    workcounteradd(w.counter, 3.0);
    if (!qualifies(w, j, M, a)) continue;
    // Aims at slack 0: slack -4 with a = 2 asks for a step of -2. If a bound cuts the step short,
    // the next column continues. The row was popped, so a partial step queues it again, and it may
    // later be popped already satisfied.
    if (int rc = shiftby(w, heap, j, w.rowslack[i] / a)) return rc;
  }
  *ok = !rowslackviolated(pd->sense[i], w.rowslack[i]);
  return 0;
}

// Repairs quadratic or bilinear constraint c at level M: its linear terms
// as a row, then its products and squares.
int repairqc(RoundWork &w, IndexHeap *heap, int c, int M, int *ok) {
  const ProblemData *pd = w.d.pd;
  char sense = qcsenseof(pd, c);
  // A reference, so that the lambdas see the slack each shift leaves behind.
  double &slack = w.qcslack[c];
  // The sign that turns the violated side into "slack below zero".
  auto sgn = [&]() { return sense == '>' || (sense == '=' && slack > 0) ? -1.0 : 1.0; };
  auto violated = [&]() { return senseviolated(sense, slack) != 0; };
  auto linear = [&](int j, double a) -> int {
    if (!violated() || !qualifies(w, j, M, sgn() * a)) return 0;
    // Neither slack nor a is flipped in this quotient: a '>' constraint with slack 4 and a = 2
    // raises the column by 2.
    return shiftby(w, heap, j, slack / a);
  };
  auto product = [&](int j, int k, double a) -> int {
    for (int side = 0; side < 2 && violated(); side++) {
      int u = side == 0 ? j : k, v = side == 0 ? k : j;
      // The partner's value acts as part of the coefficient, 2 * 3 = 6 for a = 2 and x[v] = 3, and
      // must not be near zero because the step divides by it.
      if (!(std::fabs(w.x[v]) > TINY) || !qualifies(w, u, M, sgn() * a * w.x[v])) continue;
      // The first side that qualifies is the only one moved, even if a bound stops it short.
      return shiftby(w, heap, u, slack / (a * w.x[v]));
    }
    return 0;
  };
  auto square = [&](int j, double a) -> int {
    if (!violated() || a == 0.0) return 0;
    int32_t dir = w.mip->chaindir[j];
    if (dir == 0 || std::abs(dir) != M || (insos(w, j) && !nonzero(w, j))) return 0;
    // Solves a * (v * v - x * x) = slack for v * v. With a = 1, slack 7 and x = 3 this is 16, so
    // an upward column goes to 4, a step of 1.
    double rad = slack / a + w.x[j] * w.x[j];
    if (rad < 0) return 0;
    double v = dir > 0 ? std::sqrt(rad) : -std::sqrt(rad);
    // The root can lie on the wrong side: slack -5 in the same example gives 4 and v = 2, below
    // the current 3, which an upward column must not take.
    if ((v - w.x[j] > 0) != (dir > 0)) return 0;
    return shiftby(w, heap, j, v - w.x[j]);
  };
  int nq = pd->numqconstrs;
  if (c < nq) {
    for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++)
      if (int rc = linear(pd->qclind[t], pd->qclval[t])) return rc;
    for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++) {
      int a = pd->qcqrow[t], b = pd->qcqcol[t];
      if (int rc = a == b ? square(a, pd->qcqval[t]) : product(a, b, pd->qcqval[t])) return rc;
    }
    workcounteradd(w.counter, 4.0 * (pd->qclbeg[c + 1] - pd->qclbeg[c] + pd->qcqbeg[c + 1] - pd->qcqbeg[c]));
  } else {
    int k = c - nq;
    for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++)
      if (int rc = linear(pd->bilinind[t], pd->bilinval[t])) return rc;
    int a = pd->bilinvar1[k], b = pd->bilinvar2[k];
    if (int rc = a == b ? square(a, pd->bilincoef[k]) : product(a, b, pd->bilincoef[k])) return rc;
    workcounteradd(w.counter, 4.0 * (pd->bilinbeg[k + 1] - pd->bilinbeg[k] + 1));
  }
  *ok = !violated();
  return 0;
}

// Repairs nonlinear constraint k at level M through its result column.
int repairnl(RoundWork &w, IndexHeap *heap, int k, int M, int *ok) {
  char sense = nlconstrsense(w.d.pd->nlconstrs[k]);
  *ok = 1;
  if (!senseviolated(sense, w.nlres[k])) return 0;
  int arg = -1, res = -1;
  if (int rc = nlconstrcols(w.mip->model, k, &arg, &res)) return rc;
  int32_t dir = w.mip->chaindir[res];
  if (dir != 0 && std::abs(dir) == M && (dir > 0) == (w.nlres[k] > 0) && (!insos(w, res) || nonzero(w, res))) {
    if (int rc = shiftby(w, heap, res, w.nlres[k])) return rc;
    if (std::fabs(w.nlres[k]) <= VIOL) return 0;
  }
  // Moving the argument needs the inverse step of the function, which the
  // nonlinear evaluation does not offer: the constraint stays broken.
  *ok = 0;
  return 0;
}

// The row repair by the order. *ok 0 when it gave up.
int repairbyorder(RoundWork &w, WorkerContext *worker, int *ok) {
  *ok = 1;
  const Dims &d = w.d;
  int nitems = d.m + d.nqb + d.nnl;
  bool any = false;
  // If no unprotected item is broken, no heap is built. Getting past this test also means that the
  // first pop finds an item.
  for (int i = 0; i < nitems && !any; i++)
    any = levelof(w.levels, d, i) < MIP_LARGE && itemviolated(d, i, w.rowslack, w.qcslack, w.nlres);
  workcounteradd(w.counter, nitems);
  if (!any) return 0;
  Env *env = mipenv(w.mip);
  IndexHeap *heap = nullptr;
  if (heapnewint(env, nitems, &heap)) return OOM;
  // Frees the heap on every way out below, errors included.
  struct Guard {
    Env *env;
    IndexHeap **h;
    ~Guard() { heapfreeint(env, h); }
  } guard{env, &heap};
  for (int i = 0; i < nitems; i++)
    if (levelof(w.levels, d, i) <= MIP_LARGE - 1 && itemviolated(d, i, w.rowslack, w.qcslack, w.nlres))
      heapinsertint(heap, i, levelof(w.levels, d, i));
  double cutoff = getworkercutoff(worker, w.mip);
  for (;;) {
    int M = 0;
    // M receives the key of the popped item, its level, and only columns of that level take part
    // in its repair.
    int item = heappopint(heap, &M);
    int done = 1;
    int rc = 0;
    if (item < d.m) rc = repairrow(w, heap, item, M, &done);
    else if (item < d.m + d.nqb) rc = repairqc(w, heap, item - d.m, M, &done);
    else rc = repairnl(w, heap, item - d.m - d.nqb, M, &done);
    if (rc) return rc;
    // The objective is tested after each item, so a repair that becomes too dear stops at once.
    if (!done || !(w.obj < cutoff)) {
      *ok = 0;
      return 0;
    }
    if (heapsizeint(heap) == 0) return 0;
    // The level may stay or fall but not rise. A protected row broken by a step is queued at
    // MIP_LARGE, and once it is at the top the attempt ends.
    if (heapkeyint(heap, heaptopint(heap)) > M) {
      *ok = 0;
      return 0;
    }
  }
}

// The point's own last check before it is offered: every row within its
// tolerance (rows outside the order are never repaired, so a row the
// relaxation left slightly violated must not pass), integer columns
// integral and every SOS kept, the bilinear and nonlinear constraints
// within FeasibilityTol.
int finalcheck(RoundWork &w, int *ok) {
  const Dims &d = w.d;
  *ok = 1;
  // Each loop stops at the first failure, and a failure also skips the evaluations further down.
  for (int i = 0; i < d.m && *ok; i++) *ok = !rowslackviolated(d.pd->sense[i], w.rowslack[i]);
  for (int j = 0; j < d.n && *ok; j++) *ok = !isintcol(w.mip, j) || std::fabs(w.x[j] - std::round(w.x[j])) <= w.t;
  for (int k = 0; k < d.pd->numsos && *ok; k++) *ok = !sosbroken(w, k);
  workcounteradd(w.counter, d.m + d.n);
  double tol = mipenv(w.mip)->FeasibilityTol, v = 0.0;
  if (*ok && d.pd->numbilinear > 0) {
    // This violation is measured from x itself, so rounding errors gathered in the updated slacks
    // play no part.
    if (int rc = maxbilinearvio(w.mip->model, w.x, &v, nullptr)) return rc;
    *ok = v <= tol;
  }
  if (*ok && d.nnl > 0) {
    if (int rc = maxnlconstrviol(w.mip->model, w.x, &v, nullptr)) return rc;
    *ok = v <= tol;
  }
  return 0;
}

}  // namespace

int roundrepairheur(NodeHandle *node, WorkerContext *worker, double *objout, int useorder, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  NodeData *nd = node ? node->data : nullptr;
  const NodeLpResult *r = nd ? nd->lpresult : nullptr;
  if (!r || r->lpstatus != 2 || !r->x || r->nfrac < 0) return 0;
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  RoundWork w{};
  w.mip = mip;
  w.d = dimsof(mip);
  // Null unless the caller wants the order and the record has directions. Without levels all rows
  // are protected during the rounding and the row repair is skipped.
  w.levels = useorder && mip->chaindir ? mip->chainlevel : nullptr;
  w.t = env->IntFeasTol;
  w.counter = counter;
  const Dims &d = w.d;
  int rc0 = 0;
  // rowmatrixof sets a code whenever it returns null, so this return is an error.
  if ((d.m > 0 || d.pd->numsos > 0 || d.nqb > 0 || d.nnl > 0) && !(w.rm = rowmatrixof(mip, &rc0))) return rc0;
  for (int j = 0; j < d.n; j++)
    if (!(std::fabs(r->x[j]) < 1e100)) return 0;
  MipBuf<double> block(env);
  if (!block.alloc(static_cast<size_t>(d.n + d.m + d.nqb + d.nnl), 0.0)) return OOM;
  w.x = block.p;
  // The four arrays lie one behind the other in the block, so these offsets must match the sum
  // allocated above.
  w.rowslack = w.x + d.n;
  w.qcslack = w.rowslack + d.m;
  w.nlres = w.qcslack + d.nqb;
  std::copy(r->x, r->x + d.n, w.x);
  workcounteradd(counter, d.n);
  if (int rc = roundstate(mip, w.x, w.rowslack, w.qcslack, w.nlres, counter)) return rc;
  w.obj = nd->bound;

  // Rounding: up or down, whichever keeps the protected rows.
  // Columns the relaxation types leave continuous follow their equation
  // once the others are integral; the repair moves them.
  for (int q = 0; q < r->nfrac; q++) {
    int j = r->fraclist[q], moved = 0;
    if (mip->vtype2 && mip->vtype2[j] == 'C') continue;
    // For 2.4 the candidates are 3 and 2. The tolerance makes a value within it below 3 count as
    // 3.
    double v = std::floor(w.x[j] + w.t);
    if (int rc = shiftto(w, j, v + 1.0, v, &moved)) return rc;
    // A column that fits on neither side ends the heuristic; earlier roundings are not revisited.
    if (!moved) return 0;
  }
  int ok = 1;
  if (r->nsosviol > 0 && d.pd->numsos > 0) {
    if (int rc = repairsos(w, r, &ok)) return rc;
    if (!ok) return 0;
  }
  // A point already at or above the cutoff is not worth a repair, and the test before submission
  // turns it down.
  if (w.levels && mip->chaindir && getworkercutoff(worker, mip) > w.obj) {
    if (int rc = repairbyorder(w, worker, &ok)) return rc;
    if (!ok) return 0;
  }
  if (int rc = finalcheck(w, &ok)) return rc;
  if (!ok || !(getworkercutoff(worker, mip) > w.obj)) return 0;
  return addheursol(node, worker, w.x, HEUR_ROUNDREPAIR, objout, counter, w.obj);
}

}  // namespace tvk
