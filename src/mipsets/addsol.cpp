// Acceptance of candidate MIP solutions: duplicates and near-copies of the
// incumbent are refused, candidates must beat the cutoff, satisfy the lazy
// rows and the MIPSOL callback and be feasible within tolerance; accepted
// ones enter the pool of the top record (and of a child record), which
// lowers the cutoff.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "mip/lazy.h"
#include "mip/mipbuf.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/roothelper.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

int colsof(const MipWork *mip) { return mip->model->pdata->numvars; }

// Models whose candidates need the quadratic, bilinear or nonlinear checks
// and repairs before acceptance.
bool nonlinearchecks(const MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  return pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0;
}

// The quadratic, bilinear and nonlinear gates and repairs of a candidate.
int checknonlinearsol(MipWork *mip, NodeHandle *, double *, int, int, int *, WorkCounter *) {
  return unbuilt(mipenv(mip), "the quadratic and nonlinear checks of MIP solutions");
}

double threshold(MipWork *mip) {
  MipWork *T = mip->top ? mip->top : mip;
  double c = getcutoff(T);
  if (T->objgran > 0 && c < 1e100) c += 0.25 * T->objgran;
  return c;
}

// An equal stored solution not worse than z by more than t.
int isduplicate(MipWork *mip, const double *x, double z, int *dup, WorkCounter *counter) {
  *dup = 0;
  const SolutionPool *P = mip->solpool;
  if (!P || P->count == 0) return 0;
  double t = 1e-10 * (std::fabs(z) + 1);
  if (z < P->entries[0].obj - t) return 0;
  double fp = solfingerprint(mip, x);
  for (int k = 0; k < P->count && P->entries[k].obj <= z + t; k++) {
    if (counter) counter->work += 3;
    if (P->entries[k].fp != fp) continue;
    int eq = 0;
    if (int rc = solsequal(mip, x, &P->entries[k], &eq, counter)) return rc;
    if (eq) {
      *dup = 1;
      return 0;
    }
  }
  return 0;
}

// A candidate within 0.001 of the incumbent everywhere must be at
// least as feasible as the incumbent.
int nearincumbent(MipWork *mip, const double *x, int *refuse) {
  *refuse = 0;
  const double *inc = getincumbentx(mip);
  if (!inc) return 0;
  int n = colsof(mip);
  for (int j = 0; j < n; j++)
    if (std::fabs(x[j] - inc[j]) > 0.001) return 0;
  double v = 0, iv = 0, vi = 0, ivi = 0;
  if (int rc = maxsolvio(mip->model, x, 1, &v, &iv, 0)) return rc;
  if (v < 1e-9 && iv < 1e-8) return 0;
  if (int rc = maxsolvio(mip->model, inc, 1, &vi, &ivi, 0)) return rc;
  *refuse = !(v < vi * 1.0000000001 + 1e-10 && iv < ivi * 1.0000000001 + 1e-10);
  return 0;
}

}  // namespace

int addmipsol(MipWork *mip, NodeHandle *node, const double *given, int force, int source, int transfer, int *out,
              WorkCounter *counter) {
  int dummy = 0;
  if (!out) out = &dummy;
  *out = 0;
  Env *env = mipenv(mip);
  MipWork *T = mip->top ? mip->top : mip;
  int n = colsof(mip);
  MipBuf<double> xb(env);
  if (!xb.alloc(static_cast<size_t>(n) + 1, 0.0)) return OOM;
  for (int j = 0; j < n; j++) xb[static_cast<size_t>(j)] = given[j];
  double *x = xb.p;
  // With one solution wanted, a point the feasibility helper found at a
  // smaller work count than this candidate's takes its place.
  if (env->SolutionLimit == 1 && mip->feasrec) {
    int found = 0;
    if (int rc = syncroothelper(mip, x, 0, &found, counter)) return rc;
  }
  double z = 0;
  if (int rc = evalobj(mip->model, x, &z)) return rc;
  int dup = 0;
  if (int rc = isduplicate(mip, x, z, &dup, counter)) return rc;
  if (dup) {
    *out = -2;
    return 0;
  }
  if (source != 0 && force == 0) {
    int refuse = 0;
    if (int rc = nearincumbent(mip, x, &refuse)) return rc;
    if (refuse) {
      *out = -2;
      return 0;
    }
  }
  double Tz = threshold(mip);
  if (!(z < Tz) && force < 1) return 0;
  int v = 0;
  if (int rc = seplazyconstrs(mip, x, 0, 0, &v)) return rc;
  if (!v)
    if (int rc = lazylistviolated(mip, x, nullptr, 1, env->FeasibilityTol, &v, counter)) return rc;
  if (v) {
    *out = -1;
    return 0;
  }
  if (nonlinearchecks(mip)) {
    int result = 0;
    if (int rc = checknonlinearsol(mip, node, x, force, source, &result, counter)) return rc;
    if (result <= 0) {
      *out = result;
      return 0;
    }
    if (int rc = evalobj(mip->model, x, &z)) return rc;
  }
  double I = getincumbentobj(T);
  MipBuf<double> topx(env);
  if (mip != T) {
    if (!topx.alloc(static_cast<size_t>(colsof(T)) + 1, 0.0)) return OOM;
    if (int rc = uncrushmipsol(mip, x, topx.p)) return rc;
    double tv = 0, tiv = 0;
    if (int rc = maxsolvio(T->model, topx.p, 1, &tv, &tiv, 0)) return rc;
    if (std::max(tv, tiv) > 0.01 && getsolcount(T) > 0) return 0;
  }
  bool improving = z < Tz;
  if (force == 0 && !improving) return 0;
  if (!((improving && source == 0) || force >= 3)) {
    double bv = 0, biv = 0;
    if (int rc = maxsolvio(mip->model, x, 1, &bv, &biv, 0)) return rc;
    if (!isviolsmall(env, bv, biv)) return 0;
    if (env->IntegralityFocus) {
      double largest = 0;
      if (int rc = roundingviolation(mip, x, nullptr, nullptr, nullptr, nullptr, &largest)) return rc;
      if (largest > env->TORV_PAR_TRICKLETOL) return 0;
    }
  }
  int rejected = 0;
  if (int rc = checksollazy(mip, x, topx.p, nullptr, force == 1 || improving, source == 0 || force == 3, source,
                            &rejected, counter))
    return rc;
  if (rejected) {
    *out = -1;
    return 0;
  }
  // The node's result learns of the new incumbent before the pool takes
  // the point: the cutoff update that follows may prune and free the node.
  bool newbest = improving && z < I - 1e-10;
  if (newbest && source == 0 && node && node->data && node->data->lpresult) node->data->lpresult->newincumbent = 1;
  if (mip == T) {
    if (int rc = addpoolsol(T, x, nullptr, -1, source, counter, z)) return rc;
  } else {
    if (int rc = addpoolsol(T, topx.p, nullptr, -1, source, counter, z)) return rc;
    if (int rc = addpoolsol(mip, x, nullptr, -1, source, counter, z)) return rc;
  }
  *out = 1;
  if (!improving) return 0;
  double I2 = getincumbentobj(T);
  if (T->nodeallowance > 0) {
    double r = (I2 - z) / std::max(I2 - getbestbound(T, 0), 1e-10);
    T->nodeallowance *= 1 - std::clamp(r, 0.05, 0.95);
  }
  if (newbest && source != 0) logheursol(mip, counter);
  // The point may serve the other scenarios of a scenario search as well.
  if (transfer && scenindicators(mip->model->pdata) > 1) return transferscensol(mip, node, x, source, counter, z);
  return 0;
}

}  // namespace tvk
