// The outcome of a node's relaxation solve: the node status from the
// relaxation status, and the proof that an unbounded relaxation makes the
// whole problem unbounded.
#include <cmath>
#include <vector>

#include "derived/derived.h"
#include "barrier/barrier.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "lp/lpopt.h"
#include "mip/adaptrows.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

static void troubled(MipWork *mip) {
  MipWork *top = mip->top ? mip->top : mip;
  top->troubledlps++;
}

// Status 4 or 5 with the closing of the active record's root.
static void closenode(NodeHandle *node, int status) { setnodestatus(mipenv(node->data->mip), node, status); }

static const double *nodelbs(NodeHandle *node) {
  return node->data->lb ? node->data->lb : getgloballb(node->data->mip);
}
static const double *nodeubs(NodeHandle *node) {
  return node->data->ub ? node->data->ub : getglobalub(node->data->mip);
}

// Solves the relaxation without its objective: is it feasible at all?
// *status receives the copy's optimisation status.
static int feasibilitycheck(MipRelax *relax, int *status, WorkCounter *counter) {
  *status = 0;
  Model *copy = nullptr;
  if (int rc = dupmodelnoobj(relax->lpmodel, &copy)) return rc;
  Env *e = copy->env;
  e->Presolve = 0;
  e->Cutoff = 1e100;
  int rc;
  if (ispureqcp(copy)) {
    rc = solvebarrier(copy, counter);
  } else {
    e->Threads = 1;
    if (e->Method > 1) e->Method = 0;
    rc = optimizelp(copy, counter);
  }
  if (!rc) *status = copy->status;
  freemodelinternal(&copy);
  return rc;
}

static bool miqcpouter(MipWork *mip, const ProblemData *p) {
  return p->numsos > 0 && p->numqconstrs > 0 && mip->miqcp[0] == 1;
}

// Every discrete column fixed and every SOS, bilinear row and
// nonlinear constraint able to hold under the node's bounds.
static int fixedandholds(NodeHandle *node, Model *model, int *holds) {
  *holds = 0;
  const ProblemData *p = model->pdata;
  const double *lb = nodelbs(node), *ub = nodeubs(node);
  for (int j = 0; j < p->numvars; j++)
    if (p->vtype[j] != 'C' && ub[j] - lb[j] > 1e-10) return 0;
  return constraintssettled(model, lb, ub, model->env->IntFeasTol, holds);
}

// Bilinear row k under ray r from the incumbent x0: the row must not be
// pushed towards violation.
static bool bilinraypasses(const ProblemData *p, int k, const double *r, const double *x0, WorkCounter *counter) {
  char sense = p->bilinsense[k];
  double c = p->bilincoef[k];
  int a = p->bilinvar1[k], b = p->bilinvar2[k];
  bool product = std::fabs(c) > 1e-13;
  if (product && std::fabs(r[a]) > 1e-10 && std::fabs(r[b]) > 1e-10) {
    double w = c * r[a] * r[b];
    if ((sense == '>' && w < 0) || (sense == '<' && w > 0) || (sense == '=' && w != 0)) return false;
    if (std::fabs(w) > 1e-6) return true;
  }
  double d = product ? c * (r[a] * x0[b] + r[b] * x0[a]) : 0.0;
  int s = p->bilinbeg[k], e = p->bilinbeg[k + 1];
  for (int t = s; t < e; t++) d += p->bilinval[t] * r[p->bilinind[t]];
  if (counter) counter->work += 3.0 * (e - s) + 5.0;
  if (sense == '>') return d >= -1e-10;
  if (sense == '<') return d <= 1e-10;
  return std::fabs(d) <= 1e-10;
}

// Does the relaxation's unbounded ray prove the problem unbounded?
static int rayproof(NodeHandle *node, MipRelax *relax, int *proved, WorkCounter *counter) {
  *proved = 0;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  const ProblemData *p = model->pdata;
  const double *x0 = getincumbentx(mip);
  if (!x0 || getincumbentobj(mip) >= 1e100 || isqp(relax->lpmodel)) return 0;
  int n = p->numvars;
  std::vector<double> r(static_cast<size_t>(n > 0 ? n : 1));
  if (TVKgetdblattrarray(reinterpret_cast<TVKmodel *>(relax->lpmodel), "UnbdRay", 0, n, r.data())) return 0;
  for (int k = 0; k < p->numbilinear; k++)
    if (!bilinraypasses(p, k, r.data(), x0, counter)) return 0;
  for (int k = 0; k < p->numnlconstrs; k++) {
    int arg = -1, res = -1;
    if (int rc = nlconstrcols(model, k, &arg, &res)) return rc;
    if ((arg >= 0 && std::fabs(r[arg]) > 1e-10) || (res >= 0 && std::fabs(r[res]) > 1e-10)) return 0;
  }
  if (miqcpouter(mip, p)) {
    for (int k = 0; k < p->numqconstrs; k++) {
      double g = 0;
      for (int t = p->qclbeg[k]; t < p->qclbeg[k + 1]; t++) g += p->qclval[t] * r[p->qclind[t]];
      for (int t = p->qcqbeg[k]; t < p->qcqbeg[k + 1]; t++) g += p->qcqval[t] * r[p->qcqrow[t]] * r[p->qcqcol[t]];
      double v = p->qcsense[k] == '<' ? std::max(g, 0.0) : p->qcsense[k] == '>' ? std::max(-g, 0.0) : std::fabs(g);
      if (v > model->env->FeasibilityTol) return 0;
    }
  }
  if (p->numsos > 0) {
    std::vector<double> v(static_cast<size_t>(n > 0 ? n : 1));
    for (int j = 0; j < n; j++) v[j] = std::fabs(x0[j]) + std::fabs(r[j]);
    for (int k = 0; k < p->numsos; k++) {
      double viol = 0;
      sosvio(model, v.data(), nullptr, nullptr, k, &viol);
      if (viol > model->env->IntFeasTol) return 0;
    }
  }
  *proved = 1;
  return 0;
}

static int classifyunbounded(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  const ProblemData *p = mip->model->pdata;
  NodeData *d = node->data;
  if (mip->rootlpstatus != TVK_UNBOUNDED) {
    d->status = NODE_POSTPONED;
    if (mip->rootlpstatus != TVK_OPTIMAL) troubled(mip);
    return 0;
  }
  if (p->numsos == 0 && p->numqconstrs == 0 && p->numbilinear == 0 && p->numnlconstrs == 0) {
    d->status = NODE_POSTPONED;
    troubled(mip);
    return 0;
  }
  int st = 0;
  if (int rc = feasibilitycheck(relax, &st, counter)) return rc;
  if (st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD) {
    closenode(node, NODE_INFEASIBLE);
    return 0;
  }
  if (st == TVK_CUTOFF) {
    closenode(node, NODE_CUTOFF);
    return 0;
  }
  if (st != TVK_OPTIMAL && st != TVK_UNBOUNDED) {
    d->status = NODE_POSTPONED;
    troubled(mip);
    return 0;
  }
  int holds = 0;
  if (int rc = fixedandholds(node, mip->model, &holds)) return rc;
  if (holds && !miqcpouter(mip, p)) {
    d->status = NODE_UNBOUNDED;
    return 0;
  }
  int proved = 0;
  if (int rc = rayproof(node, relax, &proved, counter)) return rc;
  d->status = proved ? NODE_UNBOUNDED : NODE_POSTPONED;
  return 0;
}

int solvenodelp(NodeHandle *node, NodeLpResult *result, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  switch (result->lpstatus) {
    case TVK_OPTIMAL:
      d->status = result->nfrac == 0 && result->nsosviol == 0 && result->nnlviol == 0 ? NODE_INTFEAS : NODE_BRANCH;
      return 0;
    case TVK_INFEASIBLE:
      closenode(node, NODE_INFEASIBLE);
      return 0;
    case TVK_INF_OR_UNBD:
      d->status = NODE_INFORUNBD;
      return 0;
    case TVK_UNBOUNDED:
      return classifyunbounded(node, relax, counter);
    case TVK_CUTOFF:
      closenode(node, NODE_CUTOFF);
      return 0;
    case TVK_ITERATION_LIMIT:
      d->status = NODE_POSTPONED;
      troubled(mip);
      return 0;
    case TVK_TIME_LIMIT:
    case TVK_INTERRUPTED:
    case TVK_WORK_LIMIT:
    case TVK_MEM_LIMIT:
      d->status = NODE_INTERRUPTED;
      return 0;
    default:
      d->status = NODE_POSTPONED;
      if (!(mip->rootlpstatus == TVK_OPTIMAL && result->lpstatus != TVK_NUMERIC &&
            result->lpstatus != TVK_SUBOPTIMAL))
        troubled(mip);
      return 0;
  }
}

// Solves the node's relaxation again from its packed basis; the iteration
// counts stay cumulative over the node's solves.
int resolvenodelp(NodeHandle **node, MipRelax *relax, WorkerContext *worker, WorkCounter *counter) {
  NodeLpResult *r = (*node)->data->lpresult;
  double saved[3] = {0, 0, 0};
  if (r) {
    saved[0] = r->itercount;
    saved[1] = r->bariters;
    saved[2] = r->pdhgiters;
    r->itercount = r->bariters = r->pdhgiters = 0;
  }
  int rc = packnodebasis(*node);
  // Statistics into the worker's copy (merged in worker order after the
  // round), never straight into the record that all workers share.
  if (!rc) rc = solverelax(node, worker, relax, 0, -1, 0, 1, 0, 0, 0, worker ? worker->stats : nullptr, counter);
  if ((r = (*node)->data->lpresult)) {
    r->itercount += saved[0];
    r->bariters += saved[1];
    r->pdhgiters += saved[2];
  }
  return rc;
}

// Presolves the node's subproblem (the record's model within the node's
// bounds) apart: an infeasible or completely solved subproblem closes the
// node; one that remains becomes a child record of the node's record.
int solvenodebypresolve(NodeHandle *node, WorkerContext *worker, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  int n = model->pdata->numvars;
  Model *sub = nullptr;
  if (int rc = dupmodelnonames(model, nullptr, &sub)) return rc;
  Env *env = sub->env;
  env->OutputFlag = -1;
  // The bounds go in as changes, so that everything the model derives
  // from its bounds follows them.
  TVKmodel *h = reinterpret_cast<TVKmodel *>(sub);
  int rc = n > 0 ? TVKsetdblattrarray(h, "LB", 0, n, nodelbs(node)) : 0;
  if (!rc && n > 0) rc = TVKsetdblattrarray(h, "UB", 0, n, nodeubs(node));
  if (!rc) rc = TVKupdatemodel(h);
  int outcome = 0;
  if (!rc) rc = presolvemip(sub, env->TORV_PAR_PREPROBE, nullptr, counter, &outcome);
  if (!rc && outcome == TVK_INFEASIBLE) {
    closenode(node, NODE_INFEASIBLE);
  } else if (!rc && outcome == 0 && sub->presolved) {
    // The child takes the presolved model and its record over; it joins
    // the record chain and is freed with its top record.
    MipWork *child = nullptr;
    rc = createmipwork(sub, mip, 1, 1, &child, counter);
  } else if (!rc && outcome == 0 && sub->presolverec) {
    // Presolve decided every column: the reductions alone give the point.
    double *x = envalloc<double>(env, static_cast<size_t>(n) + 1);
    double z = 1e100;
    if (!x) rc = TVK_ERROR_OUT_OF_MEMORY;
    if (!rc) rc = uncrushsol(sub, nullptr, x, n);
    if (!rc) rc = evalobj(model, x, &z);
    if (!rc) rc = addheursol(node, worker, x, 1, nullptr, counter, z);
    envfree(env, x);
    if (!rc) closenode(node, NODE_CUTOFF);
  }
  freemodelinternal(&sub);
  return rc;
}

// Diagnostic: warns of every row whose stored slack differs from the slack
// of the node's stored point by more than 1e-4 (rows hidden as dynamic
// rows and adaptive rows excepted).
int checknodeslacks(NodeHandle *node, MipRelax *relax) {
  const NodeLpResult *r = node->data->lpresult;
  Model *lp = relax->lpmodel;
  if (!r || !r->x || !r->slack || !lp) return 0;
  Env *env = mipenv(node->data->mip);
  const ProblemData *pd = lp->pdata;
  int m = pd->numconstrs;
  double *slack = envalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!slack) return TVK_ERROR_OUT_OF_MEMORY;
  computeslack(lp, r->x, slack, 1);
  const AdaptRowMap *adapt = static_cast<const AdaptRowMap *>(node->data->mip->adaptmap);
  for (int i = 0; i < m; i++) {
    if (!(std::fabs(slack[i] - r->slack[i]) > 1e-4) || isdynrowhidden(pd, i) || isadaptrow(adapt, i)) continue;
    logprintf(env, "Warning: slack %d error (%.4e %.4e)\n", i, slack[i], r->slack[i]);
  }
  envfree(env, slack);
  return 0;
}

}  // namespace tvk
