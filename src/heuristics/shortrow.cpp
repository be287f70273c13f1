/*
 * Builds a nearly complete assignment row by row and leaves the remainder to an inner solve.
 * Starting from the global bounds, shortheur takes rows from a heap keyed by their negated count
 * of free columns, rounds the relaxation point into target values, repairs these so that the row
 * holds, and fixes columns with propagation until the row can no longer be violated. The bound
 * changes flow back through updaterowfreecounts, which keeps the heap in step as propagation fixes
 * further columns. Once enough changes have accumulated, the remaining box goes to solvesubmip; an
 * infeasible or stopped store ends the attempt with 0.
 */
#include "heuristics/shortrow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/miprows.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/heap.h"
#include "runtime/modelkind.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FREEGAP = 1e-10;  // a narrower box is a fixed column
constexpr double VIOL = 1e-6;
constexpr int MAXROWLEN = 10000;   // longer rows are left to propagation
// Passes of listing, repairing and fixing spent on one row before moving on.
constexpr int ATTEMPTS = 3;
// A row whose free count is at least this is skipped by updaterowfreecounts.
constexpr int UNCOUNTED = 1999999999;

inline bool isint(char t) { return t == 'B' || t == 'I' || t == 'N'; }
// When the bounds cross, the lower one wins.
inline double clampto(double v, double l, double u) { return std::max(l, std::min(u, v)); }

// One call's state: the store, the row heap, the per-column flags and the
// lists of the row at hand, released on every way out.
struct ShortRow {
  Env *env;
  MipWork *mip;
  WorkCounter *counter;
  // Borrowed from the node's relaxation result; d may be null, and repair then ranks without it.
  const double *x, *d;
  const char *vtype;
  int n = 0, m = 0;
  DomainStore *store = nullptr;
  IndexHeap *heap = nullptr;
  // fixed marks columns whose box has closed, by whatever cause; done marks those fixrow has given
  // up on, and it is not cleared for later rows.
  MipBuf<char> fixed, done;
  MipBuf<int> freecount;
  MipBuf<double> t;
  MipBuf<int32_t> list;
  MipBuf<double> coef, prio;
  MipBuf<char> moved;

  ShortRow(Env *e, MipWork *w, WorkCounter *c)
      : env(e), mip(w), counter(c), fixed(e), done(e), freecount(e), t(e), list(e), coef(e), prio(e), moved(e) {}
  ~ShortRow() {
    if (heap) heapfreeint(env, &heap);
    if (store) freedomainstore(env, &store);
  }

  // Activities are kept relative to the right-hand side, so a finite maximum below the tolerance
  // means that no values left in the box can exceed it.
  bool settled(int i) const { return store->maxact[i] < VIOL && store->maxinf[i] == 0; }
  bool ended() const { return isdomaininfeas(store) || isdomainstopped(store); }
  void sync() {
    // The counts are updated before the commit because they are read from the store's lists of
    // changed bounds.
    updaterowfreecounts(mip->model, store, heap, fixed.p, freecount.p);
    domaincommit(store);
  }
  int listfree(int i, double *r);
  void repair(int len, int i, double r);
  void prioritise(int len, int i);
  bool fixcontinuous(int j, double v);
  bool fixinteger(int j, double v);
  bool fixrow(int len, int i);
};

// The free columns of row i into list (with coefficients), and the rhs
// less the fixed columns' part in *r; the list length.
int ShortRow::listfree(int i, double *r) {
  const MipRows *rw = store->rows;
  int len = 0;
  *r = store->rhs[i];
  for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
    const int j = rw->ind[e];
    if (store->ub[j] - store->lb[j] < FREEGAP) {
      *r -= store->lb[j] * rw->val[e];
      continue;
    }
    // A longer row is still counted in full but not stored; the caller must reject a length above
    // MAXROWLEN before using the lists.
    if (len < MAXROWLEN) list[len] = j, coef[len] = rw->val[e];
    len++;
  }
  workcounteradd(counter, 3.0 * static_cast<double>(rw->end[i] - rw->beg[i]));
  return len;
}

// Moves single columns, cheapest first and each at most once, until the
// row's targets satisfy it.
void ShortRow::repair(int len, int i, double r) {
  const bool eq = store->rowsense[i] == '=';
  double s = 0;
  for (int k = 0; k < len; k++) s += coef[k] * t[list[k]], moved[k] = 0;
  workcounteradd(counter, 2.0 * len);
  // Ends after at most len moves, since a moved column is not picked again; an equality may
  // overshoot and be corrected by another column from the other side.
  while (s - r > VIOL || (eq && r - s > VIOL)) {
    int best = -1;
    double bestcost = 1e100, beststep = 0;
    for (int k = 0; k < len; k++) {
      if (moved[k]) continue;
      const int j = list[k];
      const double a = coef[k];
      double step = (r - s) / a;
      // Integer steps round away from zero so that one move covers the whole excess: with s - r =
      // 5 and a = 2 the step -2.5 becomes -3. The 1e-5 keeps a nearly whole step from growing by
      // one.
      if (isint(vtype[j])) step = step > 0 ? std::ceil(step - 1e-5) : std::floor(step + 1e-5);
      step = clampto(t[j] + step, store->lb[j], store->ub[j]) - t[j];
      if (step == 0) continue;
      // The cost is the distance from the relaxation value measured in row activity; the reduced
      // cost is scaled down so far that it mostly separates near ties.
      double cost = std::fabs((t[j] + step - x[j]) * a);
      if (d && std::fabs(d[j]) > 1e-6) cost += 1e-6 * std::fabs(d[j]);
      if (cost < bestcost) bestcost = cost, best = k, beststep = step;
    }
    workcounteradd(counter, 4.0 * len);
    // Nothing can move any further, so the targets may still violate the row.
    if (best < 0) return;
    t[list[best]] += beststep;
    s += beststep * coef[best];
    moved[best] = 1;
  }
}

// Orders the listed columns by their share of the row's room, largest
// first.
void ShortRow::prioritise(int len, int i) {
  const double lo = store->minact[i], hi = store->maxact[i];
  const bool eq = store->rowsense[i] == '=';
  for (int k = 0; k < len; k++) {
    const int j = list[k];
    const double a = coef[k];
    // Activity the target uses above the column's minimum contribution. With a = 2, lower bound 0,
    // target 3 and a minimum activity of -10, it is 6 and the share is 0.6.
    const double u = a > 0 ? (t[j] - store->lb[j]) * a : (store->ub[j] - t[j]) * a;
    double p = lo < -VIOL ? std::max(0.0, -u / lo) : 0.0;
    if (eq && hi > VIOL) p = std::max(u / hi, p);
    prio[k] = p;
  }
  workcounteradd(counter, 3.0 * len);
  // Only list is reordered along with prio; coef keeps the old order and must not be paired with
  // list until listfree fills both again.
  sortdblintdesc(len, prio.p, list.p);
}

// Fixes continuous column j at v: the lower bound, then the upper bound,
// each undone when it conflicts. True when the row must stop.
bool ShortRow::fixcontinuous(int j, double v) {
  sync();
  if (!isdomainstopped(store) && domainchgboundprop(store, j, '>', counter, v)) domainundo(store, counter);
  if (!isdomainstopped(store) &&
      domainchgboundprop(store, j, '<', counter, std::max(v, store->lb[j])))
    domainundo(store, counter);
  sync();
  return isdomaininfeas(store) != 0;
}

// Narrows integer column j to the two values around v, then fixes it at v
// or at the other value; the free counts follow each step. True when no
// value is possible.
bool ShortRow::fixinteger(int j, double v) {
  DomainStore *s = store;
  double l = s->lb[j], u = s->ub[j];
  if (u - l > 1) {
    // For a box of 0 to 10, v = 4 leaves 3 and 4, while v = 0 leaves 0 and 1.
    const double c = v == l ? v : v - 1;
    int infeasible = 0;
    if (l < c) {
      infeasible = domainchgboundprop(s, j, '>', counter, c);
      if (!infeasible && s->ub[j] > s->lb[j] + 1) infeasible = domainchgboundprop(s, j, '<', counter, s->lb[j] + 1);
    } else if (u > l + 1) {
      infeasible = domainchgboundprop(s, j, '<', counter, l + 1);
    }
    // Committed before the trial below, so that undoing the trial returns to the narrowed box
    // whose l and u the fallback uses.
    sync();
    if (infeasible) return true;
  }
  l = s->lb[j], u = s->ub[j];
  int infeasible = 0;
  if (l != u) {
    // Equal to the upper bound means fixing by raising the lower one; if that conflicts, the upper
    // bound drops to l instead.
    const bool up = v >= u;
    if (domainchgboundprop(s, j, up ? '>' : '<', counter, v)) {
      domainundo(s, counter);
      infeasible = domainchgboundprop(s, j, up ? '<' : '>', counter, up ? l : u);
    }
  }
  sync();
  return infeasible != 0;
}

// Fixes the listed columns of row i in priority order until the row is
// settled. True when the row's processing must end.
bool ShortRow::fixrow(int len, int i) {
  for (int k = 0; k < len; k++) {
    const int j = list[k];
    // Propagation from an earlier column in this list may already have fixed this one.
    if (fixed[j] || done[j]) continue;
    const double v = clampto(t[j], store->lb[j], store->ub[j]);
    if (std::fabs(v) > 1e10) {
      done[j] = 1;
      continue;
    }
    if (isint(vtype[j]) ? fixinteger(j, v) : fixcontinuous(j, v)) return true;
    if (isdomainstopped(store)) return true;
    if (store->ub[j] - store->lb[j] >= FREEGAP) done[j] = 1;
    if (settled(i)) return true;
  }
  return false;
}

}  // namespace

void updaterowfreecounts(Model *model, const DomainStore *store, IndexHeap *heap, char *fixed, int *freecount) {
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  for (int side = 0; side < 2; side++) {
    const int cnt = side ? store->nchgub : store->nchglb;
    const int32_t *chg = side ? store->chgub : store->chglb;
    for (int k = 0; k < cnt; k++) {
      const int j = chg[k];
      // A column can appear in both change lists; the fixed flag makes it count once. Indices from
      // n on are not model columns.
      if (j >= n || fixed[j] || store->ub[j] - store->lb[j] >= FREEGAP) continue;
      fixed[j] = 1;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        const int i = pd->vind[e];
        if (freecount[i] >= UNCOUNTED) continue;
        freecount[i]--;
        // A popped row still has its count lowered but has no heap key to change.
        if (heapcontainsint(heap, i)) heapsetkeyint(heap, i, -freecount[i]);
      }
    }
  }
}

int shortheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  const NodeData *nd = node->data;
  const NodeLpResult *lp = nd->lpresult;
  MipWork *mip = nd->mip;
  const ProblemData *pd = mip->model->pdata;
  if (!lp || !lp->x || pd->numconstrs == 0 || hasqcornl(mip->model)) return 0;
  ShortRow h(mipenv(mip), mip, counter);
  h.n = pd->numvars, h.m = pd->numconstrs;
  h.x = lp->x, h.d = lp->rc, h.vtype = mip->vtype;
  const int n = h.n, m = h.m;
  // An absolute work limit: the work done so far plus 10000 per row and column. The store and the
  // inner solve share it.
  const double b = getmipwork(mip, -1) + 1e4 * (m + n);
  h.store = createdomainglobal(h.env, mip, 1, 2, 1, 0, 0, b, counter);
  if (!h.store) return OOM;
  if (h.ended()) return 0;
  DomainStore *s = h.store;
  if (!h.fixed.alloc(n, 0) || !h.done.alloc(n, 0) || !h.freecount.alloc(m, 0) || !h.t.alloc(n, 0.0) ||
      !h.list.alloc(MAXROWLEN, 0) || !h.coef.alloc(MAXROWLEN, 0.0) || !h.prio.alloc(MAXROWLEN, 0.0) ||
      !h.moved.alloc(MAXROWLEN, 0))
    return OOM;
  if (heapnewint(h.env, m, &h.heap)) return OOM;
  for (int j = 0; j < n; j++) h.fixed[j] = s->ub[j] - s->lb[j] < FREEGAP;
  const MipRows *rw = s->rows;
  for (int i = 0; i < m; i++) {
    int c = 0;
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) c += !h.fixed[rw->ind[e]];
    h.freecount[i] = c;
    heapinsertint(h.heap, i, -c);
  }
  workcounteradd(counter, 2.0 * n + 2.0 * static_cast<double>(pd->numnz) + 3.0 * m);

  // At least 95% of n, or all but ten per row if that is more: n = 1000, m = 50 gives 950, while n
  // = 10000, m = 20 gives 9800.
  const int target = std::max(static_cast<int>(std::floor(0.95 * n)), n - 10 * m);
  while (getdomainchgcount(s) < target) {
    const int i = heappopint(h.heap, nullptr);
    if (i < 0) break;
    // Targets restart from the relaxation point within the current bounds, so repairs made for
    // earlier rows do not carry over; those made in one attempt do last into the next attempt on
    // this row.
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
      const int j = rw->ind[e];
      const double v = isint(h.vtype[j]) ? std::floor(h.x[j] + 0.5) : h.x[j];
      h.t[j] = clampto(v, s->lb[j], s->ub[j]);
    }
    workcounteradd(counter, 3.0 * static_cast<double>(rw->end[i] - rw->beg[i]));
    for (int a = 0; a < ATTEMPTS && !isdomaininfeas(s) && !h.settled(i); a++) {
      double r = 0;
      const int len = h.listfree(i, &r);
      if (len == 0 || len > MAXROWLEN) break;
      h.repair(len, i, r);
      h.prioritise(len, i);
      if (h.fixrow(len, i)) break;
    }
    if (h.ended()) return 0;
    if (checkmiplimits(mip, counter) != 1) return 0;
  }
  // The heap may have run empty before the target was reached; the box is then too open for an
  // inner solve.
  if (isdomaininfeas(s) || getdomainchgcount(s) < target) return 0;
  return solvesubmip(HEUR_SHORT, node, worker, s->lb, s->ub, -1, 1, objout, b, nullptr, nullptr, nullptr, counter);
}

}  // namespace tvk
