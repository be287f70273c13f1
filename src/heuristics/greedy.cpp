#include "heuristics/greedy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/miprows.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FREEGAP = 1e-10;   // a column with a narrower box is fixed
constexpr double SCOREFLOOR = 1e-6;
constexpr double CHANGESHARE = 0.95;  // the fixing target as a share of the columns
constexpr int ROWSTEPS = 100;         // moves within one row

inline bool isint(char t) { return t == 'B' || t == 'I' || t == 'N'; }
inline double clampto(double v, double l, double u) { return std::max(l, std::min(u, v)); }

// One call of the greedy row heuristic: the store, the candidate lists
// and the timer of the bound changes, released on every way out.
struct Greedy {
  Env *env;
  MipWork *mip;
  WorkCounter *counter;
  const double *x, *d, *y;
  const char *vtype;
  int n = 0, m = 0;
  DomainStore *store = nullptr;
  WorkTimer timer{};
  MipBuf<int32_t> items;
  MipBuf<double> keys;
  MipBuf<int8_t> dirs;
  double target = 0;  // change count at which the phases stop
  bool conflict = false;
  bool halted = false;  // a limit of the search ended the call

  Greedy(Env *e, MipWork *w, WorkCounter *c) : env(e), mip(w), counter(c), items(e), keys(e), dirs(e) {}
  ~Greedy() {
    if (store) freedomainstore(env, &store);
  }

  bool ended() const { return isdomaininfeas(store) || isdomainstopped(store); }
  bool belowtarget() const { return getdomainchgcount(store) < target; }
  bool spent() const { return worktimerbudgetspent(&timer, counter) != 0; }

  // Narrows integer column j to target t, timed; true on a conflict.
  bool narrow(int j, double t) {
    worktimerstart(&timer, counter);
    int inf = narrowintdomain(store, j, counter, t);
    worktimerstop(&timer, counter);
    return inf != 0;
  }

  // True when every free column of row i is integer with |a_ij| >= delta - 1e-6.
  bool coversgap(int i, double delta) const {
    const MipRows *rw = store->rows;
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
      int j = rw->ind[e];
      if (store->lb[j] >= store->ub[j]) continue;
      if (!isint(vtype[j]) || std::fabs(rw->val[e]) < delta - 1e-6) return false;
    }
    return true;
  }

  double rowscore(int i) const { return std::max(std::fabs(y[i]), SCOREFLOOR); }
  bool unbounded(int i) const { return store->mininf[i] > 0 || store->maxinf[i] > 0; }

  int rowphase(bool cover, int *count);
  bool collectstep(int *count);
  bool collectcover(int *count);
  void settlerows(int count, bool cover);
  int columnphase(bool integral);
};

// Candidates of the step phase: rows one step from a bound (direction +1
// down, -1 up). False when a limit ended the scan.
bool Greedy::collectstep(int *count) {
  const DomainStore *s = store;
  int c = 0;
  for (int i = 0; i < m; i++) {
    if (i % 1000 == 999 && checkmiplimits(mip, counter) != 1) return false;
    if (unbounded(i)) continue;
    double lo = s->minact[i], hi = s->maxact[i], delta = 0;
    int dir = 0;
    if (s->rowsense[i] == '=' && lo < -9.999999999999999e-6 && hi > -1e-6) dir = -1, delta = -lo;
    else if (hi > 9.999999999999999e-6 && lo < 1e-6) dir = 1, delta = hi;
    workcounteradd(counter, 2.0 * static_cast<double>(s->rows->end[i] - s->rows->beg[i]) + 2.0);
    if (!dir || !coversgap(i, delta)) continue;
    items[c] = i, dirs[c] = static_cast<int8_t>(dir), keys[c] = rowscore(i);
    c++;
  }
  *count = c;
  return true;
}

// Candidates of the covering phase: rows whose activity at x reaches the
// right-hand side and that one move of a free column can settle.
bool Greedy::collectcover(int *count) {
  const DomainStore *s = store;
  const MipRows *rw = s->rows;
  int c = 0;
  for (int i = 0; i < m; i++) {
    if (i % 1000 == 999 && checkmiplimits(mip, counter) != 1) return false;
    if (unbounded(i)) continue;
    double lo = s->minact[i], hi = s->maxact[i];
    if (!(lo < hi - 1e-6)) continue;
    double act = 0;
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) act += rw->val[e] * x[rw->ind[e]];
    workcounteradd(counter, 3.0 * static_cast<double>(rw->end[i] - rw->beg[i]) + 2.0);
    if (!(act > s->rhs[i] - 1e-6)) continue;
    if (s->rowsense[i] == '=' && hi > 1e-6 && coversgap(i, hi))
      items[c] = i, dirs[c] = -1, keys[c] = rowscore(i), c++;
    if (lo < -1e-6 && coversgap(i, -lo)) items[c] = i, dirs[c] = 1, keys[c] = rowscore(i), c++;
  }
  *count = c;
  return true;
}

// Works the sorted candidate rows: in each, repeatedly the free column with
// the most room goes to the value one step inside its bound.
void Greedy::settlerows(int count, bool cover) {
  const DomainStore *s = store;
  const MipRows *rw = s->rows;
  for (int k = 0; k < count; k++) {
    if (!belowtarget() || (k % 5 == 0 && checkmiplimits(mip, counter) != 1) || spent()) return;
    const int i = items[k], dir = dirs[k];
    // Down (step) and +1 (cover) rows are settled once the maximum activity
    // holds; up and -1 rows once the minimum activity reaches the rhs.
    const bool bymax = dir > 0;
    auto settled = [&]() {
      if (bymax ? s->maxact[i] < 1e-6 : s->minact[i] > -1e-6) return true;
      return s->maxact[i] - s->minact[i] < 1e-10;
    };
    if (bymax ? s->maxact[i] < 1e-6 : s->minact[i] > -1e-6) continue;
    for (int step = 0; step < ROWSTEPS; step++) {
      int best = -1;
      double room = -1e100, tbest = 0;
      for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
        int j = rw->ind[e];
        double l = s->lb[j], u = s->ub[j];
        if (!(l < u - FREEGAP)) continue;
        bool toupper = cover ? dir * rw->val[e] < 0 : dir * rw->val[e] > 0;
        double r = toupper ? u - x[j] : x[j] - l;
        if (r > room) room = r, best = j, tbest = toupper ? u - 1 : l + 1;
      }
      workcounteradd(counter, 3.0 * static_cast<double>(rw->end[i] - rw->beg[i]));
      if (best < 0) break;
      if (narrow(best, tbest)) {
        conflict = true;
        return;
      }
      if (isdomainstopped(s)) return;
      if (s->ub[best] - s->lb[best] >= FREEGAP || settled()) break;
    }
    if (isdomainstopped(s)) return;
  }
}

// One row phase (cover: the covering rows, else the step rows). 0 or 10001.
int Greedy::rowphase(bool cover, int *count) {
  *count = 0;
  if (2.0 * m > 2e9 || ended() || conflict || halted) return 0;
  bool full = cover ? collectcover(count) : collectstep(count);
  if (!full) {
    halted = true;
    return 0;
  }
  MipBuf<int32_t> order(env);
  MipBuf<int32_t> rows(env);
  MipBuf<int8_t> ds(env);
  if (!order.alloc(*count, 0) || !rows.alloc(*count, 0) || !ds.alloc(*count, 0)) return OOM;
  for (int k = 0; k < *count; k++) order[k] = k;
  sortdblintdesc(*count, keys.p, order.p);
  for (int k = 0; k < *count; k++) rows[k] = items[order[k]], ds[k] = dirs[order[k]];
  for (int k = 0; k < *count; k++) items[k] = rows[k], dirs[k] = ds[k];
  workcounteradd(counter, 5.0 * *count);
  settlerows(*count, cover);
  return 0;
}

// Fixes the free integer columns at their rounded relaxation values:
// integral ones by reduced cost (then objective), or fractional ones
// closest to an integer first. 0 or 10001.
int Greedy::columnphase(bool integral) {
  const double tol = store->intfeastol;
  const double *obj = mip->model->pdata->obj;
  int c = 0;
  for (int j = 0; j < n; j++) {
    if (!isint(vtype[j]) || !(store->lb[j] < store->ub[j])) continue;
    const bool isintegral = tol >= x[j] - std::floor(x[j] + tol);
    if (isintegral != integral) continue;
    double f = x[j] - std::floor(x[j]);
    items[c] = j;
    keys[c] = integral ? (d ? std::max(std::fabs(d[j]), SCOREFLOOR) : SCOREFLOOR) : -std::min(f, 1 - f);
    c++;
  }
  workcounteradd(counter, 2.0 * n);
  sortdblintdesc(c, keys.p, items.p);
  if (integral) {
    int t = c;
    while (t > 0 && keys[t - 1] <= SCOREFLOOR) t--;
    for (int k = t; k < c; k++) keys[k] = std::fabs(obj[items[k]]);
    sortdblintdesc(c - t, keys.p + t, items.p + t);
  }
  for (int k = 0; k < c; k++) {
    if (!belowtarget() || (k % 100 == 0 && checkmiplimits(mip, counter) != 1)) break;
    if (!integral && (spent() || conflict)) break;
    const int j = items[k];
    if (!(store->lb[j] < store->ub[j])) continue;
    if (narrow(j, clampto(std::floor(x[j] + 0.5), store->lb[j], store->ub[j]))) {
      conflict = true;
      break;
    }
    if (isdomainstopped(store)) break;
  }
  return 0;
}

}  // namespace

int greedyheur(NodeHandle *node, WorkerContext *worker, int, double *objout, WorkCounter *counter, double budget) {
  if (objout) *objout = 1e100;
  const NodeData *nd = node->data;
  const NodeLpResult *lp = nd->lpresult;
  if (!lp || !lp->x || !lp->pi) return 0;
  MipWork *mip = nd->mip;
  const ProblemData *pd = mip->model->pdata;
  Greedy g(mipenv(mip), mip, counter);
  g.n = pd->numvars, g.m = pd->numconstrs;
  g.x = lp->x, g.d = lp->rc, g.y = lp->pi;
  g.vtype = mip->vtype;
  g.target = CHANGESHARE * g.n;
  worktimerinit(&g.timer, 0);
  worktimersetbudget(&g.timer, 1000.0 * static_cast<double>(pd->numnz) + 1e8);
  const double b = std::min(budget, getmipwork(mip, -1) + 1e4 * (g.m + g.n));

  // The node's column bounds with the global row bounds.
  const size_t all = static_cast<size_t>(g.n + g.m);
  MipBuf<double> lb(g.env), ub(g.env);
  if (!lb.alloc(all, 0.0) || !ub.alloc(all, 0.0)) return OOM;
  const double *nl = getnodelb(node), *nu = getnodeub(node);
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  for (size_t e = 0; e < all; e++) {
    bool col = e < static_cast<size_t>(g.n);
    lb[e] = col ? nl[e] : gl[e];
    ub[e] = col ? nu[e] : gu[e];
  }
  g.store = createdomain(g.env, mip, mip->model, lb.p, ub.p, 1, 2, 1, b, 0, 0, counter);
  if (!g.store) return OOM;
  if (g.ended()) return 0;
  const size_t cap = static_cast<size_t>(std::max(2 * g.m, g.n)) + 1;
  if (!g.items.alloc(cap, 0) || !g.keys.alloc(cap, 0.0) || !g.dirs.alloc(cap, 0)) return OOM;

  int count = 0;
  if (int rc = g.rowphase(false, &count)) return rc;
  if (int rc = g.rowphase(true, &count)) return rc;
  if (g.ended() || g.halted) return 0;
  if (!g.conflict)
    if (int rc = g.columnphase(true)) return rc;
  if (g.ended()) return 0;
  if (!g.conflict)
    if (int rc = g.columnphase(false)) return rc;
  if (g.ended()) return 0;
  if (hasqcornl(mip->model) && getdomainchgcount(g.store) < 0.8 * g.n) return 0;
  return solvesubmip(HEUR_GREEDY, node, worker, g.store->lb, g.store->ub, -1, 1, objout, b, nullptr, nullptr, nullptr,
                     counter);
}

int greedyfixheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double share) {
  if (objout) *objout = 1e100;
  const NodeData *nd = node->data;
  const NodeLpResult *lp = nd->lpresult;
  if (!lp || !lp->x || !lp->rc) return 0;
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  const double b = getmipwork(mip, -1) + 1e4 * (m + n);
  const double *gl = getgloballb(mip);
  MipBuf<int32_t> cols(env);
  MipBuf<double> keys(env), targets(env);
  if (!cols.alloc(n, 0) || !keys.alloc(n, 0.0) || !targets.alloc(n, 0.0)) return OOM;
  int c = 0;
  for (int j = 0; j < n; j++) {
    if (!(lp->x[j] - gl[j] < 1e-5)) continue;
    cols[c] = j, keys[c] = std::fabs(lp->rc[j]);
    c++;
  }
  workcounteradd(counter, 2.0 * n);
  if (c < share * n) return 0;
  sortdblintdesc(c, keys.p, cols.p);
  for (int k = 0; k < c; k++) targets[k] = gl[cols[k]];
  // Every listed column is fixed at its bound; what is left free is
  // completed by the sub-MIP.
  return fixandpropagate(HEUR_GREEDYFIX, node, worker, c, cols.p, nullptr, targets.p, c, 1.0, b, 0, 0, objout,
                         nullptr, nullptr, 1, counter);
}

}  // namespace tvk
