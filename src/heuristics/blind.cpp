#include "heuristics/blind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/domain.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FIXED = 1e-10;      // bounds this close: the column is fixed
constexpr double SLACKTOL = 1e-6;    // a row side within this is met by the bounds
constexpr double NONZERO = 2e-5;     // a continuous SOS member pushed off zero by this
constexpr double LARGETARGET = 2e9;  // integer targets beyond this are not fixed at
constexpr double UNDEFINED = 1e100;  // relaxation values at or beyond this are not given

inline bool isintcol(char t) { return t == 'B' || t == 'I' || t == 'N'; }

inline bool unfixed(const DomainStore *d, int j) { return d->ub[j] - d->lb[j] > FIXED; }
inline bool differ(const DomainStore *d, int j) { return d->ub[j] != d->lb[j]; }

// Work a timer may still spend: 1e100 without a budget, 0 once spent.
double remaining(const WorkTimer *t, const WorkCounter *counter) {
  if (!worktimerhasbudget(t)) return 1e100;
  return std::max(0.0, worktimerbudget(t) - worktimerwork(t, counter));
}

// The record searches a model that another record's search derived.
inline bool hasparentmodel(const MipWork *mip) { return mip->parent != nullptr; }

// The sub-solves of a node forward the host's callback only from the
// search's own thread.
inline bool forwardsfrom(MipWork *mip, const WorkerContext *worker) {
  return !isparallelsearch(mip) && (!worker || worker->index == 0);
}

// Sorts the first count entries of cols by key (one per entry), largest
// first.
void sortdesc(int count, double *key, int32_t *cols) { sortdblintdesc(count, key, cols); }

// Row ratios of mode 2: per integer column the largest |a_ij| / r_i, with
// r_i the smallest integer coefficient magnitude of row i. True when some
// column reaches 2.
bool ratiokeys(MipWork *mip, double *rowmin, double *key, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  const char *vtype = mip->vtype;
  for (int i = 0; i < m; i++) rowmin[i] = 1e100;
  for (int j = 0; j < n; j++) {
    if (!isintcol(vtype[j])) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      rowmin[pd->vind[e]] = std::min(rowmin[pd->vind[e]], std::fabs(pd->vval[e]));
    workcounteradd(counter, 3.0 * pd->vlen[j] + 3.0);
  }
  bool any = false;
  for (int j = 0; j < n; j++) {
    key[j] = 1.0;
    if (!isintcol(vtype[j])) continue;
    double c = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double r = rowmin[pd->vind[e]];
      if (r > 0 && r < 1e100) c = std::max(c, std::fabs(pd->vval[e]) / r);
    }
    key[j] = std::max(1.0, c + pd->vlen[j] * 1e-10);
    any = any || key[j] >= 2;
    workcounteradd(counter, 4.0 * pd->vlen[j] + 4.0);
  }
  return any;
}

// Row locks of column j in the store: up counts the rows that raising it
// may violate, down those that lowering it may violate.
void rowlocks(const DomainStore *d, int j, int *up, int *down, WorkCounter *counter) {
  const ProblemData *pd = d->model->pdata;
  *up = *down = 0;
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    const int i = pd->vind[e];
    const double a = pd->vval[e];
    if (d->maxinf[i] > 0 || d->maxact[i] > SLACKTOL) ++*(a > 0 ? up : down);
    if (d->rowsense[i] == '=' && (d->mininf[i] > 0 || d->minact[i] < -SLACKTOL)) ++*(a < 0 ? up : down);
  }
  workcounteradd(counter, 7.0 * pd->vlen[j]);
}

// Moves entry k of the list to the front; the entries before it move one
// place back.
void tofront(int32_t *cols, int k, WorkCounter *counter) {
  const int32_t c = cols[k];
  for (int i = k; i > 0; i--) cols[i] = cols[i - 1];
  cols[0] = c;
  workcounteradd(counter, k);
}

// One call's private state, released on every way out.
struct Blind {
  Env *env;
  MipWork *mip;
  NodeHandle *node;
  WorkerContext *worker;
  WorkCounter *counter;
  WorkTimer timer{};
  DomainStore *store = nullptr;
  MipBuf<int32_t> cols;
  int count = 0;
  bool checks = false;  // presolve checks of the partly fixed model
  int fixedcount = 0;   // integer columns fixed by the walk

  Blind(Env *e, MipWork *w, NodeHandle *nd, WorkerContext *wk, WorkCounter *c)
      : env(e), mip(w), node(nd), worker(wk), counter(c), cols(e) {}
  ~Blind() {
    if (store) freedomainstore(env, &store);
  }
  double own() const { return remaining(&timer, counter); }
  bool ownspent() const { return worktimerbudgetspent(&timer, counter) != 0; }

  bool fixcolumn(int j, const double *xbar);
  int presolvecheck(int *outcome);
  // Walks the list; *failpos the failing position (-1 none), *stop set
  // when the call must end quietly.
  int round(const double *xbar, int *failpos, bool *stop);
};

// Fixes column j of the walk; true when the store became infeasible.
bool Blind::fixcolumn(int j, const double *xbar) {
  DomainStore *d = store;
  const ProblemData *pd = mip->model->pdata;
  const double l = d->lb[j], u = d->ub[j];
  if (isintcol(mip->vtype[j])) {
    const double y = xbar ? xbar[j] : UNDEFINED;
    double target;
    if (std::fabs(y) < UNDEFINED && std::fabs(y - std::floor(y + 0.5)) <= env->IntFeasTol) {
      target = std::min(std::max(std::floor(y + 0.5), l), u);
    } else {
      int up = 0, down = 0;
      rowlocks(d, j, &up, &down, counter);
      const bool lower = up > down || (up == down && pd->obj[j] >= 0);
      target = lower ? l : u;
      if (std::fabs(target) > LARGETARGET) {
        const double other = lower ? u : l;
        target = std::fabs(other) < 1e30 ? other : 0.0;
      }
    }
    if (narrowintdomain(d, j, counter, target) || isdomaininfeas(d)) return true;
    if (!unfixed(d, j)) fixedcount++;
    return false;
  }
  // A continuous SOS member: nonzero when lowering it may violate a row,
  // else at 0 when it may be.
  int up = 0, down = 0;
  rowlocks(d, j, &up, &down, counter);
  int infeasible = 0;
  if (down == 0 && l <= env->FeasibilityTol && u >= -env->FeasibilityTol) {
    infeasible = domainchgboundprop(d, j, '<', counter, 0.0);
    if (!infeasible) infeasible = domainchgboundprop(d, j, '>', counter, 0.0);
  } else if (u < FIXED) {
    infeasible = domainchgboundprop(d, j, '<', counter, -NONZERO);
  } else {
    infeasible = domainchgboundprop(d, j, '>', counter, NONZERO);
  }
  domaincommit(d);
  return infeasible || isdomaininfeas(d);
}

// Presolves the model over the store's bounds; *outcome the presolve's
// status, -1 when presolve left no model (it decided every column).
int Blind::presolvecheck(int *outcome) {
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  *outcome = 0;
  // '>' rows are held negated: every inequality reads as '<'.
  MipBuf<char> sense(env);
  if (!sense.alloc(static_cast<size_t>(m), '<')) return OOM;
  for (int i = 0; i < m; i++)
    if (pd->sense[i] == '=') sense[i] = '=';
  Model *sub = nullptr;
  int rc = loadmodelinternal(env, &sub, 1, 1, nullptr, n, m, 1, pd->objcon, pd->obj, sense.p, pd->rhs, pd->vbeg,
                             pd->vlen, pd->vind, pd->vval, store->lb, store->ub, mip->vtype, 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr, 0);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(sub);
  for (int k = 0; !rc && k < pd->numsos; k++) {
    const int beg = 0, type = pd->sostype[k];
    rc = TVKaddsos(h, 1, pd->sosbeg[k + 1] - pd->sosbeg[k], &type, &beg, pd->sosind + pd->sosbeg[k],
                   pd->soswt + pd->sosbeg[k]);
  }
  if (!rc) rc = applypendingchanges(sub);
  if (!rc) {
    setsubmipparams(sub->env, env, 1, counter, 1e100, own(), 1e100);
    if (forwardsfrom(mip, worker)) rc = forwardcallback(mip->model, sub);
  }
  if (!rc) rc = presolvemip(sub, sub->env->TORV_PAR_PREPROBE, nullptr, counter, outcome);
  if (!rc && *outcome == 0 && !sub->presolved && sub->presolverec) *outcome = -1;
  if (sub) freemodelinternal(&sub);
  return rc;
}

int Blind::round(const double *xbar, int *failpos, bool *stop) {
  DomainStore *d = store;
  *failpos = -1;
  *stop = false;
  const int n = mip->model->pdata->numvars;
  for (int i = 0; i < count; i++) {
    const int j = cols[i];
    workcounteradd(counter, 6);
    if (unfixed(d, j)) {
      setdomainbudget(d, own());
      if (fixcolumn(j, xbar)) {
        *failpos = i;
        return 0;
      }
      if (checks && i < 0.1 * count && getdomainchgcount(d) > 0.75 * n) {
        int outcome = 0;
        if (int rc = presolvecheck(&outcome)) return rc;
        if (outcome == TVK_INFEASIBLE || outcome == TVK_INF_OR_UNBD) {
          *failpos = i;
          return 0;
        }
        if (outcome == -1) return 0;
        checks = false;
      }
    }
    if ((i % 100 == 99 && checkmiplimits(mip, counter) != 1) || isdomainstopped(d) || ownspent()) {
      *stop = true;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int blindorder(MipWork *mip, const DomainStore *d, int mode, int32_t *cols, int *count, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars;
  const char *vtype = mip->vtype;
  Env *env = mipenv(mip);
  *count = 0;
  MipBuf<double> key(env);
  MipBuf<char> listed(env);
  if (!key.alloc(static_cast<size_t>(n), 0.0) || !listed.alloc(static_cast<size_t>(n), 0)) return OOM;
  int c = 0;
  auto candidate = [&](int j) { return isintcol(vtype[j]) && pd->vlen[j] > 1 && differ(d, j); };

  if (mode == 0 || mode == 1 || mode == 3 || mode == 4) {
    bool wide = false;
    for (int k = 0; k < n; k++) {
      const int j = mode == 1 ? n - 1 - k : k;
      if (!candidate(j)) continue;
      cols[c] = j;
      if (mode == 3) key[c] = pd->vlen[j] + pd->obj[j] * 1e-12;
      if (mode == 4) {
        key[c] = pd->obj[j] * 1e-12 - (d->ub[j] - d->lb[j]);
        wide = wide || d->ub[j] - d->lb[j] >= 1.5;
      }
      c++;
    }
    workcounteradd(counter, 5.0 * n);
    if (mode == 4 && !wide) return 0;
    if (mode >= 3) {
      sortdesc(c, key.p, cols);
      workcounteradd(counter, (mode == 3 ? 7.0 : 8.0) * n);
    }
  } else if (mode == 2) {
    MipBuf<double> rowmin(env);
    if (!rowmin.alloc(static_cast<size_t>(pd->numconstrs), 0.0)) return OOM;
    if (!ratiokeys(mip, rowmin.p, key.p, counter)) return 0;
    for (int j = 0; j < n; j++) cols[j] = j;
    sortdesc(n, key.p, cols);
    for (int k = 0; k < n; k++)
      if (isintcol(vtype[cols[k]]) && differ(d, cols[k])) cols[c++] = cols[k];
    workcounteradd(counter, 5.0 * n);
  }
  for (int k = 0; k < c; k++) listed[cols[k]] = 1;

  if (pd->numsos > 0) {
    const int first = c;
    for (int t = 0; t < pd->sosbeg[pd->numsos]; t++) {
      const int j = pd->sosind[t];
      if (vtype[j] != 'C' || listed[j]) continue;
      listed[j] = 1;
      key[c - first] = pd->vlen[j] - pd->obj[j] * 1e-12;
      cols[c++] = j;
    }
    sortdesc(c - first, key.p, cols + first);
    workcounteradd(counter, 6.0 * n);
  }
  workcounteradd(counter, 2.0 * c + 5.0 * n);
  for (int j = 0; j < n; j++)
    if (!listed[j] && isintcol(vtype[j]) && differ(d, j)) cols[c++] = j;
  *count = c;
  return 0;
}

int blindheur(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkTimer *budgettimer,
              WorkCounter *counter) {
  return blindheurtraced(node, worker, mode, objout, budgettimer, counter, nullptr);
}

int blindheurtraced(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkTimer *budgettimer,
                    WorkCounter *counter, BlindTrace *trace) {
  double dummy = 1e100;
  if (!objout) objout = &dummy;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  if (hasqcornl(model)) return 0;

  const NodeLpResult *lp = node->data->lpresult;
  const double *xbar = lp && lp->x ? lp->x : nullptr;
  const double nnz = static_cast<double>(pd->numnz);
  const bool insub = env->submiplevel != 0;
  double budget = 100 * nnz + 1e6;
  switch (env->TORV_PAR_BLINDHEUR) {
    case 0:
      return 0;
    case 1:
      if (!xbar) return 0;
      break;
    case 2:
      budget = 1000 * nnz + 1e7;
      break;
    default:
      if ((!xbar && hasparentmodel(mip)) || env->TORV_PAR_FEASHELPER == -2 || insub) return 0;
  }

  Blind b(env, mip, node, worker, counter);
  b.checks = node->data->depth == 0 && getworkercutoff(worker, mip) >= 5e99 && !insub;
  worktimerinitstart(&b.timer, counter, 0);
  worktimersetbudget(&b.timer, budget);
  auto finish = [&](int rc) {
    worktimerstop(&b.timer, counter);
    return rc;
  };

  b.store = createdomainglobal(env, mip, 1, 2, 1, 0, 0, budget, counter);
  if (!b.store) return finish(OOM);
  DomainStore *d = b.store;
  if (isdomaininfeas(d) || isdomainstopped(d) || b.ownspent()) return finish(0);
  if (!b.cols.alloc(static_cast<size_t>(pd->numvars), 0)) return finish(OOM);
  if (int rc = blindorder(mip, d, mode, b.cols.p, &b.count, counter)) return finish(rc);
  if (b.count == 0) return finish(0);

  for (int r = 0;; r++) {
    if (trace) {
      trace->rounds = r + 1;
      if (r < 2) {
        trace->count[r] = b.count;
        if (trace->order[r]) std::memcpy(trace->order[r], b.cols.p, sizeof(int32_t) * static_cast<size_t>(b.count));
      }
    }
    b.fixedcount = 0;
    int failpos = -1;
    bool stop = false;
    if (int rc = b.round(xbar, &failpos, &stop)) return finish(rc);
    if (stop || (budgettimer && worktimerbudgetspent(budgettimer, counter))) {
      if (trace) trace->stopped = 1;
      return finish(0);
    }
    if (failpos < 0) {
      if (isdomaininfeas(d) || b.fixedcount == 0) return finish(0);
      worktimerstop(&b.timer, counter);
      const double rest = budgettimer ? remaining(budgettimer, counter) : 1e100;
      int status = 0;
      int rc = solvesubmip(HEUR_BLIND, node, worker, d->lb, d->ub, -1, 1, objout, rest, &status, nullptr, nullptr,
                           counter);
      if (trace) trace->substatus = status;
      return rc;
    }
    // The column that failed goes first in the second and last round.
    if (r == 1) return finish(0);
    tofront(b.cols.p, failpos, counter);
    setdomainbudget(d, b.own());
    if (int rc = domainload(env, d, nullptr, getgloballb(mip), getglobalub(mip), counter)) return finish(rc);
    if (isdomainstopped(d)) return finish(0);
  }
}

}  // namespace tvk
