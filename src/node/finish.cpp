// Finishing a processed node: callbacks, the cutoff test, its side effects,
// the iteration and node totals, the log line, the pseudo-cost decay and
// the children average, and its fate: back into a node store, kept as an
// inner node of the tree, or freed.
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "mipsets/nodeset.h"
#include "model/callback.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/process.h"
#include "runtime/lock.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

MipWork *topof(MipWork *mip) { return mip->top ? mip->top : mip; }

// A node whose bound exceeds the cutoff is cut off; the node whose
// relaxation gave the incumbent keeps its status (its bound is the
// incumbent's objective, just above the cutoff).
void cutoffcheck(MipWork *mip, NodeHandle *node, bool exceptincumbent) {
  NodeData *d = node->data;
  MipWork *top = topof(mip);
  if (!(d->bound > getcutoff(top))) return;
  if (exceptincumbent) {
    if (d->status != NODE_INTFEAS && d->status != NODE_BRANCH) return;
    if (node->number == incumbentnodenumber(top)) return;
  }
  setnodestatus(mipenv(mip), node, NODE_CUTOFF);
}

void decay(MipWork *mip, NodeHandle *node) {
  NodeData *d = node->data;
  int st = d->status;
  if (!node->parent || d->branchcol < 0 || st == NODE_EXPLODED || !(d->parentlpobj > -1e100)) return;
  bool rose = (st == NODE_INTFEAS || st == NODE_BRANCH) && d->lpobj - d->parentlpobj > 1e-10;
  if ((st == NODE_INFEASIBLE || st == NODE_CUTOFF || rose) && mip->pcosts[0])
    decayancestorpcosts(node, mip->pcosts[0]);
}

void childrenaverage(MipWork *top, const NodeHandle *node) {
  double k = top->finishedcount, a = k / (k + 1);
  double c = static_cast<double>(node->refs) - 1;
  if (a < 0.998) top->childavg = a * top->childavg + (1 - a) * c;
  else top->childavg = 0.998 * top->childavg + 0.002 * c;
  top->finishedcount = k + 1;
}

}  // namespace

int requeuenode(NodeHandle **np, MipWork *mip, WorkerContext *w) {
  NodeHandle *node = *np;
  NodeData *d = node->data;
  int st = d->status;
  if (st != NODE_INTERRUPTED && st != NODE_REJECTED && st != NODE_REQUEUED) return 0;
  Env *env = mipenv(mip);
  MipWork *top = topof(mip);
  double cutoff = getcutoff(mip);
  if (st != NODE_REQUEUED) d->status = NODE_OPEN;
  if (top->mutex) lockmutex(top->mutex);
  node->number = top->nodecounter;
  top->nodecounter += 1.0;
  if (top->mutex) unlockmutex(top->mutex);
  node->sequence = 0;
  node->worker = -1;
  int rc = 0;
  if (st == NODE_REQUEUED) {
    rc = workeraddnode(w, node);
  } else if (isparallelsearch(mip)) {
    rc = pushworkernode(env, w, node);
  } else if (d->bound < cutoff) {
    if (d->releaselevel != 4) releasenode(env, node, top->nodeset, 4);
    rc = addopennode(mip, node);
  } else {
    releasenode(env, node, top->nodeset, 0);
  }
  if (rc) return rc;
  *np = nullptr;
  return 0;
}

// The RINS heuristics mark the modes that ran at a node; the top record
// keeps the explored nodes and simplex iterations at the last such node,
// by which the scheduler spaces the next runs.
static void recordrinsmarks(MipWork *top, NodeData *d) {
  double nodes = getnodecount(top), iters = getitercount(top);
  double *marknode[3] = {&top->rins0node, &top->rins1node, &top->rins2node};
  double *markiter[3] = {&top->rins0iter, &top->rins1iter, &top->rins2iter};
  for (int k = 0; k < 3; k++) {
    if (!d->rinsmarks[k]) continue;
    *marknode[k] = nodes;
    *markiter[k] = iters;
    d->rinsmarks[k] = 0;
  }
  if (d->banditmark) {
    top->banditnode = nodes;
    top->bandititer = iters;
    d->banditmark = 0;
  }
}

int finishnode(MipWork *mip, WorkerContext *w, NodeHandle *node, int log) {
  Env *env = mipenv(mip);
  MipWork *top = topof(mip);
  WorkCounter *counter = w ? w->counter : nullptr;
  double *work = counter ? &counter->work : nullptr;
  if (int rc = invokecb(env, mip, CB_MIP, node, 0, work)) return rc;
  if (env->submiplevel == 0)
    if (int rc = invokecb(env, mip, CB_MIPNODE, node, 0, work)) return rc;
  cutoffcheck(mip, node, true);
  double oaviol = 0;
  if (int rc = flushsideeffects(node, nullptr, nullptr, &oaviol, counter)) return rc;
  NodeData *d = node->data;
  if (const NodeLpResult *r = d->lpresult) {
    mip->simplexiters += r->itercount;
    mip->iters2 += r->bariters;
    mip->iters3 += r->pdhgiters;
  }
  if (log) lognode(mip, node, counter);
  recordrinsmarks(top, d);
  setmipnodes(top, mipnodes(top) + 1);
  cutoffcheck(mip, node, false);
  decay(mip, node);
  childrenaverage(top, node);
  d->pendingchildren = 0;
  // The node goes back to a store before the open-node set's bound is
  // recomputed: a node put back by its own side effects (a rejected
  // relaxation solution) may be the last open one, and a bound taken while
  // it is in no store would close the search with the node still open.
  NodeHandle *h = node;
  if (int rc = requeuenode(&h, mip, w)) return rc;
  NodeSet *set = top->nodeset;
  if (h) {
    if (node->refs > 0) {
      releasenode(env, node, set, 3);
      if (set)
        if (int rc = chargenodeset(env, set, static_cast<double>(getnodesize(node)), 1)) return rc;
    } else {
      releasenode(env, node, set, 0);
    }
  }
  if (set) updatenodesetbound(w, set);
  return 0;
}

}  // namespace tvk
