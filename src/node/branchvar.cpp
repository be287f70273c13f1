// The choice of the branching object of a node whose relaxation left
// branching candidates: pseudo-cost scores, structural filters, three
// sweeps of estimate, inference and observed-range filters of decreasing
// tolerance, SOS candidates, the pair of set-partitioning rows, and the
// final most-fractional choice.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "lp/lpres.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/strongbranch.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

// Picks what a node with an unresolved relaxation is split on and hands back a kind with an index
// or a row pair. Control enters at selectbranchvar, which binds a Cands record to the node's
// fractional list, may run strong branching, scores the columns and then shrinks the list through
// filters that swing from loose to tight. The filters move survivors to the front and lower q
// instead of erasing, so columns and their four score arrays must be permuted together. Steps that
// re-solve the relaxation can replace the node, its lists and its score block, and the pointers
// have to be refreshed before they are used again.
static inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Geometric mean of the two sides, shifted by 1e-5 so that a zero side does not wipe out the
// other. Gains of 4 and 9 give about 6, while 0 and 9 give about 0.0095, so balanced candidates
// win. Gains at or below 1e-10, negative ones included, count as 1e-10, which keeps the root's
// argument positive.
double productscore(double down, double up) {
  double D = down > 1e-10 ? down + 1e-5 : 1.00001e-5;
  double U = up > 1e-10 ? up + 1e-5 : 1.00001e-5;
  return std::sqrt(D * U) - 1e-5;
}

// Writes the scores by list position, so cands must be in its final order for now; a later
// reordering has to move downest and upest along with it. The first n entries get pseudo-cost
// scores and the rest up to nfrac are zeroed, after which estvalid tells the filters that the
// scores can be used.
void fillpcostscores(NodeData *data, WorkerContext *worker, int n, const int32_t *cands, WorkCounter *counter) {
  MipWork *mip = data->mip;
  NodeLpResult *r = data->lpresult;
  PseudoCostSet *P = branchpcostset(mip, worker, 0), *P2 = branchpcostset(mip, worker, 1);
  for (int p = 0; p < n; p++) {
    int j = cands[p];
    double x = r->x[j], d, u;
    branchpcostscore(worker, P, P2, j, x, &d, &u);
    // A column with a stored strong-branching result at this value gets 0.01% on top of sides
    // above 1e-6. That is enough to win a tie against an equal score without changing a real
    // ranking.
    if (P && hassbcache(worker, P, j, x)) {
      if (d > 1e-6) d *= 1.0001;
      if (u > 1e-6) u *= 1.0001;
    }
    r->downest[p] = d;
    r->upest[p] = u;
  }
  for (int p = n; p < r->nfrac; p++) r->downest[p] = r->upest[p] = 0.0;
  r->estvalid = 1;
  addwork(counter, 4.0 * n + 2.0 * std::max(r->nfrac - n, 0));
}

// Gathers the unreliable candidates into one contiguous range by swaps and reports it as start and
// count. With m = 0 they go to the front. With a second section of m entries they collect around
// the border n, so neither section loses or gains a column. The score arrays may be null; those
// given are permuted with the columns.
void splitunreliable(NodeHandle *node, WorkerContext *worker, int32_t *cands, int n, int m, double *downest,
                     double *upest, int *start, int *count, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  PseudoCostSet *P = branchpcostset(mip, worker, 0);
  // Without a pseudo-cost set there is no history to rely on, so the whole list counts as
  // unreliable.
  auto unreliable = [&](int j) { return P ? ispcostunreliable(worker, node, P, j) != 0 : true; };
  auto swap = [&](int a, int b) {
    std::swap(cands[a], cands[b]);
    if (downest) std::swap(downest[a], downest[b]);
    if (upest) std::swap(upest[a], upest[b]);
  };
  int nu = 0;
  if (m > 0) {
    // The first section is scanned backwards and fills up from its end, the second forwards from
    // its start. With A B C D | E F G and B and F unreliable, the result is A D C B | F E G, start
    // 3 and count 2. The entry swapped into p was tested before, so it needs no second look.
    int i = n;
    for (int p = n - 1; p >= 0; p--)
      if (unreliable(cands[p])) swap(p, --i), nu++;
    int k2 = 0;
    for (int p = n; p < n + m; p++)
      if (unreliable(cands[p])) swap(p, n + k2++), nu++;
    *start = i;
    *count = n + k2 - i;
  } else {
    int k = 0;
    for (int p = 0; p < n; p++)
      if (unreliable(cands[p])) swap(p, k++), nu++;
    *start = 0;
    *count = k;
  }
  addwork(counter, 3.0 * (n + m) + 6.0 * nu);
}

// Counts the fractional columns of a row that reads as a sum of integer columns equal to 1, and
// returns -1 for a row of another form. In the cache 0 means not computed yet, so a qualifying row
// without fractional columns is simply counted again at the next call.
int sprowfraccount(MipWork *mip, int32_t *cache, const double *x, int row, WorkCounter *counter) {
  if (cache && cache[row] != 0) return cache[row];
  const ProblemData *pd = mip->model->pdata;
  int len;
  const int32_t *ind;
  const double *val;
  double rhs;
  char sense;
  getrelaxrow(mip, row, &len, &ind, &val, &rhs, &sense, nullptr);
  addwork(counter, 2.0 * len);
  int n = pd->numvars;
  // An inequality qualifies if its entry of x, stored after the n columns, is within 1e-6 of zero,
  // that is, if the row holds with equality at this point.
  bool ok = std::fabs(rhs - 1.0) <= 1e-10 && (sense == '=' || std::fabs(x[n + row]) <= 1e-6);
  int frac = 0;
  for (int k = 0; k < len && ok; k++) {
    int j = ind[k];
    ok = mip->vtype[j] != 'C' && std::fabs(val[k] - 1.0) <= 1e-10;
    // The 1e-5 inside the floor makes values just below an integer count as integral: 0.999995 is
    // floored to 1 and the difference is negative. A plain floor would report a fraction of
    // 0.999995.
    if (x[j] - std::floor(x[j] + 1e-5) > 1e-5) frac++;
  }
  int res = ok ? frac : -1;
  if (cache) cache[row] = res;
  return res;
}

// Returns 1 when the objective leaves no room between the root bound and the incumbent, or when
// objgran is unset. With objgran 1, root bound 41 and incumbent 42 the result is 1. Callers pass
// the flag on to the estimate routines and skip the middle estimate sweep when it is set.
int gapclosed(const NodeData *data) {
  MipWork *mip = data->mip;
  if (mip->objgran == -1e100) return 1;
  double inc = getincumbentobj(mip);
  double rootbound = mip->root && mip->root->data ? mip->root->data->bound : -1e100;
  if (inc < 1e100) {
    if (mip->objgran > 0 && std::fabs(mip->objgran + rootbound - inc) <= 1e-6) return 1;
    return 0;
  }
  // Without an incumbent the test is whether both the root's LP objective and the best bound are
  // zero within 1e-8.
  double rootobj = mip->root && mip->root->data ? mip->root->data->lpobj : -1e100;
  return std::fabs(rootobj) <= 1e-8 && std::fabs(getbestbound(mip, 2)) <= 1e-8 ? 1 : 0;
}

namespace {

// The candidate list of the node as selection rearranges it: the columns
// with their down and up scores and objective estimates, q of them still
// in play, then the SOS candidates, s of them in play.
struct Cands {
  NodeHandle *node;
  NodeData *d;
  NodeLpResult *r;
  MipWork *mip;
  Env *env;
  // Points at the node's own fraclist, not at a copy, so reordering here changes the order the
  // node keeps.
  int32_t *col;
  // These four run parallel to col. sdown and sup are the node's downest and upest, and edown and
  // eup lie inside the downest block, so freeing downest invalidates three of them at once.
  double *sdown, *sup, *edown, *eup;
  // Entries at q and beyond have been filtered out but still hold valid columns, and
  // estimatefilter may score them up to nfrac.
  int q, s;
  int32_t *sos;

  // Keeps the positions p < q with keep[p] in their order in front; the
  // others follow in their order, so the list stays a permutation.
  bool keepif(const uint8_t *keep, WorkCounter *counter) {
    MipBuf<int32_t> c(env);
    MipBuf<double> v(env);
    // Both buffers are obtained before the list is touched, so a false return leaves the
    // candidates as they were.
    if (!c.alloc(static_cast<size_t>(q), 0) || !v.alloc(4 * static_cast<size_t>(q), 0.0)) return false;
    int k = 0, kept = 0;
    for (int pass = 0; pass < 2; pass++)
      for (int p = 0; p < q; p++) {
        // Pass 0 takes the kept positions and pass 1 the dropped ones. For A B C D with keep 0 1 0
        // 1 the new order is B D A C and q becomes 2.
        if ((keep[p] != 0) != (pass == 0)) continue;
        c[k] = col[p];
        v[4 * k] = sdown[p];
        v[4 * k + 1] = sup[p];
        v[4 * k + 2] = edown[p];
        v[4 * k + 3] = eup[p];
        k++;
        if (pass == 0) kept++;
      }
    for (int p = 0; p < q; p++) {
      col[p] = c[p];
      sdown[p] = v[4 * p];
      sup[p] = v[4 * p + 1];
      edown[p] = v[4 * p + 2];
      eup[p] = v[4 * p + 3];
    }
    addwork(counter, 5.0 * q);
    q = kept;
    return true;
  }
  // Moves position p to the front by neighbouring swaps, so the candidates before it shift back by
  // one and keep their relative order. A single swap with position 0 would break the ranking that
  // ties depend on.
  void tofront(int p) {
    for (int k = p; k > 0; k--) {
      std::swap(col[k], col[k - 1]);
      std::swap(sdown[k], sdown[k - 1]);
      std::swap(sup[k], sup[k - 1]);
      std::swap(edown[k], edown[k - 1]);
      std::swap(eup[k], eup[k - 1]);
    }
  }
};

// Keeps the candidates whose value reaches best * phi - 2e-8.
bool keepbyvalue(Cands &C, const double *value, double best, double phi, WorkCounter *counter) {
  MipBuf<uint8_t> keep(C.env);
  if (!keep.alloc(static_cast<size_t>(C.q), 0)) return false;
  // The absolute slack of 2e-8 matters when best is zero: the threshold is then slightly negative
  // and zero scores survive instead of being lost to rounding. With best 10 and phi 0.7 the
  // candidates from about 7 upward stay.
  double thr = best * phi - 2e-8;
  for (int p = 0; p < C.q; p++) keep[p] = value[p] >= thr ? 1 : 0;
  return C.keepif(keep.p, counter);
}

// The structural filters of the branching candidates. 0 or 10001.
int structuralfilters(Cands &C, WorkCounter *counter) {
  // The filters run from strict user-like order to structure: priority, magnitude, branching type,
  // then row structure. A filter that would keep none or all of the candidates is passed over, so
  // the list cannot become empty here, and the work stops once one column is left.
  MipWork *mip = C.mip;
  const double *x = C.r->x;
  MipBuf<uint8_t> keep(C.env);
  if (!keep.alloc(static_cast<size_t>(C.q) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (mip->priorities) {
    // The starting value lies below the priorities expected in the list; the candidates that share
    // the highest one stay, so equal priorities leave the list unchanged.
    int best = -2000000000;
    for (int p = 0; p < C.q; p++) best = std::max(best, mip->priorities[C.col[p]]);
    for (int p = 0; p < C.q; p++) keep[p] = mip->priorities[C.col[p]] == best;
    if (!C.keepif(keep.p, counter)) return TVK_ERROR_OUT_OF_MEMORY;
    if (C.q < 2) return 0;
  }
  int small = 0;
  for (int p = 0; p < C.q; p++) small += std::fabs(x[C.col[p]]) <= 1e6;
  // Columns beyond 1e6 in absolute value are put aside while a smaller one exists. If the whole
  // list is that large, it is kept, since there would be nothing left to branch on.
  if (small > 0 && small < C.q) {
    for (int p = 0; p < C.q; p++) keep[p] = std::fabs(x[C.col[p]]) <= 1e6;
    if (!C.keepif(keep.p, counter)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (C.q < 2) return 0;
  if (const char *bt = mip->vtypebranch) {
    int nc = 0;
    for (int p = 0; p < C.q; p++) nc += bt[C.col[p]] != 'C';
    if (nc > 0 && nc < C.q) {
      for (int p = 0; p < C.q; p++) keep[p] = bt[C.col[p]] != 'C';
      if (!C.keepif(keep.p, counter)) return TVK_ERROR_OUT_OF_MEMORY;
    }
    if (C.q == 1) return 0;
  }
  if (mip->setpartflag) {
    // Candidates in the equality rows with the fewest free columns.
    const ProblemData *pd = mip->model->pdata;
    int n = pd->numvars, m = pd->numconstrs;
    // The node's own bounds are preferred because columns fixed on the way down must not count as
    // free; a node without them falls back to the global bounds.
    const double *lb = C.d->lb ? C.d->lb : getgloballb(mip), *ub = C.d->ub ? C.d->ub : getglobalub(mip);
    MipBuf<int32_t> freecount(C.env), best(C.env);
    if (!freecount.alloc(static_cast<size_t>(m) + 1, 0) || !best.alloc(static_cast<size_t>(C.q) + 1, n))
      return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      // A column is free if its bounds are more than 1e-6 apart. The loop covers the whole model
      // and not just the candidates, because the count belongs to the row.
      if (!(ub[j] > lb[j] + 1e-6)) continue;
      for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) freecount[pd->vind[k]]++;
      addwork(counter, 3.0 * pd->vlen[j]);
    }
    addwork(counter, 4.0 * n);
    // n stands for no equality row found. If a candidate lies in equality rows with 7 and 3 free
    // columns its value is 3, and the candidates that match the smallest value of the list
    // survive. If mn stays n, the filter is skipped.
    int mn = n;
    for (int p = 0; p < C.q; p++) {
      int j = C.col[p];
      for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
        if (mip->rowsense[pd->vind[k]] == '=') best[p] = std::min(best[p], freecount[pd->vind[k]]);
      mn = std::min(mn, best[p]);
    }
    if (mn < n) {
      for (int p = 0; p < C.q; p++) keep[p] = best[p] == mn;
      if (!C.keepif(keep.p, counter)) return TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  return 0;
}

// Work meter of strong branching.
constexpr int METER_STRONGBRANCH = 12;

// Indexed by sweep level, and the sweeps run from 2 down to 0. For a best score of 10 the estimate
// filter asks for 7, then 9.8, then practically 10, so a candidate must be fair by the several
// measures before one measure decides alone.
const double phiestimate[3] = {0.9999999999, 0.98, 0.7};
const double phiinference[3] = {0.9999999999, 0.9, 0.7};
const double phirange[3] = {0.9999999999, 0.8, 0.5};

// The estimate filter over columns and SOS candidates. 0 or an error.
int estimatefilter(Cands &C, MipRelax *relax, int level, double **cache, WorkCounter *counter) {
  Env *env = C.env;
  int flag = gapclosed(C.d);
  Model *lp = relax ? relax->lpmodel : nullptr;
  bool invalid = !C.r->estvalid;
  if (invalid) C.r->estvalid = 1;
  // When the node has no valid scores, the estimates are also stored as its down and up scores.
  // They are then needed for the dropped positions up to nfrac too, though these do not take part
  // in bestcol.
  int upto = invalid ? std::max(C.q, C.r->nfrac) : C.q;
  MipBuf<double> value(env), svalue(env);
  if (!value.alloc(static_cast<size_t>(upto) + 1, 0.0) || !svalue.alloc(static_cast<size_t>(C.s) + 1, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  double best = -1e100, bestcol = -1e100;
  for (int p = 0; p < upto; p++) {
    int j = C.col[p];
    double x = C.r->x[j], f = x - std::floor(x), dn, up;
    if (int rc = estimatebranchcost(C.node, lp, flag, j, cache, &dn, &up, counter, f, 1.0 - f)) return rc;
    if (invalid) {
      C.sdown[p] = dn;
      C.sup[p] = up;
    }
    value[p] = productscore(dn, up);
    if (p < C.q) bestcol = std::max(bestcol, value[p]);
  }
  addwork(counter, 8.0 * upto);
  double ratio = env->TORV_PAR_SOSBRRAT;
  double bestsos = -1e100;
  for (int k = 0; k < C.s; k++) {
    double l, r;
    if (int rc = sosestsplit(C.node, lp, flag, C.sos[k], cache, &l, &r, counter)) return rc;
    svalue[k] = productscore(l, r) * ratio;
    bestsos = std::max(bestsos, svalue[k]);
  }
  addwork(counter, 2.0 * C.s);
  // An SOS that beats the best column by more than 1e-10 removes the columns from play altogether.
  // Otherwise both lists are cut with one common threshold, taken from the better of the two.
  if (C.s > 0 && bestsos > bestcol + 1e-10) C.q = 0;
  best = std::max(C.q > 0 ? bestcol : -1e100, bestsos);
  double phi = phiestimate[level];
  double thr = best * phi - 2e-8;
  int ks = 0;
  for (int k = 0; k < C.s; k++)
    if (svalue[k] >= thr) C.sos[ks++] = C.sos[k];
  // Dropped SOS candidates keep their place after the kept ones.
  C.s = ks;
  if (C.q > 0 && !keepbyvalue(C, value.p, best, phi, counter)) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Compares the columns by their inference history, read from pseudo-cost set 2 with the same value
// 0.5 for each column so that the LP fraction has no influence. Columns of a type other than B
// keep the value 0 and drop out as soon as a binary one has a noticeable score; if best stays 0,
// the whole list passes.
int inferencefilter(Cands &C, WorkerContext *worker, int level, WorkCounter *counter) {
  MipWork *mip = C.mip;
  PseudoCostSet *I = branchpcostset(mip, worker, 2);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  MipBuf<double> value(C.env);
  if (!value.alloc(static_cast<size_t>(C.q), 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  double best = 0.0;
  for (int p = 0; p < C.q; p++) {
    int j = C.col[p];
    if (mip->vtype[j] != 'B') continue;
    double x = C.r->x[j];
    if (x < glb[j] - 1e-6 || x > gub[j] + 1e-6 || !I || !pcostinitialized(I, j)) {
      // A binary column without history, or with a value outside its global bounds, passes the
      // filter through this large value. It is left out of best on purpose: counted there, it
      // would push out the columns that do have a history.
      value[p] = 1e100;
      continue;
    }
    double d, u;
    branchpcostscore(worker, I, nullptr, j, 0.5, &d, &u);
    value[p] = productscore(d, u);
    best = std::max(best, value[p]);
  }
  addwork(counter, 4.0 * C.q);
  return keepbyvalue(C, value.p, best, phiinference[level], counter) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Keeps the columns from the orbits that contribute the largest number of candidates. For orbit
// numbers 3, 3, 7 and -1 the first two columns stay. Numbers outside 0 to n - 1 mean no orbit, and
// if no orbit holds two candidates the list is left alone.
int orbitfilter(Cands &C, WorkCounter *counter) {
  const int32_t *orb = C.d->orbits;
  int n = C.mip->model->pdata->numvars;
  MipBuf<int32_t> cnt(C.env);
  if (!cnt.alloc(static_cast<size_t>(n) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int most = 0;
  for (int p = 0; p < C.q; p++) {
    int o = orb[C.col[p]];
    if (o >= 0 && o < n) most = std::max(most, ++cnt[o]);
  }
  if (most <= 1) return 0;
  MipBuf<uint8_t> keep(C.env);
  if (!keep.alloc(static_cast<size_t>(C.q), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int p = 0; p < C.q; p++) {
    int o = orb[C.col[p]];
    keep[p] = o >= 0 && o < n && cnt[o] == most;
  }
  addwork(counter, 3.0 * C.q);
  return C.keepif(keep.p, counter) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Prefers columns whose observed values have spread over much of their global range. Bounds 0 to
// 10 with values seen from 2 to 7 give 5 / 10 + 1 = 1.5. The values start at 1, so with a best of
// 2 the loosest level drops nothing, the middle one asks for 1.6 and the last for 2.
int rangefilter(Cands &C, WorkerContext *worker, int level, WorkCounter *counter) {
  MipWork *mip = C.mip;
  // In a parallel search a worker reads its own observed ranges instead of the shared ones of the
  // record. Without such arrays the filter lets the list through.
  const double *vmin = worker && isparallelsearch(mip) ? worker->valmin : mip->valmin;
  const double *vmax = worker && isparallelsearch(mip) ? worker->valmax : mip->valmax;
  if (!vmin || !vmax) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  MipBuf<double> value(C.env);
  if (!value.alloc(static_cast<size_t>(C.q), 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  double best = -1e100;
  for (int p = 0; p < C.q; p++) {
    int j = C.col[p];
    double W = gub[j] - glb[j], R = vmax[j] - vmin[j];
    double v;
    if (W >= 1000 && R >= 1000) {
      v = 2.0;
    } else {
      // The negated test also turns a NaN difference into 0, which a plain comparison with R <= 0
      // would let through.
      if (!(R > 0)) R = 0;
      R = std::min(R, 1000.0);
      if (W >= 1000) W = 1000;
      // Widths of 1 or less are not divided by, which avoids a zero divisor for a fixed column; a
      // binary column gets R + 1.
      v = W > 1 ? R / W + 1 : R + 1;
    }
    value[p] = v;
    best = std::max(best, v);
  }
  addwork(counter, 3.0 * C.q);
  return keepbyvalue(C, value.p, best, phirange[level], counter) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The partner row of a row-pair branching on binary column j, or -1.
int rowpairtest(Cands &C, WorkerContext *worker, int j, int *rowr, int *rowt, WorkCounter *counter) {
  MipWork *mip = C.mip;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  const double *x = C.r->x;
  PseudoCostSet *P = branchpcostset(mip, worker, 0), *I = branchpcostset(mip, worker, 2);
  double d, u, a, b;
  branchpcostscore(worker, P, branchpcostset(mip, worker, 1), j, x[j], &d, &u);
  branchpcostscore(worker, I, nullptr, j, 0.5, &a, &b);
  // A pair is considered if branching on j is lopsided: its up gain is more than ten times the
  // down gain, or the inference score shows the same ratio. With d = 1 and u = 9 and balanced
  // inference scores the column branching stays.
  if (!(10 * d + 1e-10 < u || b > 10 * a + 1e-10)) return 0;
  if (!(x[j] - std::floor(x[j] + 1e-5) > 1e-5)) return 0;
  MipBuf<int32_t> cache(C.env), met(C.env);
  MipBuf<double> D(C.env), X(C.env), U(C.env);
  size_t sm = static_cast<size_t>(m) + 1;
  if (!cache.alloc(sm, 0) || !met.alloc(sm, 0) || !D.alloc(sm, 0.0) || !X.alloc(sm, 0.0) || !U.alloc(sm, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int r = -1, rc = 0;
  for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
    int i = pd->vind[k];
    int c = sprowfraccount(mip, cache.p, x, i, counter);
    // The row of j with the largest number of fractional columns wins, and on a tie a later row
    // replaces a non-equality. Rows that do not qualify report -1 and cannot beat the start value
    // 0. Fewer than 6 fractional columns end the search.
    if (c > rc || (c == rc && r >= 0 && mip->rowsense[r] != '=')) {
      rc = c;
      r = i;
    }
  }
  if (r < 0 || rc < 6) return 0;
  bool req = mip->rowsense[r] == '=';
  int len;
  const int32_t *ind;
  const double *val;
  getrelaxrow(mip, r, &len, &ind, &val, nullptr, nullptr, nullptr);
  PseudoCostSet *P2 = branchpcostset(mip, worker, 1);
  for (int e = 0; e < len; e++) {
    int k = ind[e];
    if (!(x[k] - std::floor(x[k] + 1e-5) > 1e-5)) continue;
    double dk, uk;
    branchpcostscore(worker, P, P2, k, x[k], &dk, &uk);
    for (int64_t t = pd->vbeg[k]; t < pd->vbeg[k] + pd->vlen[k]; t++) {
      int i = pd->vind[t];
      // At least one row of the pair has to be an equality: if the first is not, partners of
      // another sense are skipped.
      if (i == r || (!req && mip->rowsense[i] != '=')) continue;
      if (sprowfraccount(mip, cache.p, x, i, counter) <= 0) continue;
      // Per partner row, the columns shared with r add up their down scores and LP values, while
      // the up side takes the largest single score.
      D[i] += dk;
      X[i] += x[k];
      U[i] = std::max(U[i], uk);
      met[i]++;
    }
  }
  int bestt = -1;
  double bests = -1e100;
  for (int i = 0; i < m; i++) {
    // Both children should move the LP point: the shared columns must number at least two and
    // carry between 0.1 and 0.9 of the row's total of 1. Shared values 0.3 and 0.4 give 0.7 and
    // pass; a sum of 0.95 does not.
    if (met[i] < 2 || std::min(X[i], 1.0 - X[i]) < 0.1) continue;
    double s = productscore(D[i], U[i]);
    if (s > bests) {
      bests = s;
      bestt = i;
    }
  }
  (void)n;
  if (bestt < 0) return 0;
  *rowr = r;
  *rowt = bestt;
  return 1;
}

// 1 when the relaxation can serve pseudo-cost comparisons and trials: its
// LP holds a working basis, or the node carries one.
bool hasstoredbasis(const NodeData *d, const MipRelax *relax) {
  // A loaded basis is enough even if the node itself stores none; the node's packed or plain basis
  // is the fallback.
  if (relax && relax->lpmodel && relax->lpmodel->lpwork) return true;
  return d->colstat || d->packedbasis;
}

// Compares the column candidates with SOS candidates and derived sets by
// pseudo-costs: names a set or an SOS (kind, index), or keeps the near-best
// candidates of both lists. 0 or an error.
int filtercandidates(Cands &C, WorkerContext *worker, MipRelax *relax, double **cache, int *index, int *kind,
                     int level, WorkCounter *counter) {
  MipWork *mip = C.mip;
  Env *env = C.env;
  const double *x = C.r->x;
  PseudoCostSet *P = branchpcostset(mip, worker, 0), *P2 = branchpcostset(mip, worker, 1);
  double t = env->IntFeasTol;
  const double phi = phiestimate[level];
  // Derived sets of the record.
  double F = 0.0;
  int named = -1;
  for (int k = 0; k < mip->branchsetcount; k++) {
    const int32_t *mem = mip->branchsetmembers + mip->branchsetstart[k];
    int size = mip->branchsetstart[k + 1] - mip->branchsetstart[k];
    int s0 = -1, e = -1;
    for (int p = 0; p < size; p++)
      if (std::fabs(x[mem[p]]) > t) {
        if (s0 < 0) s0 = p;
        e = p + 1;
      }
    addwork(counter, 2.0);
    if (s0 < 0 || e - s0 < 2) continue;
    int h = (s0 + e) / 2;
    double half[2] = {0.0, 0.0};
    for (int p = s0; p < e; p++) {
      int j = mem[p];
      // Members in the span whose value is not above the tolerance still weigh 3e-6, less than the
      // 1e-5 minimum of the positive ones, so a half does not come out as exactly zero.
      double dn = 3e-6, up;
      if (x[j] > t) {
        branchpcostscore(worker, P, P2, j, x[j], &dn, &up);
        dn = std::max(dn, 1e-5);
      }
      half[p < h ? 0 : 1] += dn;
    }
    double sc = productscore(half[0], half[1]);
    if (sc > 0 && sc > F) {
      F = sc;
      named = k;
    }
  }
  double z = C.d->lpobj, cutoff = getcutoff(mip);
  double tau = 0.0;
  // tau is the gain below which a pseudo-cost side counts as saying nothing: 1% of the gap with a
  // cutoff, a small multiple of the objective's size without one, and 0 after a restart. With z =
  // 100 and cutoff 150 it is 0.5.
  if (mip->top->restarts == 0) tau = cutoff < 5e99 ? (cutoff - z) * 0.01 : (1.0 + std::fabs(z)) * 1e-4;
  double Dmax = 0.0, Umax = 0.0;
  if (named >= 0) {
    *index = named;
    *kind = BRANCH_SET;
  } else {
    // With no set named, F becomes the best column score, and kind stays -1 so that the code below
    // goes on to filter the lists.
    F = -1e100;
    for (int p = 0; p < C.q; p++) {
      Dmax = std::max(Dmax, C.sdown[p]);
      Umax = std::max(Umax, C.sup[p]);
      F = std::max(F, productscore(C.sdown[p], C.sup[p]));
    }
  }
  double ratio = env->TORV_PAR_SOSBRRAT;
  MipBuf<double> sosscore(env), value(env);
  if (!sosscore.alloc(static_cast<size_t>(C.s) + 1, 0.0) || !value.alloc(static_cast<size_t>(C.q) + 1, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < C.s; k++) {
    double l, r;
    sospcostsplit(worker, C.sos[k], mip, x, P, &l, &r);
    double sc = productscore(l, r) * ratio;
    sosscore[k] = sc;
    Dmax = std::max(Dmax, l);
    Umax = std::max(Umax, r);
    if (sc > F) {
      if (sc > F + 1e-10) {
        C.q = 0;
        tau = 0.0;
      }
      if (*kind == BRANCH_SET) {
        *index = C.sos[k];
        *kind = mip->model->pdata->sostype[C.sos[k]];
      }
      F = sc;
    }
  }
  // A named set or SOS ends the comparison here; the column and SOS lists no longer matter to the
  // caller.
  if (*kind >= 0) return 0;
  // Applies one threshold to both lists. The columns go through keepbyvalue so that their score
  // arrays follow, while the SOS list is compacted in place.
  auto keepall = [&](const double *colv, const double *sosv, double best) {
    double thr = best * phi - 2e-8;
    int ks = 0;
    for (int k = 0; k < C.s; k++)
      if (sosv[k] >= thr) C.sos[ks++] = C.sos[k];
    C.s = ks;
    return C.q > 0 ? keepbyvalue(C, colv, best, phi, counter) : true;
  };
  // Three cases follow. If both sides show gains above tau, the pseudo-costs decide alone; if
  // neither does, they cannot separate the candidates and the lists are left for the later
  // filters; if one does, the estimates are mixed in.
  bool dhigh = Dmax > tau, uhigh = Umax > tau;
  if (dhigh && uhigh) {
    for (int p = 0; p < C.q; p++) value[p] = productscore(C.sdown[p], C.sup[p]);
    addwork(counter, 2.0 * C.q);
    return keepall(value.p, sosscore.p, F) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!dhigh && !uhigh) return 0;
  // The pseudo-costs are one-sided: mix in the estimates.
  Model *lp = relax ? relax->lpmodel : nullptr;
  double M = -1e100;
  for (int p = 0; p < C.q; p++) {
    int j = C.col[p];
    double f = x[j] - std::floor(x[j]), ed, eu;
    if (int rc = estimatebranchcost(C.node, lp, 0, j, cache, &ed, &eu, counter, f, 1.0 - f)) return rc;
    // The estimate of one side is paired with the pseudo-cost of the opposite side, so each factor
    // combines both directions and both sources. With ed = 4, sup = 9, eu = 4 and sdown = 1 the
    // factors are about 6 and 2, and the value is about 3.46.
    value[p] = productscore(productscore(ed, C.sup[p]), productscore(eu, C.sdown[p]));
    M = std::max(M, value[p]);
  }
  addwork(counter, 9.0 * C.q);
  for (int k = 0; k < C.s; k++) {
    double pl, pr, el, er;
    sospcostsplit(worker, C.sos[k], mip, x, P, &pl, &pr);
    if (int rc = sosestsplit(C.node, lp, 0, C.sos[k], cache, &el, &er, counter)) return rc;
    sosscore[k] = productscore(productscore(pl, el), productscore(pr, er)) * ratio;
    M = std::max(M, sosscore[k]);
  }
  return keepall(value.p, sosscore.p, M) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Reliability strong branching (mode 0): the candidates whose pseudo-costs
// are unreliable are strong-branched from a relaxation with a fresh factor.
// renew() re-reads the candidate lists after a re-solve of the relaxation
// (false on memory shortage). *finish: a node status to end selection
// with, else -1. *sbfix: the position of a candidate strong branching
// fixed, else -1; *sbran when strong branching ran.
template <class Renew>
int reliabilitystep(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, Cands &C, Renew &renew, int *sbfix,
                    bool *sbran, int *finish, double budget, WorkCounter *counter) {
  *finish = -1;
  MipWork *mip = C.mip;
  PseudoCostSet *P = branchpcostset(mip, worker, 0);
  if (!P) return 0;
  // The two settings belong to the shared pseudo-cost set and are changed for this step alone, so
  // each later exit has to go through restore, error paths included.
  int32_t savedrel = P->reliability, savedlim = P->sbiterlimit;
  auto restore = [&](int rc) {
    P->reliability = savedrel;
    P->sbiterlimit = savedlim;
    return rc;
  };
  if (P->reliability < 0) {
    // Adaptive threshold: every column unreliable while strong branching
    // has had less than 1% of the work, else the iterations of the search
    // per strong-branch iteration, at most k.
    int k = -P->reliability;
    const WorkTimer *meters = worker && isparallelsearch(mip) ? worker->meters : mip->meters;
    // A limit of -1 makes reliabilitysb solve LP trials without lowering the iteration limit,
    // since it differs from 1 and is not above 1.
    if (meters[METER_STRONGBRANCH].work < 0.01 * getmipwork(mip, -1)) {
      P->reliability = 2000000000;
      P->sbiterlimit = -1;
    } else if (P->sbtotal == 0) {
      P->reliability = k;
    } else {
      double L = (mip->top ? mip->top : mip)->simplexiters;
      // For k = 8, 5000 simplex iterations and 900 strong-branch iterations the ratio 5.55 is cut
      // to 5. The bounds keep the threshold from 1 to k, so expensive strong branching lowers the
      // demand but does not switch it off.
      P->reliability = static_cast<int32_t>(std::min(std::max(std::trunc(L / P->sbtotal), 1.0), double(k)));
    }
  }
  int a = 0, r = 0;
  // The estimates are swapped along with the columns, but sdown and sup are not. That is harmless
  // at this stage because they are still zero and are filled after this step.
  splitunreliable(*nodep, worker, C.col, C.q, 0, C.edown, C.eup, &a, &r, counter);
  if (r <= 0) return restore(0);
  bool skip = false;
  // Up to 10 candidates that get ratio tests alone do not justify preparing the relaxation.
  // reliabilitysb then checks itself whether the loaded basis is the node's optimal one.
  if (!(P->sbiterlimit == 1 && r <= 10) && relax && relax->lpmodel) {
    int st = 0;
    if (int rc = preparesbrelax(*nodep, relax->lpmodel, &st, 0, counter)) return restore(rc);
    if (st == -1) {
      *finish = NODE_INFEASIBLE;
      return restore(0);
    }
    // The re-solve gave the node a new solution, so the old list, its range and the score pointers
    // are void. renew has to come first, and the reliability split is repeated on the new list.
    if (st == 1 || st == 2) {
      if (!renew()) return restore(TVK_ERROR_OUT_OF_MEMORY);
      const NodeLpResult *res = (*nodep)->data->lpresult;
      if (C.q + std::max(res->nsosviol, 0) + std::max(res->nbilinviol, 0) + std::max(res->nnlviol, 0) == 0) {
        // An optimal LP with nothing fractional is an integral node, fresh
        // factor or not.
        *finish = NODE_INTFEAS;
        return restore(0);
      }
      splitunreliable(*nodep, worker, C.col, C.q, 0, C.edown, C.eup, &a, &r, counter);
    }
    // In states 2 and 3 no trials are run; for 2 the renewed lists are still the ones selection
    // continues with.
    skip = st == 2 || st == 3;
  }
  if (skip || r <= 0) return restore(0);
  int fix = -1, infeasible = 0;
  if (int rc = reliabilitysb(nodep, worker, relax, a, r, C.col, C.edown, C.eup, &fix, &infeasible, budget, counter))
    return restore(rc);
  *sbran = true;
  *sbfix = fix;
  // Fixings found by strong branching are pushed into the relaxation, which can make it infeasible
  // or reach the cutoff. Its status is therefore read after the call and not before.
  int lpst = relax && relax->lpmodel ? relax->lpmodel->status : TVK_OPTIMAL;
  if (infeasible || lpst == TVK_INFEASIBLE || lpst == TVK_CUTOFF) *finish = NODE_INFEASIBLE;
  return restore(0);
}

// Full strong branching (mode 3): every candidate is estimated by one dual
// ratio test per side, the list ranked by those estimates and then
// strong-branched in batches of 20 from the relaxation's optimal basis
// while the batches keep producing the best candidate. The choice goes to
// the front with C.q = 1; *finish receives a node status that ends
// selection (infeasible, integral or postponed), else -1; *estimates when
// the relaxation has no fresh factor and selection goes on by estimates;
// C.q = 0 when a limit was reached.
template <class Renew>
int fullstrongbranch(NodeHandle **nodep, MipRelax *relax, Cands &C, Renew &renew, int *finish, bool *estimates,
                     WorkCounter *counter) {
  *finish = -1;
  *estimates = false;
  Model *lp = relax->lpmodel;
  MipWork *mip = C.mip;
  Env *env = C.env;
  int st = 0;
  if (int rc = preparesbrelax(*nodep, lp, &st, 0, counter)) return rc;
  if (st == -1) {
    *finish = NODE_INFEASIBLE;
    return 0;
  }
  if (st == 3) {
    // A numeric failure of the relaxation proves nothing about the node:
    // it is solved again later.
    *finish = NODE_POSTPONED;
    return 0;
  }
  if (st == 1 || st == 2) {
    if (!renew()) return TVK_ERROR_OUT_OF_MEMORY;
    const NodeLpResult *res = (*nodep)->data->lpresult;
    // With no fractional column but other violations left, finish stays -1 and the caller goes on
    // to the SOS or spatial choice.
    if (C.q == 0) {
      bool other = std::max(res->nsosviol, 0) + std::max(res->nbilinviol, 0) + std::max(res->nnlviol, 0) > 0;
      if (!other) *finish = NODE_INTFEAS;
      return 0;
    }
    if (st == 2) {
      // Without a fresh factor no trial can start from the optimal basis:
      // the choice is made by the estimates.
      *estimates = true;
      return 0;
    }
  }
  NodeHandle *node = *nodep;
  const double *x = C.r->x;
  // The cap at 5e99 lets the huge bound of an infeasible child exceed g even when there is no
  // cutoff yet.
  double z = C.d->lpobj, g = std::min(getcutoff(mip), 5e99);
  int q = C.q;
  int chosen = -1;
  for (int p = 0; p < q && chosen < 0; p++) {
    int j = C.col[p];
    double lo = std::floor(x[j]), dv = z, uv = z;
    pivotobjbounds(lp, j, &dv, &uv, counter, x[j], lo, lo + 1.0);
    // A child cannot have a better bound than its parent, so values below z are raised to z and
    // the gains stay nonnegative.
    C.edown[p] = std::max(dv, z);
    C.eup[p] = std::max(uv, z);
    // A side beyond the cutoff settles the choice at once: branching there leaves one child to
    // explore, so neither ranking nor trials are needed.
    if (C.edown[p] > g || C.eup[p] > g) chosen = p;
    if ((p + 1) % 10 == 0 && checklimits(env, counter) != 0) {
      // The node goes back to the open nodes unbranched.
      C.q = 0;
      *finish = NODE_INTERRUPTED;
      return 0;
    }
  }
  addwork(counter, 4.0 * q);
  if (chosen < 0) {
    MipBuf<int32_t> order(env), col(env);
    MipBuf<double> score(env), ed(env), eu(env), dn(env), up(env);
    MipBuf<char> types(env);
    int nl = lp->pdata ? lp->pdata->numvars : 0, nm = mip->model->pdata->numvars;
    size_t sq = static_cast<size_t>(q);
    if (!order.alloc(sq, 0) || !col.alloc(sq, 0) || !score.alloc(sq, 0.0) || !ed.alloc(sq, 0.0) ||
        !eu.alloc(sq, 0.0) || !dn.alloc(sq, 0.0) || !up.alloc(sq, 0.0) || !types.alloc(static_cast<size_t>(nl) + 1, 'C'))
      return TVK_ERROR_OUT_OF_MEMORY;
    // The relaxation may have columns the model does not; they keep the type C and are not taken
    // for integer ones.
    for (int j = 0; j < nl && j < nm; j++) types[j] = mip->vtype[j];
    for (int p = 0; p < q; p++) {
      order[p] = p;
      score[p] = productscore(C.edown[p] - z, C.eup[p] - z);
    }
    std::stable_sort(order.p, order.p + q, [&](int32_t a, int32_t b) { return score[a] > score[b]; });
    // The ranking is applied through copies because an in-place permutation would overwrite
    // entries still to be read. sdown and sup are left out, since they are computed anew from the
    // estimates below.
    for (int p = 0; p < q; p++) {
      col[p] = C.col[order[p]];
      ed[p] = C.edown[order[p]];
      eu[p] = C.eup[order[p]];
    }
    for (int p = 0; p < q; p++) {
      C.col[p] = col[p];
      C.edown[p] = ed[p];
      C.eup[p] = eu[p];
    }
    // The symmetry record is passed at the root alone; deeper nodes get a null pointer.
    const SymmetryRec *orbits = isrecordroot(node) ? mip->symmetry : nullptr;
    double best = -1e100;
    int bestp = -1;
    // For 45 candidates the batches hold 20, 20 and 5. As the list is ranked by the estimates, a
    // batch without a better candidate makes the later, weaker ones unpromising and ends the loop.
    for (int first = 0; first < q && chosen < 0 && lpreadyforsb(lp); first += 20) {
      int cnt = std::min(20, q - first);
      double iters = 0;
      if (int rc = threadedstrongbranch(lp, nullptr, orbits, cnt, C.col + first, 1, types.p, 2000000000, 1e100,
                                        dn.p, up.p, &iters, counter))
        return rc;
      bool improved = false;
      for (int k = 0; k < cnt && chosen < 0; k++) {
        int p = first + k;
        // The ratio test and the trial both give a value for the child, and the larger of the two
        // is kept.
        C.edown[p] = std::max(C.edown[p], dn[k]);
        C.eup[p] = std::max(C.eup[p], up[k]);
        if (C.edown[p] >= g || C.eup[p] >= g) {
          chosen = p;
        } else {
          double sc = productscore(C.edown[p] - z, C.eup[p] - z);
          if (sc > best + 1e-10) {
            best = sc;
            bestp = p;
            improved = true;
          }
        }
      }
      addwork(counter, 2.0 * cnt);
      if (!improved) break;
    }
    // If no trial produced a best candidate, for example because the LP was not ready, position 0
    // is taken, the leader by the estimates.
    if (chosen < 0) chosen = bestp >= 0 ? bestp : 0;
  }
  for (int p = 0; p < q; p++) {
    // The scores become gains over the node's objective. Setting estvalid afterwards keeps the
    // caller from replacing them with plain pseudo-cost scores.
    C.sdown[p] = C.edown[p] - z;
    C.sup[p] = C.eup[p] - z;
  }
  for (int p = q; p < C.r->nfrac; p++) C.sdown[p] = C.sup[p] = 0.0;
  C.r->estvalid = 1;
  C.tofront(chosen);
  C.q = 1;
  return 0;
}
}  // namespace

int selectbranchvar(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, int *index, int *row1, int *row2,
                    int *kind, double est[2], double sbbudget, int selectonly, WorkCounter *counter) {
  *index = *row1 = *row2 = *kind = -1;
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  NodeLpResult *r = d->lpresult;
  est[0] = est[1] = d->lpobj;
  if (!r || !r->x) return 0;
  // Mode: 0 reliability, 1 estimates, 2 most fractional, 3 full strong
  // branching.
  int mode = mip->levels[LVL_VARBRANCH];
  // -1 means automatic: estimates in a quick dive, where strong branching would cost too much for
  // its use, and reliability branching otherwise.
  if (mode == -1) mode = mip->quickdive ? 1 : 0;
  int q = std::max(r->nfrac, 0);
  Cands C{};
  C.node = node;
  C.d = d;
  C.r = r;
  C.mip = mip;
  C.env = env;
  C.col = r->fraclist;
  C.q = q;
  int sfull = std::max(r->nsosviol, 0);
  MipBuf<int32_t> sos(env);
  if (!sos.alloc(static_cast<size_t>(sfull) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  // The violated SOS are copied because the filters overwrite the list, while later steps read the
  // node's own list again.
  for (int k = 0; k < sfull; k++) sos[k] = r->sosviollist[k];
  C.sos = sos.p;
  C.s = sfull;
  double *cache = nullptr;
  // The cache is shared by the estimate calls of one selection and may be allocated by the first
  // of them. Returning through done frees it on success and on error.
  auto done = [&](int rc) {
    envfreep(env, &cache);
    return rc;
  };
  // A select-only call does the scoring work in mode 0 alone; in the other modes it leaves before
  // a choice is made.
  bool setup = !(selectonly && mode != 0);
  // The score block: down scores, down estimates, up estimates; the up
  // scores apart. Estimates start at the node's LP objective.
  auto allocscores = [&]() {
    envfreep(env, &r->downest);
    envfreep(env, &r->upest);
    // For q = 3, t is 4: downest holds 12 entries with the down estimates from 4 and the up
    // estimates from 8, and upest holds 4. The extra entry keeps the block nonempty when q is 0.
    size_t t = static_cast<size_t>(C.q) + 1;
    r->downest = envalloc<double>(env, 3 * t);
    r->upest = envalloc<double>(env, t);
    if (!r->downest || !r->upest) return false;
    for (size_t p = 0; p < t; p++) {
      r->downest[p] = r->upest[p] = 0.0;
      r->downest[t + p] = r->downest[2 * t + p] = d->lpobj;
    }
    r->estvalid = 0;
    if (setup) addwork(counter, 2.0 * static_cast<double>(t));
    C.sdown = r->downest;
    C.sup = r->upest;
    C.edown = r->downest + t;
    C.eup = r->downest + 2 * t;
    return true;
  };
  if (!allocscores()) return done(TVK_ERROR_OUT_OF_MEMORY);
  // The node may have been replaced by a step that re-solved it.
  auto rebind = [&]() {
    // This refreshes the node, its data and its LP result but not the list and score pointers;
    // those change in renew.
    node = *nodep;
    d = node->data;
    r = d->lpresult;
    C.node = node;
    C.d = d;
    C.r = r;
  };
  // After a re-solve of the relaxation: the node's new candidate lists.
  auto renew = [&]() {
    rebind();
    C.col = r->fraclist;
    C.q = std::max(r->nfrac, 0);
    int ns = std::max(r->nsosviol, 0);
    // sfull is the capacity of the copy and not its current length, so the buffer is replaced only
    // when the new list is longer.
    if (ns > sfull) {
      sos.release();
      if (!sos.alloc(static_cast<size_t>(ns) + 1, 0)) return false;
      sfull = ns;
      C.sos = sos.p;
    }
    for (int k = 0; k < ns; k++) sos[k] = r->sosviollist[k];
    C.s = ns;
    return allocscores();
  };
  int sbfix = -1;
  bool sbran = false;
  if (setup && mode == 0 && hasstoredbasis(d, relax) && C.q > 0) {
    int st = 0;
    if (int rc = reliabilitystep(nodep, worker, relax, C, renew, &sbfix, &sbran, &st, sbbudget, counter))
      return done(rc);
    rebind();
    if (st >= 0) {
      // A final status ends the selection without a branching object; the node itself tells the
      // caller why.
      setnodestatus(env, node, st);
      nodeestimate(node);
      return done(0);
    }
  }
  if (setup) {
    // The scores are computed after strong branching so that the observations it just added to the
    // pseudo-costs count in this choice. d must have been rebound by then.
    fillpcostscores(d, worker, C.q, C.col, counter);
    if (C.q > 0 && (sbran || mip->top->restarts == 0) && 2.0 * mip->model->pdata->numvars <= 2e9) {
      if (int rc = boostbyimplications(d, worker, branchpcostset(mip, worker, 0), branchpcostset(mip, worker, 1),
                                       r->x, C.q, C.col, counter))
        return done(rc);
    }
  }
  if (sbfix >= 0) {
    // The strong-branch fixing names the column to branch on.
    C.tofront(sbfix);
    C.q = 1;
    C.s = 0;
  }
  if (C.q > 1)
    if (int rc = structuralfilters(C, counter)) return done(rc);
  // Without a relaxation to strong-branch on, mode 3 chooses by the
  // estimates as mode 1 does.
  if (mode == 3 && !(setup && C.q > 1 && hasstoredbasis(d, relax) && relax && relax->lpmodel)) mode = 1;
  if (mode == 3) {
    int st = -1;
    bool estimates = false;
    if (int rc = fullstrongbranch(nodep, relax, C, renew, &st, &estimates, counter)) return done(rc);
    rebind();
    if (st >= 0) {
      setnodestatus(env, node, st);
      nodeestimate(node);
      return done(0);
    }
    if (estimates) {
      // No fresh factor: the estimates choose, as in mode 1.
      fillpcostscores(d, worker, C.q, C.col, counter);
      mode = 1;
    } else {
      // A re-solve may have changed the violated SOS, so the copy is filled again before the SOS
      // choice below uses it.
      int ns = std::max(r->nsosviol, 0);
      for (int k = 0; k < ns && k < sfull; k++) sos[k] = r->sosviollist[k];
      C.s = std::min(ns, sfull);
    }
  }
  if (mode == 0 || mode == 1) {
    // The sweeps go from the loosest level to the tightest. Running the strict level first would
    // leave the choice to the first measure, and the others would have nothing to compare.
    for (int level = 2; level >= 0; level--) {
      if (mode == 0 && C.q + C.s > 1 && hasstoredbasis(d, relax)) {
        int fk = -1, fi = -1;
        if (int rc = filtercandidates(C, worker, relax, &cache, &fi, &fk, level, counter)) return done(rc);
        if (fk >= 0) {
          if (selectonly) return done(0);
          *index = fi;
          *kind = fk;
          nodeestimate(node);
          return done(0);
        }
      }
      // In mode 0 a select-only call has done strong branching, scoring and one pseudo-cost pass
      // by now, and stops without naming a column.
      if (selectonly) return done(0);
      if ((C.q + C.s > 1 || (C.q == 1 && !r->estvalid)) && !(level == 1 && gapclosed(d)))
        if (int rc = estimatefilter(C, relax, level, &cache, counter)) return done(rc);
      if (C.q > 1 && env->TORV_PAR_NODEPRE) {
        if (int rc = inferencefilter(C, worker, level, counter)) return done(rc);
      }
      // With fewer than two columns the remaining column filters are pointless, but the next sweep
      // may still narrow the SOS list.
      if (C.q < 2) continue;
      if (d->orbits)
        if (int rc = orbitfilter(C, counter)) return done(rc);
      if (C.q > 1)
        if (int rc = rangefilter(C, worker, level, counter)) return done(rc);
    }
  } else if (selectonly) {
    return done(0);
  }
  if (C.q > 0 && !r->estvalid) fillpcostscores(d, worker, C.q, C.col, counter);
  // SOS candidates that outlast the sweeps take precedence over the columns still in play.
  if (C.s > 0) {
    *index = C.sos[0];
    *kind = mip->model->pdata->sostype[C.sos[0]];
    nodeestimate(node);
    return done(0);
  }
  if (C.q > 1) {
    // Distance to the nearest integer decides: 0.5 beats 0.8, which counts as 0.2. The strict
    // comparison keeps the earlier position on a tie, so the order built by the filters still
    // matters.
    int bp = 0;
    double bf = -1.0;
    for (int p = 0; p < C.q; p++) {
      double x = r->x[C.col[p]], f = x - std::floor(x), v = std::min(f, 1.0 - f);
      if (v > bf) {
        bf = v;
        bp = p;
      }
    }
    C.tofront(bp);
    C.q = 1;
  }
  if (C.q == 1) {
    int j = C.col[0];
    double x = r->x[j];
    const ProblemData *pd = mip->model->pdata;
    if (pd->vtype[j] == 'B' && mip->rowclasscounts[0] >= 1 && mip->rowclasscounts[0] + mip->rowclasscounts[2] >= 2) {
      int ra = -1, rb = -1;
      int found = rowpairtest(C, worker, j, &ra, &rb, counter);
      // The result 1 is a found pair and 0 none; other values are errors and are passed on.
      if (found < 0 || found > 1) return done(found);
      if (found == 1) {
        *row1 = ra;
        *row2 = rb;
        *kind = BRANCH_ROWPAIR;
        nodeestimate(node);
        return done(0);
      }
    }
    if (r->nbilinviol > 0 || r->nnlviol > 0) {
      // cnt tells the spatial selection whether a usable column exists already; a value beyond 1e6
      // does not count as one. A spatial column within 1e6 then replaces column j, and a negative
      // cnt reports the node as settled.
      int cnt = std::fabs(x) > 1e6 ? 0 : 1, sc = -1;
      if (int rc = selectspatialvar(nodep, worker, relax, &cnt, &sc, counter)) return done(rc);
      rebind();
      if ((sc >= 0 && std::fabs(r->x[sc]) <= 1e6) || cnt < 0) {
        *index = sc;
        *kind = sc >= 0 ? BRANCH_SPATIAL : BRANCH_NONE;
        if (cnt == -1) setnodestatus(env, node, NODE_INFEASIBLE);
        if (cnt == -2) setnodestatus(env, node, NODE_INTFEAS);
        return done(0);
      }
    }
    *index = j;
    *kind = BRANCH_COLUMN;
    // These start at the node's LP objective and are higher where strong branching found better
    // child bounds.
    est[0] = C.edown[0];
    est[1] = C.eup[0];
    Model *lp = relax ? relax->lpmodel : nullptr;
    // The ratio test reads the basis in the LP, so it is valid only if this node is the one loaded
    // and its solve was optimal. After a strong-branch fixing the column is decided and the test
    // is skipped.
    if (sbfix < 0 && lp && lp->lpwork && r->lpstatus == TVK_OPTIMAL && relax->loadednode == node->number) {
      double lo = std::floor(x), hi = std::ceil(x), dv = 0.0, uv = 0.0;
      pivotobjbounds(lp, j, &dv, &uv, counter, x, lo, hi);
      est[0] = std::max(est[0], dv);
      est[1] = std::max(est[1], uv);
      double cutoff = getcutoff(mip);
      // If the down child is beyond the cutoff, the bound of the other side is added at the node.
      // With x = 2.4 that is a lower bound of 3; in the opposite case it is an upper bound of 2.
      if (est[0] >= 1e100 || est[0] > cutoff) {
        int32_t cj = j;
        double v = hi;
        if (int rc = addbranchchgs(nodep, relax, 1, &cj, &v, ">", 1, counter)) return done(rc);
      } else if (est[1] >= 1e100 || est[1] > cutoff) {
        int32_t cj = j;
        double v = lo;
        if (int rc = addbranchchgs(nodep, relax, 1, &cj, &v, "<", 1, counter)) return done(rc);
      }
      // Adding the bound change may have replaced the node, so the handle is read again before the
      // estimate is set.
      node = *nodep;
    }
    nodeestimate(node);
    return done(0);
  }
  // No column candidate: the first violated SOS, else spatial branching.
  const ProblemData *pd = mip->model->pdata;
  if (r->nsosviol > 0) {
    double tol = env->IntFeasTol;
    // The violation is measured again on the whole model, and the first set above the tolerance is
    // taken without ranking.
    for (int k = 0; k < pd->numsos; k++) {
      double v = 0.0;
      sosvio(mip->model, r->x, d->lb, d->ub, k, &v);
      if (v > tol) {
        *index = k;
        *kind = pd->sostype[k];
        nodeestimate(node);
        return done(0);
      }
    }
  }
  if (r->nbilinviol > 0 || r->nnlviol > 0) {
    int cnt = 0, sc = -1;
    if (int rc = selectspatialvar(nodep, worker, relax, &cnt, &sc, counter)) return done(rc);
    rebind();
    if (sc >= 0) {
      *index = sc;
      *kind = BRANCH_SPATIAL;
    } else {
      // No spatial candidate means nothing is left to split: -1 from the selection marks the node
      // infeasible, and otherwise its solution is taken as feasible.
      setnodestatus(env, node, cnt == -1 ? NODE_INFEASIBLE : NODE_INTFEAS);
    }
  }
  nodeestimate(node);
  return done(0);
}

}  // namespace tvk
