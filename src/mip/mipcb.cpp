#include "mip/mipcb.h"

#include <algorithm>

#include "env/errors.h"
#include "mip/decomp.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolvecb.h"
#include "runtime/malloc.h"
#include "mipsets/solpool.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"
#include "model/callback.h"

namespace tvk {

namespace {

int putdbl(void *out, double v) {
  *static_cast<double *>(out) = v;
  return 0;
}
int putint(void *out, int v) {
  *static_cast<int *>(out) = v;
  return 0;
}

double hostsense(const CallbackData *cb, const MipWork *mip) {
  const Model *m = cb->model ? cb->model : mip->model;
  return m && m->pdata && m->pdata->modelsense == -1 ? -1.0 : 1.0;
}

int poolcount(Env *env, const MipWork *mip) {
  const MipWork *t = mip->top ? mip->top : mip;
  PoolView v{};
  if (!t->solpool || viewsolpool(env, t->solpool, &v)) return 0;
  return v.count;
}

// A point of the record's space in the host model's columns: mapped to
// the top record's space, then through the host's presolve.
int hostvalues(CallbackData *cb, MipWork *mip, const double *x, double *out) {
  Model *host = cb->curmodel ? cb->curmodel : cb->model;
  if (!host || !host->pdata || !x) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int n = host->pdata->numvars;
  for (int j = 0; j < n; j++) out[j] = 1e101;
  MipWork *top = mip->top ? mip->top : mip;
  int tn = top->model->pdata->numvars;
  double *topx = envalloc<double>(cb->env, static_cast<size_t>(tn > 0 ? tn : 1));
  if (!topx) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = uncrushmipsol(mip, x, topx);
  if (!rc) rc = uncrushcbsol(cb, host, topx, out);
  envfree(cb->env, topx);
  return rc;
}

// The node relaxation's values in the host model's columns.
int nodevalues(CallbackData *cb, MipWork *mip, const NodeHandle *node, double *out) {
  const NodeData *d = node->data;
  if (!d || !d->lpresult || !d->lpresult->x) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return hostvalues(cb, mip, d->lpresult->x, out);
}

// Answers while the root solves independent components in rotation: the
// counts and bounds are the sums over the components, and the node codes
// come from the running component's own sub-search. 1 in *done when the
// code was answered here.
int decompcbget(CallbackData *cb, MipWork *mip, DecompProgress *d, int what, void *result, bool *done) {
  *done = true;
  double sense = hostsense(cb, mip);
  switch (what) {
    case 3001: case 5004: return putdbl(result, sense * std::max(getbestbound(mip, 2), d->boundsum + d->bound));
    case 3507: case 5500: return putdbl(result, sense * std::max(getbestbound(mip, 0), d->cboundsum + d->cbound));
    case 3002: case 5005: return putdbl(result, d->nodesum + d->nodes);
    case 3005: return putdbl(result, d->opensum + d->opennodes);
    case 3006: return putdbl(result, d->itersum + d->iters);
    case 3502: case 3505: case 3506: case 5001:
      if (!d->cbdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
      return TVKcbget(d->cbdata, what >= 5000 ? CB_MIPNODE : CB_MIP, what, result);
    case 5002: {
      if (!d->cbdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
      if (int rc = TVKcbget(d->cbdata, CB_MIPNODE, what, d->buf)) return rc;
      for (int p = 0; p < d->ncols; p++) d->full[d->cols[p]] = d->buf[p];
      d->refreshed = 1;
      return hostvalues(cb, mip, d->full, static_cast<double *>(result));
    }
    case 5007: return putint(result, -1);
    default: *done = false; return 0;
  }
}

}  // namespace

// The search's answers to callback queries at the MIP, MIPSOL and MIPNODE
// points; objectives and bounds in the host's sense.
int mipcbget(CallbackData *cb, int what, void *result) {
  MipWork *mip = cb->solver;
  if (!mip) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = cb->env;
  double sense = hostsense(cb, mip);
  const NodeHandle *node = what >= 5001 && what <= 5500 ? static_cast<const NodeHandle *>(cb->wheredata) : nullptr;
  if (DecompProgress *d = (mip->top ? mip->top : mip)->decompprogress) {
    bool done = false;
    int rc = decompcbget(cb, mip, d, what, result, &done);
    if (done) return rc;
  }
  switch (what) {
    case 3000: case 4003: case 5003: {
      double z = getincumbentobj(mip);
      return putdbl(result, z < 1e100 ? sense * z : 1e100 * sense);
    }
    case 3001: case 4004: case 5004: return putdbl(result, sense * getbestbound(mip, 2));
    case 3507: case 4502: case 5500: return putdbl(result, sense * getbestbound(mip, 0));
    case 3002: case 4005: case 5005: return putdbl(result, getnodecount(mip));
    case 3003: case 4006: case 5006: return putint(result, poolcount(env, mip));
    case 3004: {
      int count = 0;
      if (mip->cutpool) cutpoolcount(env, mip->cutpool, &count);
      return putint(result, count);
    }
    case 3005: return putdbl(result, getopennodecount(mip));
    case 3006: return putdbl(result, getitercount(mip));
    case 3007: case 4007: case 5008: return putint(result, countopenscen(mip));
    case 3501: case 3502: return putdbl(result, 0.0);
    case 4001: return TVK_ERROR_DATA_NOT_AVAILABLE;  // no vector with the call
    case 5001: {
      if (!node || !node->data) return TVK_ERROR_DATA_NOT_AVAILABLE;
      const NodeData *d = node->data;
      int st = d->lpresult ? d->lpresult->lpstatus : d->status == NODE_CUTOFF ? 6 : d->status == NODE_INFEASIBLE ? 3 : 1;
      return putint(result, st);
    }
    case 5002:
      if (!node) return TVK_ERROR_DATA_NOT_AVAILABLE;
      return nodevalues(cb, mip, node, static_cast<double *>(result));
    case 5007: return putint(result, -1);  // the branching column is chosen after the call
    default: return TVK_ERROR_CALLBACK;
  }
}

// The calling thread's worker context answers when it works for the same
// search as the record (a child record's search shares its top record's
// workers); every other thread is the caller's, context 0.
int mipcbthread(Env *, MipWork *mip, int *thread) {
  *thread = 0;
  const WorkerContext *w = threadworker();
  if (!mip || !w || !w->mip) return 0;
  const MipWork *a = w->mip->top ? w->mip->top : w->mip;
  const MipWork *b = mip->top ? mip->top : mip;
  if (a == b) *thread = w->index;
  return 0;
}

// The node values a MIP or MIPNODE call hands on: the node's state and,
// for a solved fractional node, its bound, number and LP iterations; the
// bound never below the search's best bound.
int mipcbnodevalues(CallbackData *cb) {
  const NodeHandle *node = static_cast<const NodeHandle *>(cb->wheredata);
  MipWork *mip = cb->solver;
  if (!node || !node->data || !mip) return 0;
  const NodeData *d = node->data;
  const MipWork *T = mip->top ? mip->top : mip;
  if (const DecompProgress *p = T->decompprogress) {
    cb->nodestatus = p->nodestatus;
    cb->nodeval2 = p->count2;
    cb->nodeval3 = p->count3;
    cb->nodebound = std::max(p->refsum + p->refobj, getbestbound(mip, 0));
    return 0;
  }
  double b = -1e100;
  cb->nodestatus = d->status;
  cb->nodeval2 = cb->nodeval3 = -1;
  if (d->status == NODE_BRANCH && d->lpresult) {
    b = d->bound;
    cb->nodeval2 = static_cast<int32_t>(std::min(node->number, 2e9));
    cb->nodeval3 = static_cast<int32_t>(std::min(d->lpresult->itercount, 2e9));
  }
  cb->nodebound = std::max(b, getbestbound(mip, 0));
  return 0;
}

// Rows a callback added at a node: the pool separates them into the
// relaxation at once, whose column copy and the domain store follow.
int mipcbaddedrows(CallbackData *cb) {
  auto *node = static_cast<NodeHandle *>(cb->wheredata);
  if (!node || !node->data || !cb->solver) return 0;
  MipWork *mip = node->data->mip;
  // In a parallel round the rows wait in the node's side effects.
  if (!mip->cutpool || isparallelsearch(mip)) return 0;
  WorkCounter counter{};
  int added = 0;
  int rc = promotepoolcuts(mip, nullptr, &counter);
  if (!rc) rc = sepcutpool(node, 0, nullptr, &added, &counter);
  if (!rc) rc = buildcutlistcols(mip, &mip->cutpool->relaxlist);
  if (!rc && mip->bounds && mip->bounds->global) rc = domainsync(mipenv(mip), mip->bounds->global, &counter);
  if (cb->workptr) *cb->workptr += counter.work;
  return rc;
}

// A callback asked for a restart: the first record's forced flag makes
// the next restart decision say yes, and the current record's restart
// level ends its root processing early.
int mipcbrestart(Env *, MipWork *mip) {
  if (!mip) return 0;
  MipWork *T = mip->top ? mip->top : mip;
  MipWork *C = T->current ? T->current : T;
  T->restartforced.store(1, std::memory_order_release);
  if (C->restartlevel < 1) C->restartlevel = 1;
  return 0;
}

// The node of the MIPNODE call in progress holds the solution until its
// side effects are flushed.
int addcbsol(CallbackData *cb, Model *model, const double *x, double *objval) {
  if (!cb->solver || !cb->wheredata) return TVK_ERROR_CALLBACK;
  WorkCounter counter{};
  int rc = queuecbsol(static_cast<NodeHandle *>(cb->wheredata), model, x, objval, &counter);
  if (cb->workptr) *cb->workptr += counter.work;
  return rc;
}

// A user cut is crushed into the presolved space of the search and filed
// in the pool (dropped quietly when presolve cannot express it); the pool
// re-separates at the node of the latest user cut. A lazy constraint of a
// search is never lost: the top record keeps it in its lazy list, which
// the relaxation takes in, or in the user's space when presolve cannot
// express it. Such a row cannot enter the relaxation, so a search that
// relied on it could put the same node back for ever: it stops with an
// error instead.
int addusercut(CallbackData *cb, Model *, MipWork *mip, void *node, int flags, int len, const int *ind,
               const double *val, char sense, double rhs) {
  if (!mip) return 0;
  MipWork *top = mip->top ? mip->top : mip;
  WorkCounter counter{};
  int rc = 0;
  bool parallel = node && isparallelsearch(top);
  if (flags == CUT_LAZY && parallel) {
    rc = crushusercut(top, len, ind, val, sense, rhs, CUT_LAZY, static_cast<NodeHandle *>(node), &counter);
  } else if (flags == CUT_LAZY) {
    int kept = top->origlazy ? top->origlazy->count : 0;
    rc = addlazyrow(top, len, ind, val, sense, rhs, 0, CUT_LAZY, &counter);
    if (!rc && top->origlazy && top->origlazy->count > kept)
      rc = unbuilt(cb ? cb->env : mipenv(mip), "lazy constraints that the presolved model cannot express");
  } else {
    rc = crushusercut(top, len, ind, val, sense, rhs, CUT_USER, node ? static_cast<NodeHandle *>(node) : nullptr,
                      &counter);
  }
  if (cb && cb->workptr) *cb->workptr += counter.work;
  return rc;
}

// Rows added while the root solves independent components in rotation
// would belong to no sub-model: the caller drops them.
int mipcbcomponents(CallbackData *, MipWork *mip, int *independent) {
  const MipWork *T = mip && mip->top ? mip->top : mip;
  *independent = T && T->decompprogress ? 1 : 0;
  return 0;
}

int mipcbcutignored(CallbackData *, MipWork *mip, int *first) {
  *first = 0;
  if (!mip) return 0;
  MipWork *top = mip->top ? mip->top : mip;
  if (!top->cutignoredwarned) *first = 1;
  top->cutignoredwarned = 1;
  return 0;
}

void resetcbreport(Env *env) { resetcbworksync(env); }

}  // namespace tvk
