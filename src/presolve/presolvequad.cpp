// The quadratic-constraint sweep of presolve: the reductions of the
// quadratic constraints in their fixed order. The first half (clean-up,
// dual fixing, aggregation, activity test) runs on every call; the second
// half (bounds, rewrites, univariate constraints) only where bound
// reductions may run: in a MIP build, or for the callers that keep
// implied-bound arrays.
#include "presolve/presolvequad.h"

#include "env/env.h"
#include "presolve/prepmodel.h"

namespace tvk {

namespace {

bool hasqobjective(const PresolveModel *pm) {
  if (!pm->qdiag) return false;
  for (int j = 0; j < pm->ncols; j++)
    if (pm->colcnt[j] >= 0 && (pm->qdiag[j] != 0.0 || (pm->qcnt && pm->qcnt[j] > 0))) return true;
  return false;
}

int liverows(const PresolveModel *pm) {
  int live = 0;
  for (int r = 0; r < pm->nrows; r++) live += pm->rowcnt[r] >= 0;
  return live;
}

// Steps 1 to 7: the part of the sweep every caller runs.
int firsthalf(Env *env, PresolveModel *pm, const double *lb) {
  const bool pres = env->Presolve != 0, dual = env->DualReductions != 0;
  const bool mip = pm->mode == 1, aggr = env->Aggregate != 0;
  int rc;
  if (dual && pres && (rc = prepqcdualfix(env, pm))) return rc;
  if (pres && !mip && (rc = prepqcsingleeq(env, pm))) return rc;
  if ((rc = prepqcsubstfixed(env, pm, 0))) return rc;
  if (dual && pres) {
    if (env->TORV_PAR_SOLREDUCTION != 0 && !mip && !hasqobjective(pm) && !lb && pm->nqc > 0 && liverows(pm) == 1 &&
        (rc = prepqchyperbolic(env, pm)))
      return rc;
    if (mip && aggr && (rc = prepqcbilinagg(env, pm))) return rc;
  }
  if (pres && mip && aggr) {
    if ((rc = prepqcaggregate(env, pm)) || (rc = prepqcconerewrite(env, pm))) return rc;
  }
  if ((rc = prepqcsubstfixed(env, pm, 0))) return rc;
  return prepqcactivity(env, pm, 1, pm->workcounter);
}

// Step 13: the rewrites that rely on integrality or add SOS sets.
int miprewrites(Env *env, PresolveModel *pm) {
  int rc;
  if (pm->nbincols > 0 && (rc = prepqcbinsquares(env, pm))) return rc;
  if ((rc = prepqclinrows(env, pm))) return rc;
  if ((rc = prepqcroundrhs(env, pm))) return rc;
  if (env->OptimalityTarget != 1 && (rc = prepqccomplsos(env, pm))) return rc;
  return prepqcsquarepair(env, pm);
}

// Steps 9 to 16.
int secondhalf(Env *env, PresolveModel *pm, double *lb, double *ub, int laterloop, int convopt) {
  const bool mip = pm->mode == 1;
  int rc;
  if ((rc = prepqcsinglesquare(env, pm))) return rc;
  if (env->TORV_PAR_QCAGG != 0 && env->Presolve != 0 && env->Aggregate != 0 && mip && pm->nqc > 0 &&
      env->PreCrush == 0 && (rc = aggregateqceqcols(env, pm, convopt)))
    return rc;
  // The bits are rebuilt from the constraints that survive the sweep.
  for (int j = 0; j < pm->ncols; j++) pm->colflags[j] &= ~(PCF_QCQUAD | PCF_QCLIN);
  prepcharge(pm, 1.0 * pm->ncols);
  if ((rc = prepqcbounds(env, pm, lb, ub))) return rc;
  if (mip && (rc = miprewrites(env, pm))) return rc;
  if ((rc = prepqcunivariate(env, pm))) return rc;
  if (mip) {
    if ((rc = prepqcdiffsquares(env, pm))) return rc;
    if (env->PreQLinearize != 0 && laterloop == 1 && (rc = prepqcbinsplit(env, pm))) return rc;
  }
  return prepqcactivity(env, pm, 0, pm->workcounter);
}

}  // namespace

int presolvequad(Env *env, PresolveModel *pm, double *lb, double *ub, int laterloop, int convopt) {
  int rc = firsthalf(env, pm, lb);
  if (rc) return rc;
  bool bounds = env->TORV_PAR_PREBOUND != 0 && env->Presolve != 0 && (pm->mode == 1 || lb);
  if (!bounds) return 0;
  if ((rc = secondhalf(env, pm, lb, ub, laterloop, convopt))) return rc;
  prepqccompact(pm);
  prepqcsetflags(pm);
  if (env->TORV_PAR_PREPARTOBJ != 0) return prepqobjtransfer(env, pm);
  return 0;
}

}  // namespace tvk
