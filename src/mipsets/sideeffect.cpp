// The side-effects record of a node and its solution side: node,
// heuristic and sub-MIP solutions are queued in parallel search (or while
// the node defers them) and submitted at once otherwise; callback
// solutions are completed, queued and flushed through the saved-solution
// store and the record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "mip/mip.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/start.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "lp/solrec.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Solutions found at a node are either submitted straight away or copied into a record hung on
// that node, and one routine shared by node, heuristic and sub-MIP solutions makes that choice.
// The record is created on first use, and solutions still queued when it is freed are dropped with
// it. Callback solutions take a second route: they are completed or checked for feasibility when
// queued, then evaluated again against the current cutoff and submitted in arrival order by a
// later flush.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double UNDEF = 1e101;

MipWork *mipof(const NodeHandle *node) { return node->data->mip; }

// Keeps the queue in descending objective, so getpendingcutoff can read the best value from its
// end. A new solution goes in front of the first entry that is not worse: with objectives 9, 7, 5
// and a new 7, at becomes 1 and the order is 9, new 7, old 7, 5.
int queuesol(NodeHandle *node, const double *x, const double *orig, int nodelp, int source, double objective) {
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  if (int rc = newsideeffects(node)) return rc;
  SideEffects *se = node->data->sideeffects;
  if (se->solcount >= se->solcap) {
    if (!envresize(env, &se->sols, static_cast<size_t>(se->solcap) + 1)) return OOM;
    se->sols[se->solcap++] = PoolEntry{1e100, 0, 0, nullptr};
  }
  // The entry is completed outside the array, so a failed copy leaves the solutions already queued
  // as they were.
  PoolEntry e{1e100, 0, 0, nullptr};
  const MipWork *T = mip->top;
  int origlen = T->presolve ? T->presolve->origcols : T->model->pdata->numvars;
  if (int rc = setpoolentry(env, &e, mip->model->pdata->numvars, origlen, x, orig, source, objective, 0, 0, 0))
    return rc;
  e.sol->flag = nodelp;
  int at = se->solcount;
  for (int k = 0; k < se->solcount; k++)
    if (!(se->sols[k].obj > objective)) {
      at = k;
      break;
    }
  for (int k = se->solcount; k > at; k--) se->sols[k] = se->sols[k - 1];
  se->sols[at] = e;
  se->solcount++;
  return 0;
}

}  // namespace

// Can be called before each use, since an existing record is kept. Zeroed memory gives zero counts
// and null arrays, and only the cut list needs its own setup. The node gets the pointer last, so a
// failed allocation leaves it without a record.
int newsideeffects(NodeHandle *node) {
  NodeData *d = node->data;
  if (d->sideeffects) return 0;
  SideEffects *se = envzalloc<SideEffects>(mipenv(d->mip), 1);
  if (!se) return OOM;
  initcutlist(&se->cuts);
  d->sideeffects = se;
  return 0;
}

// Elements go before the arrays that point to them, and the counts in the record are needed for
// that, so the record itself goes last.
void freesideeffects(Env *env, SideEffects **sep) {
  if (!sep || !*sep) return;
  SideEffects *se = *sep;
  for (int k = 0; k < se->solcount; k++) clearsol(env, &se->sols[k]);
  envfree(env, se->sols);
  for (int k = 0; k < se->cbcount; k++) envfree(env, se->cbsols[k]);
  envfree(env, se->cbsols);
  clearcutlist(env, &se->cuts);
  freecutlist(env, &se->cuts);
  envfree(env, se->excluded);
  envfree(env, se->bdcols);
  envfree(env, se->bdsenses);
  envfree(env, se->bdvalues);
  envfree(env, se->impls);
  for (int k = 0; k < se->cliquecount; k++) envfree(env, se->cliques[k]);
  envfree(env, se->cliquesizes);
  envfree(env, se->cliques);
  envfree(env, se->substmarks);
  envfree(env, se->substrep);
  envfree(env, se->substcol);
  envfree(env, se->substscale);
  envfree(env, se->substoffset);
  for (double *f : se->fps) envfree(env, f);
  envfreep(env, sep);
}

int queuenodesol(NodeHandle *node, WorkerContext *worker, const double *x, const double *orig, int nodelp,
                 int source, double *outobj, WorkCounter *counter, double objective) {
  MipWork *mip = mipof(node);
  if (isparallelsearch(mip) || node->data->deferflag != 0) {
    double wc = worker ? getworkercutoff(worker, mip) : getcutoff(mip);
    // A solution with source 0 is queued even when it does not beat the cutoff. Others are dropped
    // here with return value 0 and outobj left untouched.
    if (source != 0 && !(objective < wc)) return 0;
    if (int rc = queuesol(node, x, orig, nodelp, source, objective)) return rc;
    if (outobj) *outobj = objective;
    // Queueing does not change the pool, so the worker's own cutoffs are lowered to let it prune
    // at once. A solution given only in the original space lowers neither of them.
    if (x && worker) {
      worker->cutoff = std::min(worker->cutoff, cutoffforobj(mip, objective));
      int s = solscenario(mip, x);
      if (s >= 0 && s < worker->scencount && worker->scencutoffs)
        worker->scencutoffs[s] = std::min(worker->scencutoffs[s], cutoffforobj(mip, objective));
    }
    return 0;
  }
  int o = 0;
  // Must be read before the submission, which may replace the incumbent; the comparison further
  // down depends on the old value.
  double before = getincumbentobj(mip);
  if (x) {
    if (int rc = addmipsol(mip, node, x, nodelp, source, 1, &o, counter)) return rc;
  } else {
    if (int rc = submitmipsol(nullptr, mip->top, orig, 0, 1, source, &o, counter)) return rc;
  }
  if (o > 0 && outobj) *outobj = objective;
  if (source == 0 && o == 1 && getincumbentobj(mip) < before && mip->top->solpool)
    mip->top->solpool->incnode = node->number;
  // A node solution answered with -1 marks its node rejected, unless the node was requeued or
  // something still refers to it.
  if (source == 0 && o == -1 && node->data->status != NODE_REQUEUED && node->refs == 0)
    node->data->status = NODE_REJECTED;
  return 0;
}

int addheursol(NodeHandle *node, WorkerContext *worker, const double *x, int source, double *outobj,
               WorkCounter *counter, double objective) {
  return queuenodesol(node, worker, x, nullptr, 0, source, outobj, counter, objective);
}

int addnodelpsol(NodeHandle *node, WorkerContext *worker, const double *x, WorkCounter *counter, double objective) {
  return queuenodesol(node, worker, x, nullptr, 1, 0, nullptr, counter, objective);
}

int addsubmipsol(NodeHandle *node, WorkerContext *worker, const double *orig, int source, double *outobj,
                 WorkCounter *counter, double objective) {
  return queuenodesol(node, worker, nullptr, orig, 0, source, outobj, counter, objective);
}

// The smaller of the incumbent objective and the best queued one. With an incumbent of 8 and
// queued objectives 9 and 6, the last entry gives 6.
double getpendingcutoff(NodeHandle *node) {
  double c = getincumbentobj(mipof(node));
  const SideEffects *se = node->data->sideeffects;
  if (se && se->solcount > 0) c = std::min(c, se->sols[se->solcount - 1].obj);
  return c;
}

double incumbentnodenumber(MipWork *mip) {
  const MipWork *t = mip->top ? mip->top : mip;
  return t->solpool ? t->solpool->incnode : -1.0;
}

void releasesepcutcols(NodeHandle *node) {
  if (node->data->sideeffects) freecutlistcols(mipenv(node->data->mip), &node->data->sideeffects->cuts);
}

int queuecbsol(NodeHandle *node, Model *model, const double *values, double *objval, WorkCounter *counter) {
  if (!node || !node->data || !node->data->mip) return TVK_ERROR_CALLBACK;
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  if (int rc = newsideeffects(node)) return rc;
  SideEffects *se = node->data->sideeffects;
  double cutoff = getcutoff(mip);
  int n = model->pdata->numvars;
  double *full = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!full) return OOM;
  double obj = 1e100;
  bool partial = false;
  // One value at or above 1e101 is enough to send the whole vector through completion.
  for (int j = 0; j < n; j++) partial |= values[j] >= UNDEF;
  int rc = 0;
  if (partial) {
    int status = 0;
    rc = completestartsol(model, values, full, 0, &obj, &status, -3, counter, cutoff);
  } else {
    // A complete vector needs no completion: it is kept when it is feasible.
    std::memcpy(full, values, sizeof(double) * static_cast<size_t>(n));
    int feasible = 0;
    rc = issolfeasible(model, full, &feasible);
    if (!rc && feasible) rc = evalobj(model, full, &obj);
    if (!feasible) obj = 1e100;
  }
  // An infeasible complete vector carries 1e100 and so does not get below a cutoff of 1e100 or
  // less. A vector that is merely not good enough returns 0 and leaves objval unset.
  if (rc || !(obj < cutoff)) {
    envfree(env, full);
    return rc;
  }
  if (se->cbcount >= se->cbcap) {
    if (!envresize(env, &se->cbsols, static_cast<size_t>(se->cbcap) + 1)) {
      envfree(env, full);
      return OOM;
    }
    se->cbcap++;
  }
  // A model without columns queues a null pointer, which flushcbsols passes over.
  if (n == 0) envfreep(env, &full);
  se->cbsols[se->cbcount++] = full;
  // There is one model for the whole queue, so all vectors queued between two flushes have to
  // belong to it.
  se->cbmodel = model;
  // Objectives are minimized internally: with modelsense -1, an internal -12 is reported as 12.
  if (objval) *objval = obj * (model->pdata->modelsense == -1 ? -1.0 : 1.0);
  return 0;
}

int flushcbsols(NodeHandle *node, WorkCounter *counter) {
  SideEffects *se = node->data->sideeffects;
  if (!se || se->cbcount == 0) return 0;
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  Model *S = se->cbmodel;
  int done = 0, rc = 0;
  for (; done < se->cbcount && !rc; done++) {
    double *v = se->cbsols[done];
    double obj = 1e100;
    if (S && v && (rc = evalobj(S, v, &obj))) break;
    // The cutoff is read again for each vector, because one submitted earlier in this loop may
    // have lowered it.
    if (!(obj < getcutoff(mip)) || !v) continue;
    int accepted = 0;
    if ((rc = cbchecksol(S, mip, v, &accepted, counter))) break;
    if (!accepted) continue;
    // A vector that does not raise the saved count is taken as already known and goes no further.
    // Without a result record there is nothing to compare with, and it counts as new.
    int before = S->mipresult ? S->mipresult->saved.count : 0, isnew = 1;
    if (S->mipresult) {
      if ((rc = addsavedsol(S, v))) break;
      isnew = S->mipresult->saved.count > before;
    }
    if (!isnew) continue;
    if (mip != mip->top &&
        (rc = addpoolsol(mip->top, nullptr, v, S->pdata->numvars, SOL_CALLBACK, counter, obj)))
      break;
    int o = 0;
    if ((rc = submitmipsol(S, mip, v, 0, 1, SOL_CALLBACK, &o, counter))) break;
    logheursol(mip, counter);
  }
  // A break leaves done at the failing vector, so that one and those after it stay queued and move
  // to the front. With 4 queued and a failure at index 2, two are freed and two remain.
  for (int k = 0; k < done; k++) envfreep(env, &se->cbsols[k]);
  for (int k = done; k < se->cbcount; k++) se->cbsols[k - done] = se->cbsols[k];
  se->cbcount -= done;
  return rc;
}

}  // namespace tvk
