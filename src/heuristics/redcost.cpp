#include "heuristics/redcost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "lp/scale.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double OPENGAP = 1e-10;   // a column with a wider box may be fixed
constexpr double DUALZERO = 1e-6;   // reduced costs and duals at most this count as zero
constexpr double INFBOUND = 1e30;   // bounds at or beyond this are infinite
constexpr double UNDEFINED = 1e100; // relaxation values at or beyond this are undefined

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The restricted copy, freed on every way out.
struct Copy {
  Model *model = nullptr;
  ~Copy() {
    if (model) freemodelinternal(&model);
  }
};

// Builds the copy of the relaxation LP lp as a MIP over the node's box
// (lb, ub over the record's nrec columns; columns the LP has beyond them
// keep the LP's own bounds and stay continuous). The problem data holds a
// '>' row negated; the loader takes it in the user's signs.
int buildcopy(Env *env, Model *lp, MipWork *mip, const double *lb, const double *ub, Model **copy,
              WorkCounter *counter) {
  const ProblemData *pd = lp->pdata;
  const int n = pd->numvars, m = pd->numconstrs, nrec = std::min(n, mip->model->pdata->numvars);
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz = std::max(nz, pd->vbeg[j] + pd->vlen[j]);
  MipBuf<double> rhs(env), val(env), clb(env), cub(env);
  MipBuf<char> type(env);
  if (!rhs.alloc(static_cast<size_t>(m), 0.0) || !val.alloc(static_cast<size_t>(nz), 0.0) ||
      !clb.alloc(static_cast<size_t>(n), 0.0) || !cub.alloc(static_cast<size_t>(n), 0.0) ||
      !type.alloc(static_cast<size_t>(n), 'C'))
    return OOM;
  const bool negated = pd->gtmarker != 0;
  for (int i = 0; i < m; i++) rhs[i] = negated && pd->sense[i] == '>' && pd->rhs[i] != 0 ? -pd->rhs[i] : pd->rhs[i];
  for (int j = 0; j < n; j++) {
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double v = pd->vval[e];
      val[static_cast<size_t>(e)] = negated && pd->sense[pd->vind[e]] == '>' && v != 0 ? -v : v;
    }
    clb[j] = j < nrec ? lb[j] : pd->lb[j];
    cub[j] = j < nrec ? ub[j] : pd->ub[j];
    if (j < nrec) type[j] = mip->vtype[j];
  }
  workcounteradd(counter, 3.0 * static_cast<double>(nz) + 4.0 * n + 2.0 * m);
  if (int rc = loadmodelinternal(env, copy, 1, 1, nullptr, n, m, 1, pd->objcon, pd->obj, pd->sense, rhs.p, pd->vbeg,
                                 pd->vlen, pd->vind, val.p, clb.p, cub.p, type.p, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0))
    return rc;
  if (pd->numsos > 0) {
    const int members = pd->sosbeg[pd->numsos] - pd->sosbeg[0];
    MipBuf<int> beg(env);
    if (!beg.alloc(static_cast<size_t>(pd->numsos), 0)) return OOM;
    for (int k = 0; k < pd->numsos; k++) beg[k] = pd->sosbeg[k] - pd->sosbeg[0];
    workcounteradd(counter, 2.0 * members + pd->numsos);
    if (int rc = TVKaddsos(handle(*copy), pd->numsos, members, pd->sostype, beg.p, pd->sosind + pd->sosbeg[0],
                           pd->soswt + pd->sosbeg[0]))
      return rc;
  }
  return applypendingchanges(*copy);
}

// Builds the copy with the relaxation's problem data in the user's scale
// and signs, and leaves that data as it found it.
int copyunscaled(Env *env, Model *lp, MipWork *mip, const double *lb, const double *ub, Model **copy,
                 WorkCounter *counter) {
  const ProblemData *pd = lp->pdata;
  const int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(lp, 1)) return rc;
  int rc = buildcopy(env, lp, mip, lb, ub, copy, counter);
  if (rescale >= 0) {
    int rc2 = scalemodel(lp, rescale);
    if (!rc) rc = rc2;
  }
  return rc;
}

// Fixes the copy's columns with a reduced cost at the bound nearer their
// relaxation value and makes its inequality rows with a dual equalities;
// *changes counts what it changed. A column is never fixed at an infinite
// bound or by an undefined relaxation value: neither names a point.
int restrictcopy(Model *copy, const NodeLpResult *r, const char *sense, int n, int m, int *changes,
                 WorkCounter *counter) {
  *changes = 0;
  const ProblemData *cp = copy->pdata;
  for (int j = 0; j < n && r->rc; j++) {
    const double lo = cp->lb[j], up = cp->ub[j], x = r->x[j];
    if (!(up - lo > OPENGAP) || !(std::fabs(r->rc[j]) > DUALZERO) || !(std::fabs(x) < UNDEFINED)) continue;
    const bool tolower = x - lo < up - x;
    const double at = tolower ? lo : up;
    if (std::fabs(at) >= INFBOUND) continue;
    if (int rc = TVKsetdblattrelement(handle(copy), tolower ? "UB" : "LB", j, at)) return rc;
    ++*changes;
  }
  for (int i = 0; i < m && r->pi; i++) {
    if (sense[i] == '=' || !(std::fabs(r->pi[i]) > DUALZERO)) continue;
    if (int rc = TVKsetcharattrelement(handle(copy), "Sense", i, '=')) return rc;
    ++*changes;
  }
  workcounteradd(counter, 3.0 * n + 2.0 * m);
  return 0;
}

// Solves the restricted copy and submits its best point when it holds in
// the search's model within the tolerances and beats the worker's cutoff.
int solvecopy(Model *copy, NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  Env *env = mipenv(mip);
  if (int rc = solvemodel(copy, counter)) return rc;
  int status = 0, solcount = 0;
  if (int rc = TVKgetintattr(handle(copy), "Status", &status)) return rc;
  if (int rc = TVKgetintattr(handle(copy), "SolCount", &solcount)) return rc;
  if (solcount <= 0) return 0;
  const int n = copy->pdata->numvars;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(std::max(n, model->pdata->numvars)), 0.0)) return OOM;
  if (n > 0)
    if (int rc = TVKgetdblattrarray(handle(copy), "X", 0, n, x.p)) return rc;
  double obj = 1e100, viol = 1e100, intviol = 1e100;
  if (int rc = evalobj(model, x.p, &obj)) return rc;
  if (int rc = maxsolvio(model, x.p, 0, &viol, &intviol, 0)) return rc;
  if (!(viol <= env->FeasibilityTol) || !(intviol <= env->IntFeasTol) || !(obj < getworkercutoff(worker, mip)))
    return 0;
  double out = 1e100;
  int rc = addheursol(node, worker, x.p, HEUR_REDCOST, &out, counter, obj);
  if (objout) *objout = out;
  return rc;
}

}  // namespace

int reducedcostheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *objout, WorkCounter *counter,
                    double budget) {
  if (objout) *objout = 1e100;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x || !relax || !relax->lpmodel) return 0;
  Model *model = mip->model;
  if (isqp(model) || hasqcornl(model)) return 0;
  Env *env = mipenv(mip);
  Model *lp = relax->lpmodel;
  const double *lb = d->lb ? d->lb : getgloballb(mip);
  const double *ub = d->ub ? d->ub : getglobalub(mip);

  Copy c;
  if (int rc = copyunscaled(env, lp, mip, lb, ub, &c.model, counter)) return rc;
  const ProblemData *cp = c.model->pdata;
  int changes = 0;
  if (int rc = restrictcopy(c.model, r, lp->pdata->sense, cp->numvars, cp->numconstrs, &changes, counter)) return rc;
  if (changes == 0) return 0;
  if (int rc = applypendingchanges(c.model)) return rc;

  Env *cenv = c.model->env;
  setsubmipparams(cenv, env, 1, counter, env->SubMIPNodes, budget, 1e100);
  // The host's callback may only be reached from the thread that runs the
  // search itself.
  const bool ownthread = d->worker0 || (!isparallelsearch(mip) && (!worker || worker->index == 0));
  if (ownthread)
    if (int rc = forwardcallback(model, c.model)) return rc;
  int outcome = 0;
  if (int rc = presolvemip(c.model, cenv->TORV_PAR_PREPROBE, nullptr, counter, &outcome)) return rc;
  if (outcome != 0) return 0;
  // A restriction that leaves a quarter of the nonzeros or more is no
  // smaller problem than the search's own.
  if (c.model->presolved && static_cast<double>(c.model->presolved->pdata->numnz) >=
                                0.25 * static_cast<double>(model->pdata->numnz))
    return 0;
  return solvecopy(c.model, node, worker, objout, counter);
}

}  // namespace tvk
