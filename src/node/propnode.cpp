// Node propagation: the node's bounds are propagated over the rows and
// every tightened bound becomes a node bound change. Repeated calls on one
// node queue only what changed since the previous call: the caller keeps
// how far the node's own change lists were applied, and the worker keeps
// the binary cache of the node's row sides.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/conflict.h"
#include "node/node.h"
#include "node/prop.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// What one call allocates; everything is freed on every return path.
struct NodeScratch {
  Env *env;
  PropCtx ctx{};
  double *lb = nullptr, *ub = nullptr;
  int32_t *cols = nullptr;
  double *vals = nullptr;
  char *senses = nullptr;
  int32_t *owncache = nullptr;
  BoundChangeList *list = nullptr;
  ~NodeScratch() {
    stackfree(env, &ctx.rowq);
    stackfree(env, &ctx.confq);
    stackfree(env, &ctx.boundq);
    freepropctx(&ctx);
    envfree(env, lb);
    envfree(env, cols);
    envfree(env, vals);
    envfree(env, senses);
    envfree(env, owncache);
    freeboundchglist(env, &list);
  }
};

// The conflict rows are used when the worker's store holds rows of this
// record and the record asks for them. Each node propagation decays the
// older rows' scores by raising the increment.
ProofCache *conflictstore(MipWork *mip, WorkerContext *worker) {
  if (!worker || mip->levels[LVL_INFPROOFMODE] < 1) return nullptr;
  ProofCache *pc = &worker->proofcache;
  if (pc->owner != mip) return nullptr;
  worktimerinit(&pc->timer, 0);
  pc->tries = pc->successes = 0;
  pc->stamp = std::max(pc->stamp * 1.02, 1.0);
  if (pc->stamp > 1e20) {
    for (double &s : pc->scores) s /= pc->stamp;
    pc->stamp = 1.0;
  }
  return pc;
}

// The worker's conflict record for this node: reset, or made anew when
// it belongs to another record or is absent; none without a worker, with
// conflicts switched off or beyond 2e9 bound slots.
int conflictrecord(Env *env, MipWork *mip, WorkerContext *worker, ConflictRec **out, WorkCounter *counter) {
  *out = nullptr;
  // Conflict rows are kept in an extra-row store of the worker.
  if (!worker || mip->levels[LVL_INFPROOFMODE] < 1) return 0;
  if (2.0 * mip->model->pdata->numvars > 2e9) return 0;
  ConflictRec *&r = worker->conflictrec;
  if (r && r->mip != mip) freeconflictrec(env, &r);
  if (r) resetconflicthist(r, counter);
  else if (int rc = newconflictrec(env, &r, mip)) return rc;
  *out = r;
  return 0;
}

// The worker's binary cache for this node: kept when it was filled for the
// node, else cleared (or grown) and given to it.
int nodecache(Env *env, WorkerContext *worker, const NodeHandle *node, int m, NodeScratch *s) {
  size_t cells = 2 * static_cast<size_t>(m) + 1;
  if (!worker) {
    s->owncache = envzalloc<int32_t>(env, cells);
    s->ctx.cache = s->owncache;
    return s->owncache ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  auto *pw = static_cast<PropWork *>(worker->bsrecord);
  if (!pw) {
    pw = envzalloc<PropWork>(env, 1);
    if (!pw) return TVK_ERROR_OUT_OF_MEMORY;
    pw->owner = -1;
    worker->bsrecord = pw;
  }
  // A model without rows still needs its one cell.
  if (pw->owner != node->number || pw->cap < m || !pw->cache) {
    if (pw->cap < m || !pw->cache) {
      envfreep(env, &pw->cache);
      pw->cap = 0;
      pw->cache = envalloc<int32_t>(env, cells);
      if (!pw->cache) return TVK_ERROR_OUT_OF_MEMORY;
      pw->cap = m;
    }
    std::fill(pw->cache, pw->cache + cells, 0);
    pw->owner = node->number;
  }
  s->ctx.cache = pw->cache;
  s->ctx.boundtimer = &pw->boundrows;
  return 0;
}

// The queues of this call: row sides always, conflict rows and derived
// bound rows when there are any.
int makequeues(NodeScratch *s, MipWork *mip, WorkCounter *counter) {
  PropCtx &c = s->ctx;
  if (int rc = newrowqueue(&c, &c.rowq)) return rc;
  int rows = 0;
  if (c.store && c.store->rows) {
    rows = getconssetnrows(c.store->rows);
    if (rows > 0)
      if (int rc = stacknew(s->env, 0, rows, &c.confq, nullptr)) return rc;
  }
  if (mip->consset1 && c.boundtimer) {
    rows = getconssetnrows(mip->consset1);
    // Derived bound rows are worth their cost only while they take a small
    // share of the search's work.
    if (rows > 0 && worktimerwork(c.boundtimer, counter) <= 0.01 * getmipwork(mip, -1) + 1e7)
      if (int rc = stacknew(s->env, 0, rows, &c.boundq, nullptr)) return rc;
  }
  return 0;
}

// On the first call, the conflict rows stored since the parent was
// processed by this worker (or all when another worker did).
void queueconflictrows(PropCtx *c, const NodeHandle *node, const WorkerContext *worker, WorkCounter *counter) {
  if (!c->confq) return;
  int rows = c->confq->hi;
  const NodeHandle *p = node->parent;
  bool same = p && worker && p->worker == worker->index;
  for (int k = 0; k < rows; k++)
    if (!same || c->store->tags[k] > p->sequence) stackpush(c->confq, k);
  addwork(counter, (same ? 3.0 : 2.0) * rows);
}

// Applies the node's own changes from the resume positions on in mode 2,
// so that their rows are queued; notes whether the branching change was
// among them.
int applyownchanges(PropCtx *c, NodeHandle *node, double *lb, double *ub, const int32_t resume[3], int *infeasible,
                    WorkCounter *counter) {
  const NodeData *d = node->data;
  bool branchseen = false;
  auto seen = [&](int col, char sense) {
    if (col == d->branchcol && sense == d->branchdir) branchseen = true;
  };
  const BoundChange *chg = nodechgs(node);
  for (int k = std::max(resume[0], 0); k < node->nchg; k++) {
    const BoundChange &b = chg[k];
    if (b.sense == '>' || b.sense == '=') {
      if (int rc = tightenlb(c, lb, ub, b.col, -1, b.value, 1, 2, 0, infeasible, counter); rc || *infeasible)
        return rc;
      seen(b.col, '>');
    }
    if (b.sense == '<' || b.sense == '=') {
      if (int rc = tightenub(c, lb, ub, b.col, -1, b.value, 1, 2, 0, infeasible, counter); rc || *infeasible)
        return rc;
      seen(b.col, '<');
    }
  }
  addwork(counter, 3.0 * (node->nchg - std::max(resume[0], 0)));
  const int32_t *f0 = nodefix0(node), *f1 = nodefix1(node);
  for (int k = resume[1]; k < node->nfix0; k++) {
    if (int rc = tightenub(c, lb, ub, f0[k], -1, 0.0, 1, 2, 0, infeasible, counter); rc || *infeasible) return rc;
    seen(f0[k], '<');
  }
  for (int k = resume[2]; k < node->nfix1; k++) {
    if (int rc = tightenlb(c, lb, ub, f1[k], -1, 1.0, 1, 2, 0, infeasible, counter); rc || *infeasible) return rc;
    seen(f1[k], '>');
  }
  addwork(counter, 2.0 * (node->nfix0 - resume[1]) + 2.0 * (node->nfix1 - resume[2]));
  int col = d->branchcol;
  if (col < 0 || branchseen || (d->branchdir != '<' && d->branchdir != '>')) return 0;
  double v = d->branchdir == '<' ? ub[col] : lb[col];
  return tightenbound(c, lb, ub, col, d->branchdir, -1, v, 1, 2, 0, infeasible, counter);
}

// Without a parent whose local bounds hold, every column whose node bounds
// differ from the global ones is queued.
int applynodebounds(PropCtx *c, const double *nlb, const double *nub, const double *glb, const double *gub,
                    double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  for (int j = 0; j < c->n; j++) {
    if (nlb[j] > glb[j] + 1e-6)
      if (int rc = tightenlb(c, lb, ub, j, -1, nlb[j], 1, 2, 0, infeasible, counter); rc || *infeasible) return rc;
    if (nub[j] < gub[j] - 1e-6)
      if (int rc = tightenub(c, lb, ub, j, -1, nub[j], 1, 2, 0, infeasible, counter); rc || *infeasible) return rc;
  }
  addwork(counter, 4.0 * c->n);
  return 0;
}

// The first call below a parent with local bounds lets the conflict rows
// work on the global bounds of every column the node changed before the
// node's own changes come back in.
int conflictfirst(PropCtx *c, NodeHandle *node, WorkerContext *worker, const double *glb, const double *gub,
                  double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  if (!c->confq || stacksize(c->confq) == 0 || !c->rec) return 0;
  const BoundChange *chg = nodechgs(node);
  for (int k = 0; k < node->nchg; k++) {
    int j = chg[k].col;
    if (chg[k].sense != '>') ub[j] = gub[j];
    if (chg[k].sense != '<') lb[j] = glb[j];
  }
  for (int k = 0; k < node->nfix0; k++) ub[nodefix0(node)[k]] = gub[nodefix0(node)[k]];
  for (int k = 0; k < node->nfix1; k++) lb[nodefix1(node)[k]] = glb[nodefix1(node)[k]];
  return propagaterows(node, worker, c, lb, ub, nullptr, nullptr, infeasible, nullptr, counter);
}

// Turns the working bounds into node bound changes.
int recordchanges(NodeHandle **nodep, MipRelax *relax, NodeScratch *s, const double *glb, const double *gub,
                  WorkCounter *counter) {
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  const PropCtx &c = s->ctx;
  const double *nlb = d->lb ? d->lb : glb, *nub = d->ub ? d->ub : gub;
  int count = 0, fixed = 0;
  for (int j = 0; j < c.n; j++) {
    if (s->ub[j] - s->lb[j] < 1e-10) fixed++;
    if (s->lb[j] > std::max(nlb[j], glb[j]) + c.intfeastol) {
      s->cols[count] = j;
      s->vals[count] = s->lb[j];
      s->senses[count++] = '>';
    }
    if (s->ub[j] < std::min(nub[j], gub[j]) - c.intfeastol) {
      s->cols[count] = j;
      s->vals[count] = s->ub[j];
      s->senses[count++] = '<';
    }
  }
  addwork(counter, 6.0 * c.n);
  d->nfixed = fixed;
  if (count == 0) return 0;
  if (int rc = addboundchgs(node, &s->list, count, s->cols, s->vals, s->senses, 0, counter)) return rc;
  return flushboundchgs(nodep, relax, s->list, counter);
}

void addstats(WorkerContext *worker, ProofCache *pc, WorkCounter *counter) {
  if (!worker || !pc) return;
  worker->stats[8] += pc->successes;
  worker->stats[9] += pc->tries;
  worktimeraddtimer(&worker->meters2[2], &pc->timer, counter);
  worktimeraddtimer(&worker->meters2[3], &pc->timer, counter);
}

}  // namespace

void freebsrecord(Env *env, void **record) {
  auto *pw = static_cast<PropWork *>(*record);
  if (!pw) return;
  envfree(env, pw->cache);
  envfree(env, pw);
  *record = nullptr;
}

int propagatenode(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, int32_t resume[3],
                  WorkCounter *counter) {
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  NodeScratch s{env};
  PropCtx &c = s.ctx;
  if (int rc = initpropctx(&c, mip)) return rc;
  int n = c.n;
  size_t sn = static_cast<size_t>(n) + 1;
  c.store = conflictstore(mip, worker);
  if (int rc = conflictrecord(env, mip, worker, &c.rec, counter)) return rc;
  s.lb = envalloc<double>(env, 2 * sn);
  s.cols = envalloc<int32_t>(env, 2 * sn);
  s.vals = envalloc<double>(env, 2 * sn);
  s.senses = envalloc<char>(env, 2 * sn);
  if (!s.lb || !s.cols || !s.vals || !s.senses) return TVK_ERROR_OUT_OF_MEMORY;
  s.ub = s.lb + sn;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const double *nlb = d->lb ? d->lb : glb, *nub = d->ub ? d->ub : gub;
  int infeasible = 0;
  for (int j = 0; j < n; j++) {
    s.lb[j] = std::max(glb[j], nlb[j]);
    s.ub[j] = std::min(gub[j], nub[j]);
    if (s.ub[j] + 1e-6 < s.lb[j]) infeasible = 1;
  }
  addwork(counter, 6.0 * n);
  if (!infeasible) {
    if (int rc = nodecache(env, worker, node, c.m, &s)) return rc;
    if (int rc = makequeues(&s, mip, counter)) return rc;
    bool first = resume[0] < 0;
    if (first && c.store) queueconflictrows(&c, node, worker, counter);
    const NodeHandle *p = node->parent;
    int rc = 0;
    if (first && !(p && p->data && p->data->lb)) {
      rc = applynodebounds(&c, nlb, nub, glb, gub, s.lb, s.ub, &infeasible, counter);
    } else {
      if (first) {
        resume[0] = resume[1] = resume[2] = 0;
        rc = conflictfirst(&c, node, worker, glb, gub, s.lb, s.ub, &infeasible, counter);
      }
      if (!rc && !infeasible) rc = applyownchanges(&c, node, s.lb, s.ub, resume, &infeasible, counter);
    }
    if (!rc && !infeasible) rc = propagaterows(node, worker, &c, s.lb, s.ub, nullptr, nullptr, &infeasible, nullptr, counter);
    if (rc) return rc;
  }
  if (infeasible) {
    setnodestatus(env, node, NODE_INFEASIBLE);
  } else if (int rc = recordchanges(nodep, relax, &s, glb, gub, counter)) {
    return rc;
  }
  node = *nodep;
  resume[0] = node->nchg;
  resume[1] = node->nfix0;
  resume[2] = node->nfix1;
  addstats(worker, c.store, counter);
  return 0;
}

}  // namespace tvk
