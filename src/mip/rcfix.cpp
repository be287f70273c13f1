// Reduced-cost fixing at the root. Moving a nonbasic column t units off its
// bound raises the relaxation objective by at least |d| t, so no solution
// below the cutoff moves it further than gap / |d|. What this yields is kept
// in the bound set as thresholds and records, so that every later cutoff
// improvement tightens the global bounds again without a re-solve.
#include "mip/rcfix.h"

#include <algorithm>
#include <cmath>

#include "cuts/clique.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rcpush.h"
#include "mip/relaxext.h"
#include "mip/rowbds.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The shift inside the floor also accepts values just below an integer: 2.99999999995 floors to 3
// and leaves -5e-11, while 2.5 leaves 0.5 and fails.
bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// What every step reads of the root and its relaxation.
struct RcRoot {
  Env *env;
  MipWork *mip;
  NodeHandle *node;
  MipRelax *relax;
  WorkCounter *counter;
  int n = 0, m = 0, k = 0;  // columns, model rows, relaxation cuts
  // Borrowed from the node's LP result. y holds the duals of the m model rows first, then those of
  // the k cuts.
  const double *x = nullptr, *d = nullptr, *y = nullptr;
  const double *gl = nullptr, *gu = nullptr;  // global bounds, columns then slacks
  const double *L = nullptr, *U = nullptr;    // node bounds of the columns
  // Covers columns and then row slacks, so the type of row i's slack is vt[n + i].
  const char *vt = nullptr;
  const AdaptRowMap *adapt = nullptr;
  double z = 0, cutoff = 1e100, gap = 0;
  // Passed by address to the calls that store thresholds and records; rcfixroot returns it as its
  // count.
  int improved = 0;
  // Both tests use the node bounds, not the global ones; steps whose thresholds concern global
  // bounds compare with gl and gu themselves.
  bool atL(int j) const { return x[j] - L[j] <= 1e-10; }
  bool atU(int j) const { return x[j] >= U[j] - 1e-10; }
  bool binary(int j) const {
    return vt[j] == 'B' || (vt[j] == 'I' && gl[j] == 0 && gu[j] == 1);
  }
};

// Counts the cuts that are rows of the LP as well as entries of the pool's list. With 100 model
// rows, 112 LP rows and 15 listed cuts the result is 12. This keeps both cuts[t] and y[m + t] in
// range for t < k; without an LP model it is 0.
int cutsinlp(const MipWork *mip, const MipRelax *relax) {
  int m = mip->model->pdata->numconstrs;
  int lprows = relax && relax->lpmodel ? relax->lpmodel->pdata->numconstrs : m;
  int cuts = mip->cutpool ? mip->cutpool->relaxlist.count : 0;
  return std::max(0, std::min(cuts, lprows - m));
}

// False when the node has no usable relaxation result.
bool loadroot(RcRoot &s, NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *nd = node->data;
  const NodeLpResult *r = nd->lpresult;
  // Primal values, reduced costs and duals are read without further checks by the later steps, so
  // all three must be present.
  if (!r || !r->x || !r->rc || !r->pi) return false;
  MipWork *mip = nd->mip;
  s.env = mipenv(mip);
  s.mip = mip;
  s.node = node;
  s.relax = relax;
  s.counter = counter;
  s.n = mip->model->pdata->numvars;
  s.m = mip->model->pdata->numconstrs;
  s.k = cutsinlp(mip, relax);
  s.x = r->x;
  s.d = r->rc;
  s.y = r->pi;
  s.gl = getgloballb(mip);
  s.gu = getglobalub(mip);
  s.L = getnodelb(node);
  s.U = getnodeub(node);
  s.vt = mip->vtypealt ? mip->vtypealt : mip->vtype;
  s.adapt = static_cast<const AdaptRowMap *>(mip->adaptmap);
  s.z = nd->lpobj;
  s.cutoff = getcutoff(mip);
  s.gap = s.cutoff - s.z;
  return true;
}

// The LP's own fixing thresholds when it keeps them.
const LpWork *lpthresholds(const RcRoot &s) {
  const LpWork *lw = s.relax && s.relax->lpmodel ? s.relax->lpmodel->lpwork : nullptr;
  // The last test matters because the caller indexes these arrays by model column up to n.
  if (!lw || lw->rcfixmode <= 0 || !lw->rcfixlb || !lw->rcfixub || !lw->vtype || lw->n < s.n) return nullptr;
  return lw;
}

// The LP may hold its bounds in scaled units; multiplying by the column scale makes them
// comparable with the model's global bounds.
double lpbound(const LpWork *lw, const double *b, int j) { return lw->colscale ? b[j] * lw->colscale[j] : b[j]; }

// Per column a cutoff bound (integer columns) and a reduced-cost
// record (the others).
int columnrecords(RcRoot &s) {
  const LpWork *lw = lpthresholds(s);
  for (int j = 0; j < s.n; j++) {
    workcounteradd(s.counter, 4.0);
    if (std::fabs(s.gu[j] - s.gl[j]) < 1e-10) continue;
    double dj = s.d[j];
    // A negligible reduced cost gives no threshold by itself, but the LP's own thresholds may
    // still have one for the column.
    if (std::fabs(dj) < 1e-5 && !lw) continue;
    if (s.vt[j] != 'C') {
      // tL and tU are objective values that must be reached before the column can leave its lower
      // or upper bound. Starting at z means nothing is known yet.
      double tL = s.z, tU = s.z;
      // An integer column leaves an integral bound by at least one unit, which costs |dj|. With z
      // = 100, dj = 4 and lower bound 0, a cutoff below 104 keeps it at 0. From a fractional bound
      // the next integer would be closer than one unit, hence the integrality test.
      if (s.x[j] - s.gl[j] <= 1e-10 && integral(s.gl[j])) tL = s.z + std::max(dj, 0.0);
      else if (s.x[j] >= s.gu[j] - 1e-10 && integral(s.gu[j])) tU = s.z + std::max(-dj, 0.0);
      if (lw && lw->vtype[j] != 'C') {
        // An LP threshold speaks about leaving the bound the LP had, so it is taken only where
        // that bound equals the global one, and only when it beats the reduced-cost value.
        if (std::fabs(s.gl[j] - lpbound(lw, lw->lb, j)) <= 1e-10 && lw->rcfixlb[j] > tL + 1e-6) tL = lw->rcfixlb[j];
        if (std::fabs(s.gu[j] - lpbound(lw, lw->ub, j)) <= 1e-10 && lw->rcfixub[j] > tU + 1e-6) tU = lw->rcfixub[j];
      }
      if (tL - 1e-6 > s.z)
        if (int rc = setcutoffbd(s.mip, j, '<', &s.improved, tL - 1e-6, s.gl[j])) return rc;
      if (tU - 1e-6 > s.z)
        if (int rc = setcutoffbd(s.mip, j, '>', &s.improved, tU - 1e-6, s.gu[j])) return rc;
      // One unit is the whole range of a binary, so its threshold already says everything. General
      // integers go on, since a larger gap may still limit them to a few units.
      if (s.binary(j)) continue;
    }
    if (std::fabs(dj) < 1e-5) continue;
    // The record keeps the bound, the objective there and the rate per unit. With L = 2, z = 100
    // and dj = 4, a cutoff of 110 limits the column to 2 + 10 / 4 = 4.5.
    if (s.atL(j) && dj > 0) {
      if (int rc = setrcbdinfo(s.mip, j, '<', &s.improved, s.L[j], s.z, dj)) return rc;
    } else if (s.atU(j) && dj < 0) {
      if (int rc = setrcbdinfo(s.mip, j, '>', &s.improved, s.U[j], s.z, -dj)) return rc;
    }
  }
  return 0;
}

// A '<' row with dual y cannot leave more than gap / y of slack.
int slackbounds(RcRoot &s, bool *changed) {
  for (int i = 0; i < s.m; i++) {
    int p = s.n + i;
    double yi = s.y[i];
    workcounteradd(s.counter, 3.0);
    // The slack must be of integer type and not already fixed at 0, and the dual must exceed 1e-6
    // so that the divisor below stays positive.
    if (s.mip->rowsense[i] != '<' || s.vt[p] == 'C' || !(s.gu[p] > 0) || !(yi > 1e-6) || isadaptrow(s.adapt, i))
      continue;
    // The dual is reduced slightly to err towards a weaker bound. A gap of 10 with a dual of 4
    // allows 2.5 units, which rounds down to 2.
    double v = std::floor(s.gap / (yi - 1e-6) + s.env->IntFeasTol);
    if (v < s.gu[p]) {
      if (int rc = addglobalbdchg(s.mip, p, '<', s.counter, v)) return rc;
      *changed = true;
    }
    // One unit of slack costs about yi, so a cutoff below z + yi forces the slack to 0 even if the
    // present gap does not.
    if (int rc = setcutoffbd(s.mip, p, '<', &s.improved, s.z + yi - 1e-6, 0.0)) return rc;
  }
  return 0;
}

// A cut with integral slack holds with equality once one unit of
// its slack costs more than the gap.
void cutthresholds(RcRoot &s) {
  if (!s.mip->cutpool) return;
  CutList &list = s.mip->cutpool->relaxlist;
  for (int t = 0; t < s.k; t++) {
    CutRec *c = list.cuts[t];
    if (c->sense == '=' || c->cls != 'I' || !(c->scale > 0)) continue;
    // The slack is integral after multiplication by scale, so its smallest step is 1 / scale. With
    // a dual of 6, scale 2 and z = 100 the value is 103. The maximum keeps a stronger value found
    // earlier.
    c->eqcutoff = std::max(c->eqcutoff, s.y[s.m + t] / c->scale + s.z);
  }
  workcounteradd(s.counter, 2.0 * s.k);
}

// The reduced cost a of binary j (whose literal lit is 1 at x) goes to
// every other member of its cliques that must move for lit to become 0.
void addcliqueredcost(const CliqueTable *T, const double *x, const double *L, const double *U, double *r,
                      int32_t *mark, int j, int lit, double a, WorkCounter *counter) {
  if (!T || j >= T->n) return;
  // A nonnegative lit walks the cliques that hold j itself, a negative one those that hold its
  // complement.
  for (int e = lit >= 0 ? T->headpos[j] : T->headneg[j]; e >= 0; e = T->next[e]) {
    int q = T->clique[e];
    workcounteradd(counter, 3.0);
    for (int u = T->start[q]; u < T->start[q + 1]; u++) {
      int l = T->lits[u], k = l < 0 ? ~l : l;
      workcounteradd(counter, 6.0);
      // Callers go through j in rising order, so a mark of j means k already received this share.
      // Both clique tables use the same marks, and a pair found in several cliques is therefore
      // counted once.
      if (k == j || k >= T->n || mark[k] >= j) continue;
      // If another literal of the clique becomes 1, lit must drop to 0 and pay a. With j at 1 and
      // reduced cost -3, and k at 0 with reduced cost 2, raising k costs 2 + 3 = 5. A complemented
      // member sits at 1, so its share is subtracted.
      if (l >= 0 && x[k] - L[k] <= 1e-10) {
        r[k] += a;
        mark[k] = j;
      } else if (l < 0 && x[k] >= U[k] - 1e-10) {
        r[k] -= a;
        mark[k] = j;
      }
    }
  }
}

// The implications b = v => j >= Z (lower) or j <= Z that make moving the
// binary b move column j, whose reduced cost then adds to b's. A binary
// named by several entries for the same j counts its largest share once.
void addimplredcost(RcRoot &s, double *r, int32_t *seen, double *share, int j, bool lower) {
  const BoundSet *b = s.mip->bounds;
  // The position from which j would have to move. With j at 0, a reduced cost of 2 and the implied
  // bound j >= 3, the cost is 3 * 2 = 6; in the upper case both factors are negative or zero.
  double p = lower ? std::max(s.L[j], s.x[j]) : std::min(s.U[j], s.x[j]);
  for (int t = lower ? b->hgt[j] : b->hlt[j]; t >= 0; t = b->impls[t].nextcol) {
    const Implication &im = b->impls[t];
    workcounteradd(s.counter, 7.0);
    int k = im.bin;
    if (k < 0 || k >= s.n || im.col != j) continue;
    // An implied bound no tighter than the node bound forces no move.
    if (lower ? !(im.bound - s.L[j] > 1e-6) : !(s.U[j] - im.bound > 1e-6)) continue;
    if (std::fabs(s.gu[k] - s.gl[k]) < 1e-10) continue;
    double c = std::max((im.bound - p) * s.d[j], 0.0);
    double add = c;
    // After a share of 4 from an earlier entry for the same j, a cost of 6 adds only 2, so the
    // total is the larger cost and not the sum.
    if (seen[k] == j) add = std::max(c - share[k], 0.0);
    if (add <= 0) continue;
    // The implication takes effect when the binary moves to im.value, so it counts only for a
    // binary now resting at the opposite value.
    if (im.value == 1 && s.x[k] - s.L[k] < 1e-10) {
      r[k] += add;
    } else if (im.value == 0 && s.U[k] - s.x[k] < 1e-10) {
      r[k] -= add;
    } else {
      continue;
    }
    share[k] = seen[k] == j ? std::max(share[k], c) : c;
    seen[k] = j;
  }
}

// Coefficients of a '<' row beyond its maximum-activity excess N act as N:
// the row dual's share in those columns' reduced costs is too small.
void capredcosts(RcRoot &s, double *r) {
  for (int i = 0; i < s.m; i++) {
    double yi = s.y[i];
    if (s.mip->rowsense[i] != '<' || isadaptrow(s.adapt, i) || !(yi > 1e-5)) continue;
    auto [len, ind, val, b, sense] = relaxrowof(s.mip, i);
    if (sense != '<' || !ind || !val) continue;
    double M = 0;
    for (int t = 0; t < len && M < 1e100; t++) {
      // The largest activity takes upper bounds for positive coefficients and lower bounds for the
      // others. One infinite bound ends the sum, and the row is then skipped.
      double a = val[t], v = a > 0 ? s.gu[ind[t]] : s.gl[ind[t]];
      M = std::fabs(v) >= 1e30 ? 1e100 : M + a * v;
    }
    workcounteradd(s.counter, 2.0 * len);
    double N = M - b;
    if (!(M < 1e100) || !(N > 1e-4)) continue;
    for (int t = 0; t < len; t++) {
      int k = ind[t];
      double a = val[t];
      workcounteradd(s.counter, 6.0);
      // Stopping here assumes the entries come in falling order of |a|; a large coefficient after
      // a small one would not be used.
      if (std::fabs(a) < N + 1e-4) break;
      if (s.U[k] - s.L[k] <= 1e-10) continue;
      // With N = 3 and yi = 2, a coefficient of -5 at the lower bound works like -3, so the
      // reduced cost grows by 2 * 2 = 4. At the upper bound a coefficient of 5 lowers it by 4 in
      // the same way.
      if (s.atL(k) && a + N < -1e-4) r[k] -= (a + N) * yi;
      else if (s.atU(k) && N - a < -1e-4) r[k] += (N - a) * yi;
    }
  }
}

// Reduced costs strengthened through cliques, implications and
// row coefficients, turned into cutoff bounds of integer columns.
int strengthenbylinks(RcRoot &s) {
  if (int rc = cleanimplbds(s.mip)) return rc;
  const CliqueTable *T1 = s.mip->cliques, *T2 = s.mip->implcliques;
  bool cliques = (T1 && T1->count > 0) || (T2 && T2->count > 0);
  if (!cliques && s.mip->bounds->implcount <= 0) return 0;
  size_t n = static_cast<size_t>(s.n);
  MipBuf<double> r(s.env), share(s.env);
  MipBuf<int32_t> mark(s.env), seen(s.env);
  if (!r.alloc(n, 0.0) || !share.alloc(n, 0.0) || !mark.alloc(n, -1) || !seen.alloc(n, -1))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Shares are computed from s.d and collected in r, so a cost received from one column is not
  // passed on again to others.
  std::copy(s.d, s.d + s.n, r.p);
  for (int j = 0; j < s.n; j++) {
    double dj = s.d[j];
    workcounteradd(s.counter, 7.0);
    // The results become thresholds on global bounds, so columns whose node bounds differ from the
    // global ones give nothing.
    if (s.L[j] != s.gl[j] || s.U[j] != s.gu[j] || !(s.L[j] < s.U[j]) || !(std::fabs(dj) > 1e-5)) continue;
    if (s.binary(j)) {
      bool at0 = s.x[j] == s.L[j] && dj > 0, at1 = s.x[j] == s.U[j] && dj < 0;
      if (!at0 && !at1) continue;
      // The literal that is true at x: the complement for a binary at 0, the column itself for one
      // at 1.
      int lit = at0 ? ~j : j;
      addcliqueredcost(T1, s.x, s.L, s.U, r.p, mark.p, j, lit, std::fabs(dj), s.counter);
      addcliqueredcost(T2, s.x, s.L, s.U, r.p, mark.p, j, lit, std::fabs(dj), s.counter);
      continue;
    }
    double tol = 1e-10 * (1 + std::fabs(s.x[j]));
    bool nearlower = s.x[j] - s.L[j] <= s.U[j] - s.x[j];
    if (nearlower && s.x[j] - s.L[j] <= tol && dj >= 0) addimplredcost(s, r.p, seen.p, share.p, j, true);
    else if (!nearlower && s.U[j] - s.x[j] <= tol && dj <= 0) addimplredcost(s, r.p, seen.p, share.p, j, false);
  }
  capredcosts(s, r.p);
  for (int j = 0; j < s.n; j++) {
    double rj = r[j];
    // Columns that gained nothing were already handled by columnrecords with the plain reduced
    // cost.
    if (s.vt[j] == 'C' || !(std::fabs(rj) > std::fabs(s.d[j]))) continue;
    if (s.atL(j) && rj > 1e-6) {
      if (int rc = setcutoffbd(s.mip, j, '<', &s.improved, s.z + rj - 1e-6, s.gl[j])) return rc;
    } else if (s.atU(j) && rj < -1e-6) {
      if (int rc = setcutoffbd(s.mip, j, '>', &s.improved, s.z - rj - 1e-6, s.gu[j])) return rc;
    }
  }
  workcounteradd(s.counter, 3.0 * s.n);
  return 0;
}

// The rows whose dual y is large enough: activity >= b - gap / y, handed
// to the row propagation.
int propagaterow(RcRoot &s, int i, double yi, bool intslack, double scale) {
  auto [len, ind, val, b, sense] = relaxrowof(s.mip, i);
  if (sense != '<' || len == 0 || !ind || !val) return 0;
  // With b = 20, a gap of 10 and a dual of 4 the activity must be at least about 17.5. If activity
  // times scale is integral this rounds up, to 18 for scale 1, while scale 2 leaves 17.5.
  double v = b - s.gap / (yi - 1e-6);
  if (intslack) v = std::ceil(v * scale - 1e-5) / scale;
  return propagaterowbds(s.mip, nullptr, len, ind, val, nullptr, s.counter, v, -1);
}

int redcostrows(RcRoot &s) {
  // Without a finite cutoff the gap gives no limit on the activity.
  if (!(s.cutoff < 1e100)) return 0;
  for (int i = 0; i < s.m; i++) {
    double yi = s.y[i];
    if (s.mip->rowsense[i] != '<' || !(yi > 1e-4) || isadaptrow(s.adapt, i)) continue;
    if (int rc = propagaterow(s, i, yi, s.vt[s.n + i] != 'C', 1.0)) return rc;
  }
  for (int t = 0; t < s.k; t++) {
    const CutRec *c = s.mip->cutpool->relaxlist.cuts[t];
    double yi = s.y[s.m + t];
    if (c->sense == '=' || !(yi > 1e-4)) continue;
    bool intslack = c->cls == 'I' && c->scale > 0;
    // Cuts are addressed after the model rows, as in the dual vector.
    if (int rc = propagaterow(s, s.m + t, yi, intslack, intslack ? c->scale : 1.0)) return rc;
  }
  return 0;
}

// The reduced costs of the dual push, stored like those of the LP.
int dualpush(RcRoot &s) {
  Env *env = s.env;
  // Leaving here also skips redcostrows, which is called only at the end of this function.
  if (isnonlinear(s.mip->model) || 5 * env->MarkowitzTol < s.mip->tolerances[2] || env->TORV_PAR_PIPUSH == 0)
    return 0;
  // P holds columns, then model rows, then cuts; F has one flag per column.
  size_t N = static_cast<size_t>(s.n) + s.m + s.k;
  MipBuf<double> P(env);
  MipBuf<int32_t> F(env);
  if (!P.alloc(N, 0.0) || !F.alloc(static_cast<size_t>(s.n), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  NodeData *nd = s.node->data;
  if (int rc = pushdualredcost(&nd, s.relax, P.p, F.p, s.counter)) return rc;
  for (int j = 0; j < s.n; j++) {
    double pj = P[j], dj = s.d[j];
    // Only a pushed value clearly larger than the LP's own improves on what columnrecords stored.
    if (!(std::fabs(pj) > std::fabs(dj) + 1e-6) || s.L[j] == s.U[j]) continue;
    // An integral x at its bound means the bound is integral too, so leaving it takes at least a
    // full unit.
    if (s.vt[j] != 'C' && integral(s.x[j])) {
      if (s.atL(j) && pj > 0) {
        if (int rc = setcutoffbd(s.mip, j, '<', &s.improved, s.z + pj - 1e-6, s.L[j])) return rc;
      } else if (s.atU(j) && pj < 0) {
        if (int rc = setcutoffbd(s.mip, j, '>', &s.improved, s.z - pj - 1e-6, s.U[j])) return rc;
      }
    }
    // A nonzero flag blocks the per-unit record but not the threshold stored just above.
    if (s.binary(j) || F[j] != 0) continue;
    if (pj > 0 && s.atL(j)) {
      if (int rc = setrcbdinfo(s.mip, j, '<', &s.improved, s.L[j], s.z, pj)) return rc;
    } else if (pj < 0 && s.atU(j)) {
      if (int rc = setrcbdinfo(s.mip, j, '>', &s.improved, s.U[j], s.z, -pj)) return rc;
    }
  }
  for (int i = 0; i < s.m; i++) {
    double pi = P[static_cast<size_t>(s.n) + i];
    // The pushed dual must beat the LP dual that slackbounds has already used.
    if (s.vt[s.n + i] == 'C' || !(pi > std::max(s.y[i], 1e-6))) continue;
    if (int rc = setcutoffbd(s.mip, s.n + i, '<', &s.improved, std::fabs(pi) + s.z - 1e-6, 0.0)) return rc;
  }
  workcounteradd(s.counter, 3.0 * static_cast<double>(N));
  if (int rc = applycutoffbds(s.mip, s.counter)) return rc;
  return redcostrows(s);
}

}  // namespace

int rcfixroot(NodeHandle *node, MipRelax *relax, int *count, WorkCounter *counter) {
  if (count) *count = 0;
  RcRoot s{};
  if (!loadroot(s, node, relax, counter)) return 0;
  // A gap that is not positive gives no useful limits, and the later steps read the bound set
  // without checking it.
  if (s.env->TORV_PAR_RCFIX == 0 || s.z >= s.cutoff - 1e-10 || !s.mip->bounds) return 0;
  // The steps form a chain in which the first error stops the later ones; the count gathered so
  // far is still returned.
  int rc = columnrecords(s);
  bool changed = false;
  if (!rc) rc = slackbounds(s, &changed);
  if (!rc && s.mip->pwlrc) {
    int pwlchanges = 0;
    rc = rcfixpwl(s.mip, node, nullptr, relax, &pwlchanges, counter);
    changed = true;
  }
  if (!rc && changed) (void)flushglobalbdchgs(s.mip, counter);
  if (!rc) cutthresholds(s);
  if (!rc) rc = strengthenbylinks(s);
  if (!rc) rc = applycutoffbds(s.mip, counter);
  if (!rc) rc = dualpush(s);
  if (count) *count = s.improved;
  return rc;
}

int driebeekbds(NodeHandle *node, MipRelax *relax, int *count, WorkCounter *counter) {
  if (count) *count = 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  Model *lp = relax ? relax->lpmodel : nullptr;
  if (!lp || !mip->bounds) return 0;
  int status = 0;
  if (TVKgetintattr(reinterpret_cast<TVKmodel *>(lp), "Status", &status) || status != TVK_OPTIMAL) return 0;
  const LpWork *lw = lp->lpwork;
  // The ratio tests need a basis whose factorisation has had no updates since it was computed.
  if (!lw || !getbasishead(lw) || getfactorupdates(lw) > 0) return 0;
  int n = mip->model->pdata->numvars, lpm = lp->pdata->numconstrs;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(n) + lpm, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = getlpxslack(lp, x.p, x.p + n)) return rc;
  double obj = 0;
  if (int rc = TVKgetdblattr(reinterpret_cast<TVKmodel *>(lp), "ObjVal", &obj)) return rc;
  const char *vt = mip->vtype;
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  const double step = 1e-5, tol = env->IntFeasTol;
  int improved = 0;
  bool changed = false;
  for (int j = 0; j < n; j++) {
    double v = x[j];
    // Integer columns with a range of at most 1 are left out, as are columns close to a global
    // bound.
    if (vt[j] != 'C' && !(gu[j] - gl[j] > 1)) continue;
    if (!(gl[j] + 1e-4 < v && v < gu[j] - 1e-4)) continue;
    double down = 0, up = 0;
    // Yields the objective increase for moving the column one step down and one step up from its
    // LP value, with 1e100 or more when that move is impossible.
    pivotobjdelta(lp, j, &down, &up, counter, v, v - step, v + step);
    // The ratio test proves only that the column stays within step of its
    // value: an integer bound is rounded from there, with the integrality
    // slack on top.
    if (down >= 1e100) {
      // An integer column at 3.4 that cannot go down gets the lower bound 4, while a continuous
      // one gets 3.39999.
      double l = vt[j] == 'C' ? v - step : std::ceil(v - step - tol);
      if (int rc = addglobalbdchg(mip, j, '>', counter, l)) return rc;
      changed = true;
    } else if (down > 1e-10) {
      // The LP objective is convex in the column's value, so the rate over the first step also
      // holds as a minimum further out. An increase of 0.00004 over a step of 0.00001 gives 4 per
      // unit.
      if (int rc = setrcbdinfo(mip, j, '>', &improved, v - step, obj, down / step)) return rc;
    }
    if (up >= 1e100) {
      double u = vt[j] == 'C' ? v + step : std::floor(v + step + tol);
      if (int rc = addglobalbdchg(mip, j, '<', counter, u)) return rc;
      changed = true;
    } else if (up > 1e-10) {
      if (int rc = setrcbdinfo(mip, j, '<', &improved, v + step, obj, up / step)) return rc;
    }
  }
  if (changed) (void)flushglobalbdchgs(mip, counter);
  if (count) *count = improved;
  return applycutoffbds(mip, counter);
}

int redcostclique(NodeHandle *node, WorkCounter *counter) {
  NodeData *nd = node->data;
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *r = nd->lpresult;
  double cutoff = getcutoff(mip);
  if (!r || !r->x || !r->rc || env->TORV_PAR_RCFIX == 0 || !(cutoff <= 5e99)) return 0;
  int n = mip->model->pdata->numvars;
  const double *gl = getgloballb(mip), *gu = getglobalub(mip), *x = r->x, *d = r->rc;
  MipBuf<double> key(env);
  MipBuf<int32_t> cand(env);
  if (!key.alloc(static_cast<size_t>(n), 0.0) || !cand.alloc(static_cast<size_t>(n), 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int c = 0;
  for (int j = 0; j < n; j++) {
    if (mip->vtype[j] != 'B' || gl[j] != 0 || gu[j] != 1) continue;
    // Keeps binaries at one of their bounds whose move to the other costs something; the cost
    // becomes the sort key.
    bool at0 = x[j] < 1e-6 && d[j] > 1e-6, at1 = x[j] > 0.999999 && d[j] < -1e-6;
    if (!at0 && !at1) continue;
    key[c] = std::fabs(d[j]);
    cand[c++] = j;
  }
  workcounteradd(counter, 3.0 * n);
  if (c < 2) return 0;
  sortdblintdesc(c, key.p, cand.p);
  double g = cutoff - nd->lpobj;
  // If even the two most expensive moves fit in the gap together, no pair excludes itself.
  if (g >= key[0] + key[1]) return 0;
  // With keys in falling order the last two form the cheapest pair, so testing neighbours covers
  // all pairs. For a gap of 10 and keys 9, 7, 5, 2 the sums are 16, 12 and 7, and three members
  // remain.
  int size = 2;
  while (size < c && key[size - 1] + key[size] > g) size++;
  for (int t = 0; t < size; t++) {
    int j = cand[t];
    // Each literal means that the column has left its LP value: the complement for one at 1, the
    // column itself for one at 0. At most one of them can be true below the cutoff, which makes
    // them a clique.
    cand[t] = x[j] > 0.5 ? ~j : j;
  }
  return liftsubmitclique(node, mip, x, d, nullptr, size, cand.p, 1, counter);
}

}  // namespace tvk

