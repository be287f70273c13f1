// Reading a solved relaxation into its node: the status against the search
// cutoff and the record's root status, the solution, the basis with its
// dual norms and the candidates for branching.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "mip/adaptrows.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Parts of a MIP that an unbounded or uncertain relaxation cannot settle.
bool hasnonlinearparts(const MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  return pd->numsos > 0 || pd->numqconstrs > 0 || pd->numnlconstrs > 0 || pd->numbilinear > 0;
}

// An attribute read that answers "not available" leaves the data absent.
int absentok(int rc) { return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc; }

int lprows(Model *lp) { return lp->pdata->numconstrs; }

// A node about to hold a relaxation result gets one, with its side effects.
int ensurelpresult(NodeHandle *node) { return releasenode(mipenv(node->data->mip), node, nullptr, 6); }

}  // namespace

int classifyrelaxstatus(MipWork *mip, int isroot, int st, double v, double u, double relaxcutoff, double *nodebound) {
  double c = getcutoff(mip);
  if (st == TVK_OPTIMAL && c <= v) {
    st = TVK_CUTOFF;
    if (u != 1e101 && relaxcutoff > v) {
      st = TVK_INTERRUPTED;
      *nodebound = std::max(*nodebound, std::max(u, v));
    }
  } else if (st == TVK_CUTOFF && u != 1e101 && relaxcutoff > v) {
    st = TVK_INTERRUPTED;
    *nodebound = std::max(*nodebound, std::max(u, v));
  }
  int &R = mip->rootlpstatus;
  bool known = R > 0;
  bool parts = hasnonlinearparts(mip);
  if (st == TVK_INF_OR_UNBD) {
    if (known && R == TVK_OPTIMAL) return TVK_INFEASIBLE;
    if (!isroot) {
      if (parts) st = TVK_NUMERIC;
    } else if (hasincumbent(mip)) {
      st = TVK_UNBOUNDED;
    } else if (parts) {
      st = TVK_NUMERIC;
    }
  }
  // An unbounded root relaxation proves the MIP unbounded only together
  // with an integer point: without one the MIP may still be infeasible
  // (min -y, 2x - 2w = 1, y <= x, x and w integer).
  if (isroot && st == TVK_UNBOUNDED && !parts && !hasincumbent(mip)) st = TVK_INF_OR_UNBD;
  bool rootunbounded = false;
  if (!known) {
    if (isroot) {
      R = st;
      rootunbounded = st == TVK_UNBOUNDED;
    }
  } else if (R == TVK_OPTIMAL) {
    if (st == TVK_UNBOUNDED) st = TVK_NUMERIC;
    else if (st == TVK_INF_OR_UNBD) st = TVK_INFEASIBLE;
  } else if (isroot) {
    if (st == TVK_OPTIMAL) R = TVK_OPTIMAL;
    if (st == TVK_UNBOUNDED) {
      R = TVK_UNBOUNDED;
      rootunbounded = true;
    }
  }
  if (isroot && !parts) {
    if (rootunbounded) setmipstatus(mip, TVK_UNBOUNDED);
    else if (st == TVK_INF_OR_UNBD && !known) setmipstatus(mip, TVK_INF_OR_UNBD);
  }
  return st;
}

int readrelaxstatus(Model *lp, MipWork *mip, NodeHandle *node, NodeLpResult *lpresult, double cutoffused) {
  int st = 0;
  if (int rc = TVKgetintattr(handle(lp), "Status", &st)) return rc;
  double v = -1e100;
  if (st == TVK_OPTIMAL) {
    if (int rc = TVKgetdblattr(handle(lp), "ObjVal", &v)) return rc;
  } else if (st == TVK_CUTOFF) {
    if (int rc = absentok(TVKgetdblattr(handle(lp), "ObjBound", &v))) return rc;
  }
  lpresult->lpstatus =
      classifyrelaxstatus(mip, isrecordroot(node), st, v, cutoffused, lp->env->Cutoff, &node->data->bound);
  return 0;
}

int readrelaxbasis(Env *env, NodeData *d, Model *lp, WorkCounter *counter) {
  int n = lp->pdata->numvars, m = lprows(lp);
  envfreep(env, &d->packedbasis);
  if (!d->colstat || d->basisrows != m) {
    envfreep(env, &d->colstat);
    d->rowstat = nullptr;
    d->colstat = envalloc<int32_t>(env, static_cast<size_t>(n + m) + 1);
    if (!d->colstat) return TVK_ERROR_OUT_OF_MEMORY;
  }
  d->rowstat = d->colstat + n;
  int rc = getlpbasis(lp, d->colstat, d->rowstat);
  if (rc) {
    envfreep(env, &d->colstat);
    d->rowstat = nullptr;
    d->basisrows = 0;
    return absentok(rc);
  }
  d->basisrows = m;
  envfreep(env, &d->rownorms);
  if (!lp->lpwork || lpdualnormkind(lp) != 2) return 0;
  double *all = envalloc<double>(env, static_cast<size_t>(n + m) + 1);
  if (!all) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, all);
  if (int rc2 = absentok(getdualnorms(n, m, lp, all))) return rc2;
  d->rownorms = envalloc<double>(env, static_cast<size_t>(m) + 1);
  if (!d->rownorms) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  for (int j = 0; j < n + m && k < m; j++) {
    int s = j < n ? d->colstat[j] : d->rowstat[j - n];
    if (s == 0) d->rownorms[k++] = all[j];
  }
  for (; k < m; k++) d->rownorms[k] = 1e100;
  if (counter) counter->work += 3.0 * m;
  return 0;
}

int getrelaxslacks(Model *, Model *lp, NodeLpResult *r) {
  int m = lprows(lp);
  if (m == 0) return 0;
  return TVKgetdblattrarray(handle(lp), "Slack", 0, m, r->slack);
}

namespace {

// Frees a node's partial arrays after a failure.
int failread(Env *env, NodeHandle *node, int rc) {
  NodeLpResult *r = node->data->lpresult;
  envfreep(env, &r->x);
  r->slack = r->rc = r->pi = nullptr;
  envfreep(env, &r->fraclist);
  envfreep(env, &r->sosviollist);
  r->nfrac = r->nsosviol = r->nbilinviol = r->nnlviol = -1;
  envfreep(env, &node->data->colstat);
  node->data->rowstat = nullptr;
  node->data->basisrows = 0;
  return rc;
}

// Members of SOS constraint k that branching must separate, appended to
// list (marked in listed); *drop when a listed member cannot move.
void soscandidates(MipWork *mip, NodeHandle *node, int k, const double *x, double tol, int32_t *list, int *count,
                   char *listed, bool *drop) {
  const ProblemData *pd = mip->model->pdata;
  int b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
  int first = -1, last = -1;
  for (int t = b; t < e; t++)
    if (std::fabs(x[pd->sosind[t]]) > tol) {
      if (first < 0) first = t;
      last = t;
    }
  if (first < 0 || last - first + 1 <= pd->sostype[k]) return;
  const double *lb = getnodelb(node), *ub = getnodeub(node);
  for (int t = first; t <= last; t++) {
    int j = pd->sosind[t];
    if (std::fabs(x[j]) <= tol || listed[j] || !(mip->sosmark && mip->sosmark[j])) continue;
    listed[j] = 1;
    list[(*count)++] = j;
    if ((x[j] < 0 && lb[j] >= -tol) || (x[j] > 0 && ub[j] <= tol)) *drop = true;
  }
}

// SOS constraint k is violated when more members than its type are
// nonzero, or when the nonzero members of an SOS2 are not adjacent.
double sosviolation(const ProblemData *pd, int k, const double *x, double tol) {
  int b = pd->sosbeg[k], e = pd->sosbeg[k + 1], first = -1, last = -1, nz = 0;
  double small = 0;
  for (int t = b; t < e; t++) {
    double a = std::fabs(x[pd->sosind[t]]);
    if (a <= tol) continue;
    nz++;
    if (first < 0) first = t;
    last = t;
  }
  if (nz <= pd->sostype[k] && (nz < 2 || last - first < pd->sostype[k])) return 0;
  for (int t = first; t <= last; t++) small = std::max(small, std::fabs(x[pd->sosind[t]]));
  return small;
}

// The candidates and violated lists of bilinear and nonlinear constraints
// belong to the relaxation extensions.
int nonlinearcandidates(MipWork *mip) {
  return unbuilt(mipenv(mip), "branching candidates of bilinear and nonlinear constraints");
}

int roundingcandidates(MipWork *mip, NodeHandle *node, const double *x);
int soslists(MipWork *mip, NodeHandle *node, const double *x, WorkCounter *counter);

// The candidate list and the violated-SOS list of an optimal point.
int readcandidates(MipWork *mip, NodeHandle *node, const double *x, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  NodeLpResult *r = node->data->lpresult;
  if (pd->numbilinear > 0 || pd->numnlconstrs > 0) return nonlinearcandidates(mip);
  int n = pd->numvars;
  double tol = env->IntFeasTol;
  r->fraclist = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!r->fraclist) return TVK_ERROR_OUT_OF_MEMORY;
  const double *lb = getnodelb(node), *ub = getnodeub(node);
  // The model's own integers decide: a point that is fractional only in
  // implied integers is a feasible point of the model (and the optimum of
  // its node), not a reason to branch.
  const char *vt = mip->origvtype ? mip->origvtype : mip->vtype ? mip->vtype : pd->vtype;
  int q = 0;
  for (int j = 0; j < n; j++) {
    if (vt[j] == 'C') continue;
    double v = x[j];
    if (v - std::floor(v + tol) > tol && v > lb[j] && v < ub[j]) r->fraclist[q++] = j;
  }
  if (counter) counter->work += 5.0 * n;
  r->nfrac = q;
  r->nsosviol = r->nbilinviol = r->nnlviol = 0;
  if (pd->numsos > 0)
    if (int rc = soslists(mip, node, x, counter)) return rc;
  if (env->IntegralityFocus && r->nfrac == 0) return roundingcandidates(mip, node, x);
  return 0;
}

// Under IntegralityFocus a point that is integral only within IntFeasTol
// is not yet good enough when rounding it breaks a row: the integer
// columns near such rows become the candidates.
int roundingcandidates(MipWork *mip, NodeHandle *node, const double *x) {
  NodeLpResult *r = node->data->lpresult;
  int count = 0;
  double largest = 0;
  if (int rc = roundingviolation(mip, x, getnodelb(node), getnodeub(node), &count, r->fraclist, &largest)) return rc;
  r->nfrac = count;
  return 0;
}

// The SOS members to branch on and the violated SOS constraints.
int soslists(MipWork *mip, NodeHandle *node, const double *x, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  NodeLpResult *r = node->data->lpresult;
  int n = pd->numvars, q = r->nfrac;
  double tol = env->IntFeasTol;
  char *listed = envzalloc<char>(env, static_cast<size_t>(n) + 1);
  r->sosviollist = envalloc<int32_t>(env, static_cast<size_t>(pd->numsos));
  EnvGuard g(env, listed);
  if (!listed || !r->sosviollist) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < q; k++) listed[r->fraclist[k]] = 1;
  bool drop = false;
  // The members go behind the nfrac fractional integer columns, as a group
  // of their own: counted with those, a continuous member would be branched
  // on (and taken as a cut source) like an integer column.
  for (int k = 0; k < pd->numsos; k++) soscandidates(mip, node, k, x, tol, r->fraclist, &q, listed, &drop);
  if (drop) {
    envfreep(env, &node->data->colstat);
    node->data->rowstat = nullptr;
    node->data->basisrows = 0;
  }
  for (int k = 0; k < pd->numsos; k++)
    if (sosviolation(pd, k, x, tol) > tol) r->sosviollist[r->nsosviol++] = k;
  if (counter) counter->work += 5.0 * pd->numsos;
  return 0;
}

}  // namespace

int readrelaxsol(Model *lp, NodeHandle *node, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  if (int rc = ensurelpresult(node)) return rc;
  NodeLpResult *r = d->lpresult;
  if (int rc = TVKgetdblattr(handle(lp), "ObjVal", &d->lpobj)) return rc;
  int n = lp->pdata->numvars, m = lprows(lp);
  envfreep(env, &r->x);
  envfreep(env, &r->fraclist);
  envfreep(env, &r->sosviollist);
  r->x = envalloc<double>(env, 2 * static_cast<size_t>(n + m) + 1);
  if (!r->x) return failread(env, node, TVK_ERROR_OUT_OF_MEMORY);
  r->slack = r->x + n;
  r->rc = r->slack + m;
  r->pi = r->rc + n;
  int rc = TVKgetdblattrarray(handle(lp), "X", 0, n, r->x);
  if (!rc && lp->pdata->auxcol >= 0) fixreliefvalue(lp, r->x);
  if (!rc) rc = getrelaxslacks(mip->model, lp, r);
  if (!rc) {
    int rrc = getlprcpi(lp, r->rc, r->pi);
    if (rrc == TVK_ERROR_DATA_NOT_AVAILABLE) r->rc = r->pi = nullptr;
    else rc = rrc;
  }
  if (!rc) rc = readrelaxbasis(env, d, lp, counter);
  if (!rc) rc = readcandidates(mip, node, r->x, counter);
  if (rc) return failread(env, node, rc);
  if (counter) counter->work += 4.0 * (n + m);
  return 0;
}

int rereadrelaxsol(Model *mipmodel, Model *lp, NodeLpResult *r) {
  int n = lp->pdata->numvars;
  if (!r->x) return 0;
  if (int rc = TVKgetdblattrarray(handle(lp), "X", 0, n, r->x)) return rc;
  return r->slack ? getrelaxslacks(mipmodel, lp, r) : 0;
}

void getnodeslacks(NodeHandle *node, double *out) {
  NodeData *d = node->data;
  const NodeLpResult *r = d->lpresult;
  const ProblemData *pd = d->mip->model->pdata;
  int m = pd->numconstrs;
  if (!r || !r->slack) return;
  for (int i = 0; i < m; i++) out[i] = r->slack[i];
  const AdaptRowMap *map = static_cast<const AdaptRowMap *>(d->mip->adaptmap);
  if (!map) return;
  for (int i = 0; i < m; i++) {
    if (!isadaptrow(map, i)) continue;
    double act = 0;
    for (int j = 0; j < pd->numvars; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        if (pd->vind[e] == i) act += pd->vval[e] * r->x[j];
    out[i] = pd->rhs[i] - act;
  }
}

int prepnodeforsolve(NodeHandle *node) {
  NodeData *d = node->data;
  Env *env = mipenv(d->mip);
  if (int rc = ensurelpresult(node)) return rc;
  NodeLpResult *r = d->lpresult;
  envfreep(env, &r->x);
  r->slack = r->rc = r->pi = nullptr;
  envfreep(env, &r->fraclist);
  envfreep(env, &r->sosviollist);
  r->nfrac = r->nsosviol = r->nnlviol = -1;
  r->nbilinviol = 0;
  r->itercount = r->bariters = r->pdhgiters = 0;
  if (d->colstat) {
    envfreep(env, &d->colstat);
    d->rowstat = nullptr;
    d->basisrows = 0;
  }
  d->lpobj = -1e100;
  return 0;
}

int readnoderelax(NodeHandle *node, MipRelax *relax, int *ok, WorkCounter *counter) {
  *ok = 0;
  if (int rc = prepnodeforsolve(node)) return rc;
  NodeData *d = node->data;
  if (int rc = readrelaxstatus(relax->lpmodel, d->mip, node, d->lpresult, 1e101)) return rc;
  if (d->lpresult->lpstatus == TVK_OPTIMAL) {
    if (int rc = readrelaxsol(relax->lpmodel, node, counter)) return rc;
    d->bound = std::max(d->bound, d->lpobj);
  }
  if (int rc = solvenodelp(node, d->lpresult, relax, counter)) return rc;
  *ok = 1;
  return 0;
}

}  // namespace tvk
