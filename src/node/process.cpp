// Processing one search node up to its final relaxation result: local
// bounds, propagation, the relaxation LP brought to the node, the solve
// rounds, the pseudo-cost observation of the branch that made the node and
// the relaxation ranges; then the post-solve steps.
#include "node/process.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/cycledom.h"
#include "mip/decompfix.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/nodeloop.h"
#include "mip/rcnode.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/prop.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "symmetry/symmnode.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

double *nodestat(WorkerContext *w, int k) { return &w->nodestats[k]; }

// Without node propagation: a column whose local and global bounds leave
// an empty domain makes the node infeasible.
void emptydomaincheck(NodeHandle *node, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  double tol = mipenv(mip)->FeasibilityTol;
  int n = nodecols(node);
  int j = 0;
  for (; j < n; j++) {
    double lo = std::max(d->lb[j], glb[j]), hi = std::min(d->ub[j], gub[j]);
    if (hi - lo < -tol) break;
  }
  addwork(counter, 2.0 * (j < n ? j + 1 : n));
  if (j < n) setnodestatus(mipenv(mip), node, NODE_INFEASIBLE);
}

// The LP takes the node's bounds, incrementally when it
// holds the parent's; local bounds looser than the global ones take the
// global values.
int loadnode(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  if (relax->loadednode != node->number) {
    NodeHandle *p = node->parent;
    bool holdsparent = p ? (p->data && p->number == relax->loadednode) : relax->loadednode == -1.0;
    int rc = holdsparent ? loadnodeboundchgs(node, relax, d->lb, d->ub, counter)
                     : relaxsetnodebounds(node, relax, counter);
    if (rc) return rc;
  }
  const double *glb = getgloballb(d->mip), *gub = getglobalub(d->mip);
  int n = nodecols(node);
  for (int j = 0; j < n; j++) {
    if (d->lb[j] < glb[j] - 1e-6) {
      d->lb[j] = glb[j];
      if (int rc = relaxchgbounds(node, relax, 1, &j, ">", &d->lb[j], counter)) return rc;
    }
    if (d->ub[j] > gub[j] + 1e-6) {
      d->ub[j] = gub[j];
      if (int rc = relaxchgbounds(node, relax, 1, &j, "<", &d->ub[j], counter)) return rc;
    }
  }
  addwork(counter, 4.0 * n);
  relax->loadednode = node->number;
  return 0;
}

int propagate(NodeHandle **node, WorkerContext *w, MipRelax *relax, int *resume, WorkCounter *counter) {
  *nodestat(w, NST_PROPAGATED) += 1;
  if (int rc = propagatenode(node, w, relax, resume, counter)) return rc;
  if ((*node)->data->status == NODE_INFEASIBLE) *nodestat(w, NST_PROPINFEASIBLE) += 1;
  return 0;
}

// In parallel search a node solve gets a soft work limit so that
// one node cannot hold up a deterministic round. *saved receives the
// relaxation environment's soft limit to restore.
int setsoftlimit(NodeHandle *node, WorkerContext *w, MipRelax *relax, WorkCounter *counter, double *saved) {
  Env *renv = relax->lpmodel->env;
  *saved = renv->TORV_PAR_VTIMESOFTLIMIT;
  MipWork *mip = node->data->mip;
  if (!isparallelsearch(mip) || isrecordroot(node)) return 0;
  Env *env = mipenv(mip);
  double f = env->TORV_PAR_PREEMPTNODELP == 0 ? 1.1 : env->TORV_PAR_PREEMPTNODELP;
  if (!(f < 1e100)) return 0;
  int method = -1;
  int aux = 0, warm = 0;
  choosenodemethod(node, relax, &method, &aux, &warm, nullptr);
  if (method != 0 && method != 1) return 0;
  double o = env->TORV_PAR_PREEMPTNODELPOFS, wk = counter ? counter->work : 0.0;
  double u = getworkerwork(w, counter);
  double lim = std::min({wk + std::max(o, o + f * w->budget - u), env->TORV_PAR_VTIMESOFTLIMIT, *saved});
  renv->TORV_PAR_VTIMESOFTLIMIT = renv->TORV_PAR_VTIMELIMIT <= lim ? 1e100 : lim;
  return 0;
}

// Effort control: node probing runs while its share of the
// worker's work stays small against its success rate. 0 skip, 1 probe the
// fractional columns, 2 probe every integer column.
int probechoice(WorkerContext *w, bool symmnode) {
  double c = *nodestat(w, NST_PROBECALLS), s = *nodestat(w, NST_PROBESUCCESS);
  if (c < 2) return 1;
  if (c > 1000 && s == 0) return 0;
  double q = worktimerwork(&w->meters2[METER2_NODEPROBE], nullptr) / std::max(sumworkermeters(w), 1.0);
  if (q < 0.005 || 10 * q < s / c) return c >= 100 ? 2 : 1;
  double p = *nodestat(w, NST_PROPAGATED), f = *nodestat(w, NST_PROPINFEASIBLE);
  if (2 * q < s / c || (p > 0 && q < f / p) || symmnode) return 1;
  return 0;
}

// Node probing of a node that needs branching, after the search
// restarted at least once. *cutpoint is set when probing cut off the LP
// point or proved the node infeasible.
int probestep(NodeHandle **node, WorkerContext *w, MipRelax *relax, bool *symmnode, bool *cutpoint,
              WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  MipWork *top = mip->top ? mip->top : mip;
  if (!env->TORV_PAR_NODEPROBE || !env->TORV_PAR_NODEPRE || mip->model->pdata->numnz > 2000000000 ||
      isrecordroot(*node) || d->status != NODE_BRANCH || !d->lpresult || d->lpresult->nfrac < 2 ||
      top->restarts < 1)
    return 0;
  int choice = probechoice(w, *symmnode);
  if (choice == 0) return 0;
  // Probing that is cheap against what it finds, after 100 calls, widens
  // to every integer column.
  int result = 0, nchg = 0, symm = *symmnode ? 0 : -1;
  if (int rc = probenode(node, w, relax, &result, &nchg, &symm, choice == 2, counter)) return rc;
  d = (*node)->data;
  *nodestat(w, NST_PROBECALLS) += 1;
  if (symm < 0) *symmnode = false;
  if (result != 0) {
    *nodestat(w, NST_PROBESUCCESS) += 1;
    *cutpoint = true;
  }
  if (result == 2) setnodestatus(env, *node, NODE_INFEASIBLE);
  else if (nchg > 0 || symm > 0) d->status = NODE_OPEN;
  return 0;
}

// Reduced-cost fixing at a node that needs branching once the
// pool holds a solution. Fixings ask for another solve (status 0), after
// propagation when node propagation is on; *cutpoint is set when a fixing
// cut off the LP point.
int rcfixstep(NodeHandle **node, WorkerContext *w, MipRelax *relax, int *resume, bool *cutpoint,
              WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  if (d->status != NODE_BRANCH || getsolcount(mip->top ? mip->top : mip) < 1) return 0;
  WorkTimer *meter = &w->meters2[METER2_NODERCFIX];
  worktimerstart(meter, counter);
  int resolve = 0, count = 0;
  int rc = rcfixnode(node, w, relax, &resolve, &count, counter);
  worktimerstop(meter, counter);
  if (rc) return rc;
  if (resolve) *cutpoint = true;
  if (count == 0) return 0;
  (*node)->data->status = NODE_OPEN;
  if (mipenv(mip)->TORV_PAR_NODEPRE) return propagate(node, w, relax, resume, counter);
  return 0;
}

// Orbital fixing at the start of a node whose symmetry state is on: the
// node keeps its orbit labels for probing and branching, and counts as a
// symmetry node when handling is active there and some symmetry applied.
int nodesymmetry(NodeHandle **node, MipRelax *relax, bool *symmnode, WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  const SymmetryRec *rec = mip->symmetry;
  *symmnode = false;
  if (!rec || rec->nsimple < 1 || d->symmode == SYMMNODE_OFF || d->status == NODE_INFEASIBLE) return 0;
  Env *env = mipenv(mip);
  bool active = symmnoderedetect(mip, *node) != 0;
  if (!d->orbits) {
    d->orbits = envalloc<int32_t>(env, static_cast<size_t>(mip->model->pdata->numvars) + 1);
    if (!d->orbits) return TVK_ERROR_OUT_OF_MEMORY;
  }
  int changes = -1;
  if (int rc = symmfixnode(node, relax, d->orbits, &changes, counter)) return rc;
  d = (*node)->data;
  if (changes < 0) envfreep(env, &d->orbits);
  *symmnode = active && changes >= 0;
  return 0;
}

// Scenarios of a scenario model that cannot improve at the node are
// removed there; a removal asks for another solve (status 0), after
// propagation when node propagation is on; *cutpoint is set when a removed
// scenario was active at the LP point.
int scenariostep(NodeHandle **node, WorkerContext *w, MipRelax *relax, int *resume, bool *cutpoint,
                 WorkCounter *counter) {
  MipWork *mip = (*node)->data->mip;
  if (scenindicators(mip->model->pdata) <= 0) return 0;
  int count = 0, active = 0;
  if (int rc = prunenodescens(node, relax, &count, &active, counter)) return rc;
  if (active) *cutpoint = true;
  if (count == 0) return 0;
  (*node)->data->status = NODE_OPEN;
  if (mipenv(mip)->TORV_PAR_NODEPRE) return propagate(node, w, relax, resume, counter);
  return 0;
}

// Solves the relaxation until no step asks for another solve.
int solverounds(NodeHandle **node, WorkerContext *w, MipRelax *relax, int *resume, bool symmnode,
                WorkCounter *counter) {
  MipWork *mip = (*node)->data->mip;
  Env *env = mipenv(mip);
  int degmoves = env->DegenMoves == -1 ? 3 : env->DegenMoves;
  bool last = false;
  int round = 0;
  while ((*node)->data->status == NODE_OPEN) {
    double soft = 0;
    if (int rc = setsoftlimit(*node, w, relax, counter, &soft)) return rc;
    NodeLpResult *res = (*node)->data->lpresult;
    double saved[3] = {res->itercount, res->bariters, res->pdhgiters};
    res->itercount = res->bariters = res->pdhgiters = 0;
    // The solve statistics go to the worker's own copy, which the round's
    // merge folds into the record in worker order: the record's copy is
    // shared by every worker of a round, and the learned choice of the
    // node LP method reads them.
    int rc = solverelax(node, w, relax, 0, -1, last ? degmoves : 0, 1, 0, 0, 0, w ? w->stats : nullptr, counter);
    relax->lpmodel->env->TORV_PAR_VTIMESOFTLIMIT = soft;
    if (rc) return rc;
    res = (*node)->data->lpresult;
    res->itercount += saved[0];
    res->bariters += saved[1];
    res->pdhgiters += saved[2];
    if (isrecordroot(*node)) raisenodesetbound(mip->top ? mip->top : mip, (*node)->data->bound);
    if (checkmiplimits(mip, counter) != 1 || last) break;
    bool cutpoint = false;
    if (int src = scenariostep(node, w, relax, resume, &cutpoint, counter)) return src;
    if (int frc = rcfixstep(node, w, relax, resume, &cutpoint, counter)) return frc;
    if (int prc = probestep(node, w, relax, &symmnode, &cutpoint, counter)) return prc;
    last = !cutpoint || round >= 100;
    round++;
  }
  return 0;
}

// The rise of the objective over the parent's, per unit of the
// branching change that made the node.
void observebranch(NodeHandle *node, WorkerContext *w) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  if (!node->parent || d->branchcol < 0 || d->status == NODE_INTERRUPTED) return;
  PseudoCostSet *set = isparallelsearch(mip) ? w->pcosts[0] : mip->pcosts[0];
  if (!set || !(d->parentlpobj > -1e100)) return;
  double cutoff = getworkercutoff(w, mip);
  bool hascutoff = cutoff < 5e99;
  double weight = std::pow(0.8 / (d->depth + 1), hascutoff ? 0.1 : 0.2);
  int j = d->branchcol;
  bool down = d->branchdir == '<';
  double v = d->branchval, change;
  if (mip->vtype[j] == 'C') change = down ? -0.5 : 0.5;
  else change = down ? std::floor(v) - v : std::ceil(v) - v;
  int st = d->status;
  if ((st == NODE_INFEASIBLE || st == NODE_CUTOFF) && hascutoff)
    addpcostobs(set, j, change, weight * (cutoff - d->parentlpobj));
  else if (st == NODE_INTFEAS || st == NODE_BRANCH)
    addpcostobs(set, j, change, weight * (d->lpobj - d->parentlpobj));
}

}  // namespace

int recordlpranges(NodeData *d, WorkerContext *w) {
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x) return 0;
  MipWork *mip = d->mip;
  bool parallel = isparallelsearch(mip) && w;
  double *vmin = parallel ? w->valmin : mip->valmin, *vmax = parallel ? w->valmax : mip->valmax;
  double *rmin = parallel ? w->rowvalmin : mip->rowvalmin;
  if (!vmin) return 0;
  const ProblemData *p = mip->model->pdata;
  for (int j = 0; j < p->numvars; j++) {
    vmin[j] = std::min(vmin[j], r->x[j]);
    vmax[j] = std::max(vmax[j], r->x[j]);
  }
  if (r->slack)
    for (int i = 0; i < p->numconstrs; i++) rmin[i] = std::min(rmin[i], r->slack[i]);
  return 0;
}

int processnode(NodeHandle **node, WorkerContext *w, MipRelax *relax) {
  WorkCounter *counter = w->counter;
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  if (!d->lpresult)
    if (int rc = newnodelpresult(*node)) return rc;
  if (d->lpresult->lpstatus == 1) d->status = NODE_OPEN;
  (*node)->worker = static_cast<int16_t>(w->index);
  (*node)->sequence = w->nodecount;
  w->nodecount += 1;
  int nchg0 = (*node)->nchg;
  if (int rc = buildnodebounds(*node, relax, counter)) return rc;
  bool symmnode = false;
  if (int rc = nodesymmetry(node, relax, &symmnode, counter)) return rc;
  d = (*node)->data;
  int resume[3] = {-1, 0, 0};
  if (d->status != NODE_INFEASIBLE) {
    if (env->TORV_PAR_NODEPRE) {
      if (int rc = propagate(node, w, relax, resume, counter)) return rc;
    } else {
      emptydomaincheck(*node, counter);
    }
  }
  d = (*node)->data;
  if (d->status != NODE_INFEASIBLE && mip->flownet && mip->flownet->arccount > 0)
    if (int rc = cycledominance(node, relax, counter)) return rc;
  if (int rc = loadnode(*node, relax, counter)) return rc;
  NodeLpResult *res = d->lpresult;
  res->itercount = res->bariters = res->pdhgiters = 0;
  if (env->TORV_PAR_DYNAMICROWS == 1 && d->depth == w->divestart)
    if (int rc = resetdynrows(relax->lpmodel)) return rc;
  if (d->status == NODE_OPEN)
    if (int rc = solverounds(node, w, relax, resume, symmnode, counter)) return rc;
  if (int rc = fixbydecompnode(*node, w, relax, counter)) return rc;
  d = (*node)->data;
  observebranch(*node, w);
  if (d->status == NODE_INTFEAS || d->status == NODE_BRANCH) {
    if (mip->model->pdata->numbilinear > 0) {
      bool parallel = isparallelsearch(mip) != 0;
      if (int rc = getmccormickviols(mip, parallel ? w : nullptr, d, counter)) return rc;
    }
    if (int rc = recordlpranges(d, w)) return rc;
  }
  return postsolvenode(node, w, relax, nchg0);
}

}  // namespace tvk
