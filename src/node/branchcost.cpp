// Cheap predictions of the objective rise of branching: per-unit costs of a
// column from its objective and rows, the two halves of an SOS split, and
// the boost of binary candidates by the fixings their branching forces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/miprows.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/dynrows.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// A null counter is allowed; the work is then not counted.
static inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// The worker's sets are taken only when there is a worker and the search is parallel; a null
// worker in parallel search still gets the record's sets. k is used as an index unchecked.
PseudoCostSet *branchpcostset(MipWork *mip, WorkerContext *worker, int k) {
  if (worker && isparallelsearch(mip)) return worker->pcosts[k];
  return mip->pcosts[k];
}

// Without a set the gain is 0, not the 1e-6 floor of branchpcostscore, so in boostbyimplications a
// null P yields forcing costs of 0 and raises nothing above a nonnegative score.
double branchunitgain(WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, int j, int dir, double x) {
  if (!P) return 0.0;
  return pcostunitgain(worker, P, P2, j, dir, x);
}

void branchpcostscore(WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, int j, double x, double *down,
                      double *up) {
  // The set's scores arrive already weighted by the fractions of x, as in the fallback below,
  // where x = 2.3 gives about 3e-7 down and 7e-7 up.
  if (P) {
    pcostscore(worker, P, P2, j, down, up, x);
    return;
  }
  // No set: no observations, the floor of 1e-6 per unit.
  double f = x - std::floor(x);
  *down = 1e-6 * f;
  *up = 1e-6 * (1.0 - f);
}

// ---- Relaxation rows ----------------------------------------------------------

void getrelaxrow(MipWork *mip, int r, int *len, const int32_t **ind, const double **val, double *rhs, char *sense,
                 int *origin) {
  ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs;
  // These defaults describe an empty row. They stand when r lies past the last relaxation cut, and
  // the length and pointers also stay empty for a model row whose row matrix cannot be had, though
  // its right-hand side and sense are still set.
  int l = 0;
  const int32_t *i0 = nullptr;
  const double *v0 = nullptr;
  double b = 0.0;
  char s = '<';
  int o = 0;
  if (r < m) {
    const RowMatrix *rm = nullptr;
    if (!getrowmatrix(mipenv(mip), pd, &rm) && rm && rm->rowbeg) {
      int64_t beg = rm->rowbeg[r];
      l = static_cast<int>(rm->rowend[r] - beg);
      i0 = rm->rowind ? rm->rowind + beg : nullptr;
      v0 = rm->rowval ? rm->rowval + beg : nullptr;
    }
    b = pd->rhs[r];
    // The slack of row r is stored as column numvars + r. Once its global upper bound is
    // practically zero the row must hold with equality, so it is reported as '=' even if the model
    // has an inequality.
    s = getglobalub(mip)[pd->numvars + r] <= 1e-10 ? '=' : pd->sense[r];
  } else if (mip->cutpool && r - m < mip->cutpool->relaxlist.count) {
    const CutRec *c = mip->cutpool->relaxlist.cuts[r - m];
    l = c->nnz;
    i0 = c->indices;
    v0 = c->coefs;
    b = c->rhs;
    s = c->sense;
    o = c->origin;
  }
  if (len) *len = l;
  if (ind) *ind = i0;
  if (val) *val = v0;
  if (rhs) *rhs = b;
  if (sense) *sense = s;
  if (origin) *origin = o;
}

// ---- Column estimates ---------------------------------------------------------

// The entries of the slack cache of row i: N1 (at-most side) and, for an
// equality, N2; computed from the node's local bounds on first need.
static void cacherow(NodeHandle *node, int i, int m, double *cache) {
  MipWork *mip = node->data->mip;
  int len;
  const int32_t *ind;
  const double *val;
  double rhs;
  char sense;
  getrelaxrow(mip, i, &len, &ind, &val, &rhs, &sense, nullptr);
  // Node bounds are preferred because they are tighter than the global ones; the cached values
  // therefore belong to this node and must not be reused for another.
  const double *lb = node->data->lb ? node->data->lb : getgloballb(mip);
  const double *ub = node->data->ub ? node->data->ub : getglobalub(mip);
  double w = 0.0;
  double mn = len > 0 ? minactivity(len, ind, val, lb, ub, &w, 1.0) : 0.0;
  // With a least activity of 2 and a right-hand side of 10 the entry is -8. The cap at -0.001
  // keeps it nonzero, which matters because 0 means not yet computed, and limits the price -1 /
  // entry to 1000.
  cache[i] = std::min(mn - rhs, -0.001);
  if (sense == '=') {
    // The greatest activity is the negated minimum of the negated row. The floor of 0.001 below
    // again bounds the price taken from the entry.
    double mx = len > 0 ? -minactivity(len, ind, val, lb, ub, &w, -1.0) : 0.0;
    cache[m + i] = std::max(mx - rhs, 0.001);
  } else {
    cache[m + i] = 1e100;  // computed; M = 0
  }
}

int estimatebranchcost(NodeHandle *node, Model *lp, int flag, int j, double **cache, double *down, double *up,
                       WorkCounter *counter, double a, double b) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Model *model = lp ? lp : mip->model;
  const ProblemData *pd = model->pdata;
  const NodeLpResult *res = d->lpresult;
  // Row duals price the rows only when flag is 0 and the node result has them; otherwise the slack
  // cache does, and the objective is left out of the estimate as well.
  bool duals = flag == 0 && res && res->pi;
  bool scaled = pd->scaled != 0;
  double cs = scaled && pd->colscale ? pd->colscale[j] : 1.0;
  double D, U;
  if (duals) {
    double os = pd->objscale != 0.0 ? pd->objscale : 1.0;
    // Column and objective scaling are divided out, so costs of differently scaled columns
    // compare. A positive cost is charged to the up side, a negative one to the down side, and the
    // other side gets just the 1e-6 floor.
    double c = pd->obj[j] / (os * cs);
    if (c > 0) {
      U = c + 1e-6;
      D = 1e-6;
    } else {
      D = 1e-6 - c;
      U = 1e-6;
    }
  } else {
    D = U = 1e-6;
  }
  // Rows of the LP past the model's rows are cuts. The node's result holds
  // slacks and duals of every row the LP had when it was read (the basis
  // row count); rows added since are priced from the cache alone. The
  // cache covers the rows of the MIP model and of the LP alike.
  int mrows = mip->model->pdata->numconstrs;
  // The second half of the cache starts at offset m, so one cache may serve several calls only
  // while m stays the same.
  int m = std::max(pd->numconstrs, mrows);
  int resrows = d->basisrows > mrows ? d->basisrows : mrows;
  // The array is made on first need and zero-filled, zero being the mark of a row not yet
  // computed. It is handed back through *cache, so it outlives this call and the caller has to
  // release it.
  auto needcache = [&]() {
    if (*cache || m == 0) return true;
    *cache = envzalloc<double>(mipenv(mip), 2 * static_cast<size_t>(m));
    return *cache != nullptr;
  };
  // Without duals the rows need the cache, so a failed allocation ends the call here; the outputs
  // are still set, to the costs gathered so far.
  if (!duals && !needcache()) {
    *down = a * D;
    *up = b * U;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int64_t beg = pd->vbeg[j];
  int cnt = pd->vlen[j];
  for (int64_t k = beg; k < beg + cnt; k++) {
    int i = pd->vind[k];
    if (isdynrowhidden(pd, i)) continue;
    bool inresult = i < resrows;
    // A row with slack left at the node LP does not resist a small move of the column, so it adds
    // no cost. The test needs a slack from the node result and is off when flag is nonzero.
    if (flag == 0 && inresult && res && res->slack && std::fabs(res->slack[i]) > 0.001) continue;
    double rs = scaled && pd->rowscale ? pd->rowscale[i] : 1.0;
    // Undoes both scalings: a stored 16 with column scale 2 and row scale 4 counts as 2.
    double g = pd->vval[k] / (cs * rs);
    double L, M;
    if (duals && inresult) {
      double y = res->pi[i];
      // L prices a move that raises the row activity, M one that lowers it. An equality with dual
      // -3 gives L = 1e-5 and M = 3; an inequality has M = 0, since lowering its activity costs
      // nothing.
      L = std::max(y, 1e-5);
      M = pd->sense[i] == '=' ? (y <= -1e-5 ? std::max(-y, 1e-5) : 1e-5) : 0.0;
    } else {
      if (!needcache()) {
        *down = a * D;
        *up = b * U;
        return TVK_ERROR_OUT_OF_MEMORY;
      }
      double *c = *cache;
      // Rows are computed one at a time when a column first meets them, so later columns of the
      // same node reuse the entry.
      if (c[i] == 0.0) cacherow(node, i, m, c);
      L = -1.0 / c[i];
      M = c[m + i] < 1e99 ? 1.0 / c[m + i] : 0.0;
    }
    // Raising the column raises the activity when g is positive and lowers it when g is negative,
    // so L and M swap sides. With L = 0.5 and M = 0, g = 2 adds 1 to the up cost and g = -2 adds 1
    // to the down cost.
    if (g > 0) {
      U += L * g;
      D += M * g;
    } else {
      U += -g * M;
      D += -g * L;
    }
  }
  addwork(counter, 5.0 * cnt);
  *down = a * D;
  *up = b * U;
  return 0;
}

// ---- SOS splits ---------------------------------------------------------------

// Positions [s, e) of the SOS members with |x| > tol, and the split h.
static void sossplit(const ProblemData *pd, int k, const double *x, double tol, int *s, int *e, int *h) {
  // Positions count from the start of the set, not from the start of sosind. Nonzeros spanning
  // positions 2 to 5 give s = 2, e = 6 and h = 4, so 2 and 3 fall left, 4 and 5 right. A single
  // nonzero at 3 gives h = 3 and an empty left half.
  int b0 = pd->sosbeg[k], b1 = pd->sosbeg[k + 1];
  int first = -1, last = -1;
  for (int t = b0; t < b1; t++)
    if (std::fabs(x[pd->sosind[t]]) > tol) {
      if (first < 0) first = t - b0;
      last = t - b0;
    }
  // All members are zero: the empty range makes the walk in sossides visit nothing.
  if (first < 0) {
    *s = *e = *h = 0;
    return;
  }
  *s = first;
  *e = last + 1;
  *h = (first + last + 1) / 2;
}

// Calls fn(side, column, value) for every member with |x| > tol on the
// left (0) or right (1) of the split, leaving out the members an SOS2
// split keeps on both sides; *walked is the number of positions looked at.
// Stops at fn's first nonzero answer and returns it.
template <class F>
static int sossides(const ProblemData *pd, int k, const double *x, double tol, int *walked, F fn) {
  int s, e, h;
  sossplit(pd, k, x, tol, &s, &e, &h);
  // For an SOS2 the member at h belongs to neither sum: nonzeros at positions 0 to 2 give h = 1,
  // so 0 counts left, 2 counts right and 1 is left out.
  int b0 = pd->sosbeg[k], r0 = pd->sostype[k] == 2 ? h + 1 : h;
  *walked = e - s;
  for (int p = s; p < e; p++) {
    if (p >= h && p < r0) continue;
    int j = pd->sosind[b0 + p];
    if (std::fabs(x[j]) <= tol) continue;
    if (int rc = fn(p < h ? 0 : 1, j, x[j])) return rc;
  }
  return 0;
}

int sosestsplit(NodeHandle *node, Model *lp, int flag, int sos, double **cache, double *left, double *right,
                WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  const ProblemData *pd = mip->model->pdata;
  const double *x = node->data->lpresult->x;
  double tol = mipenv(mip)->IntFeasTol;
  double sum[2] = {0.0, 0.0};
  int walked = 0;
  // The fractions passed are the distances to zero, so only the direction that brings the member
  // to zero is priced: v = 3 weighs the down cost by 3, v = -2 the up cost by 2.
  int rc = sossides(pd, sos, x, tol, &walked, [&](int side, int j, double v) {
    double dn, upc;
    if (int r = estimatebranchcost(node, lp, flag, j, cache, &dn, &upc, counter, std::max(v, 0.0),
                                   std::max(-v, 0.0)))
      return r;
    // The constant per member makes a half with more nonzeros cost more even when the estimates
    // are negligible.
    sum[side] += dn + upc + 1e-5;
    addwork(counter, 5.0);
    return 0;
  });
  if (rc) return rc;
  // Charges the scan over the members outside the walked range.
  addwork(counter, 2.0 * (pd->sosbeg[sos + 1] - pd->sosbeg[sos] - walked));
  *left = sum[0];
  *right = sum[1];
  return 0;
}

void sospcostsplit(WorkerContext *worker, int sos, MipWork *mip, const double *x, PseudoCostSet *set, double *left,
                   double *right) {
  const ProblemData *pd = mip->model->pdata;
  double tol = mipenv(mip)->IntFeasTol;
  double sum[2] = {0.0, 0.0};
  int walked = 0;
  sossides(pd, sos, x, tol, &walked, [&](int side, int j, double v) {
    double dn, upc;
    // The score is taken at the fixed point 0.5 and then scaled by |v|, so only the down score
    // enters, for negative values too.
    branchpcostscore(worker, set, nullptr, j, 0.5, &dn, &upc);
    sum[side] += std::fabs(v) * dn + 1e-5;
    return 0;
  });
  *left = sum[0];
  *right = sum[1];
}

// ---- Boost by implications ------------------------------------------------------

namespace {

// Margin by which a coefficient must exceed the room left in a row before its column counts as
// forced.
constexpr double BOOST_EPS = 9.999999999999999e-6;

// Working state of one boostbyimplications call. The caller sets the pointers and allocates the
// buffers; bdown and bup are indexed by candidate position, the other buffers by column.
struct Boost {
  MipWork *mip;
  WorkerContext *worker;
  PseudoCostSet *P, *P2;
  const double *x, *lb, *ub;
  MipBuf<int32_t> mark;   // per column: candidate position + 10, or bits 1, 2 of computed costs
  MipBuf<double> tcost;   // per column: cost of forcing it to 0
  MipBuf<double> ocost;   // per column: cost of forcing it to 1
  MipBuf<double> bdown, bup;
  explicit Boost(Env *env) : mark(env), tcost(env), ocost(env), bdown(env), bup(env) {}

  // Meant for binaries: a domain narrower than about 1 leaves no choice, so such a column can
  // neither be branched on nor be forced.
  bool fixed(int j) const { return ub[j] - lb[j] < 0.999999; }
  // The cost is computed once, on demand: x = 0.4 with a down gain of 5 per unit gives 2.
  // Candidates (mark 10 or more) had theirs filled in beforehand and skip the computation.
  double t(int j) {
    if (mark[j] < 10 && !(mark[j] & 1)) {
      tcost[j] = x[j] > 1e-6 ? x[j] * branchunitgain(worker, P, P2, j, 0, x[j]) : 0.0;
      mark[j] |= 1;
    }
    return tcost[j];
  }
  double o(int j) {
    if (mark[j] < 10 && !(mark[j] & 2)) {
      ocost[j] = x[j] < 0.999999 ? (1.0 - x[j]) * branchunitgain(worker, P, P2, j, 1, x[j]) : 0.0;
      mark[j] |= 2;
    }
    return ocost[j];
  }
  int pos(int j) const { return mark[j] >= 10 ? mark[j] - 10 : -1; }
};

bool isbinary(const MipWork *mip, int j) { return mip->vtype[j] == 'B'; }

// One side G of row i: candidates whose move fits into the slack S force
// the walked binaries whose coefficient no longer fits.
void boostrowside(Boost &B, const MipRows *rows, int i, double G, double rhs, WorkCounter *counter) {
  // Entries from bb on are the binaries of the row, sorted by falling absolute coefficient; the
  // early exits below depend on that order.
  int64_t b0 = rows->beg[i], bb = rows->bin[i], b1 = rows->end[i];
  int len = static_cast<int>(b1 - b0);
  int ninf = 0;
  double w = 0.0;
  double mn = minactivitycount(len, rows->ind + b0, rows->val + b0, B.lb, B.ub, &ninf, &w, G);
  addwork(counter, 3.0 * len);
  // With an unbounded least activity the slack is infinite and nothing can be forced.
  if (ninf > 0 || mn <= -1e30) return;
  // For G = -1 this is the greatest activity minus the right-hand side, the room on the at-least
  // side of an equality.
  double S = G * rhs - mn;
  if (bb >= b1) return;
  // No candidate can use more slack than the largest coefficient, so entries that fit beside it
  // are never forced. With S = 5 and coefficients 4, 3, 1 the walk stops before the 1, since 4 + 1
  // does not exceed 5.
  double a0 = std::fabs(rows->val[bb]);
  int64_t stop = bb;
  while (stop < b1 && a0 + std::fabs(rows->val[stop]) - S > BOOST_EPS) stop++;
  addwork(counter, 10.0 * static_cast<double>(stop - bb));
  if (stop == bb) return;
  for (int64_t k = bb; k < b1; k++) {
    int c = rows->ind[k];
    int p = B.pos(c);
    if (p < 0 || B.fixed(c)) continue;
    double ac = std::fabs(rows->val[k]);
    // A candidate whose own move already overruns the slack is skipped; forcing others is no
    // measure for it.
    if (!(ac - S < 1e-6)) continue;
    double best = 0.0;
    for (int64_t e = bb; e < stop; e++) {
      int je = rows->ind[e];
      if (je == c || B.fixed(je)) continue;
      double ae = rows->val[e];
      // Continuing the example, a candidate with coefficient 3 leaves room for 2, so the binary
      // with coefficient 4 is forced and the one with 1 is not.
      if (!(std::fabs(ae) > S - ac + BOOST_EPS)) break;  // sorted: no later entry is forced
      // A forced binary stays at the value that gives the least activity: 0 when its signed
      // coefficient is positive, 1 when negative. The dearest single fixing counts, not the sum.
      best = std::max(best, G * ae > 0 ? B.t(je) : B.o(je));
    }
    // The slack is used by moving away from the least activity, which is the up branch for a
    // positive signed coefficient and the down branch for a negative one.
    if (G * rows->val[k] > 0) B.bup[p] = std::max(B.bup[p], best);
    else B.bdown[p] = std::max(B.bdown[p], best);
  }
}

void boostcliques(Boost &B, const CliqueTable *T, int n, const int32_t *cands, Env *env, WorkCounter *counter) {
  MipBuf<uint8_t> seen(env);
  // The boost only refines scores, so a failed allocation here skips the cliques without reporting
  // an error.
  if (!seen.alloc(static_cast<size_t>(T->count) + 1, 0)) return;
  for (int p = 0; p < n; p++) {
    int c = cands[p];
    // The clique table may cover fewer columns than the model, hence the check against T->n before
    // its heads are read.
    if (!isbinary(B.mip, c) || B.fixed(c) || c >= T->n) continue;
    for (int side = 0; side < 2; side++) {
      for (int e = side == 0 ? T->headpos[c] : T->headneg[c]; e >= 0; e = T->next[e]) {
        int q = T->clique[e];
        addwork(counter, 3.0);
        // One visit scores all candidates in the clique, so meeting it again through another
        // member would repeat the same work.
        if (seen[q]) continue;
        seen[q] = 1;
        int s0 = T->start[q], s1 = T->start[q + 1];
        addwork(counter, 7.0 * (s1 - s0));
        for (int a = s0; a < s1; a++) {
          int la = T->lits[a];
          // A negative literal stands for the complement of a column: -4 is column 3 at value 0.
          int ja = la >= 0 ? la : -la - 1;
          int pa = B.pos(ja);
          if (pa < 0 || B.fixed(ja)) continue;
          double best = 0.0;
          for (int b = s0; b < s1; b++) {
            if (b == a) continue;
            int lb = T->lits[b];
            int jb = lb >= 0 ? lb : -lb - 1;
            if (jb == ja || B.fixed(jb)) continue;
            // At most one literal of a clique can be true, so making la true forces the others
            // false: a plain literal to 0, a complemented one to 1.
            best = std::max(best, lb >= 0 ? B.t(jb) : B.o(jb));
          }
          if (la >= 0) B.bup[pa] = std::max(B.bup[pa], best);
          else B.bdown[pa] = std::max(B.bdown[pa], best);
        }
      }
    }
  }
}

}  // namespace

int boostbyimplications(NodeData *data, WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, const double *x,
                        int n, const int32_t *cands, WorkCounter *counter) {
  MipWork *mip = data->mip;
  Env *env = mipenv(mip);
  NodeLpResult *res = data->lpresult;
  // Needs the score arrays of the node result, whose positions must match those of cands; without
  // them there is nothing to raise.
  if (n <= 0 || !res || !res->downest || !res->upest) return 0;
  const ProblemData *pd = mip->model->pdata;
  int ncols = pd->numvars, m = pd->numconstrs;
  Boost B(env);
  B.mip = mip;
  B.worker = worker;
  B.P = P;
  B.P2 = P2;
  B.x = x;
  B.lb = data->lb ? data->lb : getgloballb(mip);
  B.ub = data->ub ? data->ub : getglobalub(mip);
  size_t sn = static_cast<size_t>(ncols), sc = static_cast<size_t>(n);
  if (!B.mark.alloc(sn, 0) || !B.tcost.alloc(sn, 0.0) || !B.ocost.alloc(sn, 0.0) || !B.bdown.alloc(sc, 0.0) ||
      !B.bup.alloc(sc, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  const CliqueTable *T = mip->cliques;
  addwork(counter, 0.6 * ncols + 0.4 * n + 0.4 * std::max(m, T ? T->count : 0));
  int nbin = 0;
  for (int p = 0; p < n; p++) {
    int j = cands[p];
    if (!isbinary(mip, j)) continue;
    // Candidates are all marked and priced before any row or clique is walked, because pos, t and
    // o rely on the marks. If a column occurs twice the later position wins, and the pos checks
    // below pass over the earlier one.
    B.mark[j] = p + 10;
    B.tcost[j] = x[j] > 1e-6 ? x[j] * branchunitgain(worker, P, P2, j, 0, x[j]) : 0.0;
    B.ocost[j] = x[j] < 0.999999 ? (1.0 - x[j]) * branchunitgain(worker, P, P2, j, 1, x[j]) : 0.0;
    nbin++;
  }
  addwork(counter, 7.0 * n);
  if (nbin == 0) return 0;
  const MipRows *rows = mip->bounds ? mip->bounds->rows : nullptr;
  if (rows && m > 0) {
    MipBuf<uint8_t> rowseen(env);
    if (!rowseen.alloc(static_cast<size_t>(m), 0)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int p = 0; p < n; p++) {
      int j = cands[p];
      if (B.pos(j) != p || B.fixed(j)) continue;
      for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
        int i = pd->vind[k];
        addwork(counter, 3.0);
        // A row is handled once, since boostrowside already scores every candidate in it.
        if (i >= rows->m || rowseen[i]) continue;
        rowseen[i] = 1;
        boostrowside(B, rows, i, 1.0, pd->rhs[i], counter);
        // An equality also limits the activity from below, so its negated side can force fixings
        // too.
        if (mip->rowsense[i] == '=') boostrowside(B, rows, i, -1.0, pd->rhs[i], counter);
      }
    }
  }
  if (T && T->count > 0) boostcliques(B, T, n, cands, env, counter);
  for (int p = 0; p < n; p++) {
    int j = cands[p];
    if (B.pos(j) != p || B.fixed(j)) continue;
    // Scores are only ever raised: a forced fixing costing 2 lifts a down score of 0.5 to 2 but
    // leaves one of 3 alone.
    res->downest[p] = std::max(res->downest[p], B.bdown[p]);
    res->upest[p] = std::max(res->upest[p], B.bup[p]);
  }
  return 0;
}

}  // namespace tvk
